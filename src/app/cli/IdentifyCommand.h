#pragma once

#include "app/cli/CliText.h"
#include "app/cli/TrackerCommand.h"

namespace travo::cli {

// travo-cli identify: the window's identification line, "Modelo: …  -  Versão: …  -  Serial: …".
class IdentifyCommand final : public TrackerCommand {
public:
    using TrackerCommand::TrackerCommand;

protected:
    void Run() override {
        output_.Out(identification() + QLatin1Char('\n'));
        Finish(ExitCode::Success);
    }
};

}  // namespace travo::cli
