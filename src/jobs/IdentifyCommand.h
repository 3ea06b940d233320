#pragma once

#include "jobs/JobText.h"
#include "jobs/TrackerCommand.h"

namespace travo::jobs {

// The identify job: the window's identification line, "Modelo: …  -  Versão: …  -  Serial: …".
class IdentifyCommand final : public TrackerCommand {
public:
    using TrackerCommand::TrackerCommand;

protected:
    void Run() override {
        output_.Out(identification() + QLatin1Char('\n'));
        Finish(Outcome::Success);
    }
};

}  // namespace travo::jobs
