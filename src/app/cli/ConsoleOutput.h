#pragma once

#include "app/cli/CliOptions.h"
#include "jobs/CommandOutput.h"

namespace travo::cli {

// A single command's output: standard output and standard error, the program ending with the
// command's status.
class ConsoleOutput final : public jobs::CommandOutput {
public:
    // `progressInPlace`: standard error is a terminal that takes escape sequences, where the
    // command redraws its progress line.
    explicit ConsoleOutput(bool progressInPlace);

    bool Out(const QString& text) override;
    bool Out(const QByteArray& utf8) override;
    void Err(const QString& text) override;
    void Finished(jobs::Outcome outcome) override;
    bool terminalProgress() const override { return terminal_; }
    bool alone() const override { return true; }

private:
    bool terminal_;  // progress is redrawn in place on standard error
};

}  // namespace travo::cli
