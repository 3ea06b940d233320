#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include "jobs/JobRequest.h"

namespace travo::jobs {

// Where a tracker command's texts and progress go. Alone on one port (travo-cli's
// ConsoleOutput), a command's result goes to standard output and its messages to standard
// error, and its end is the program's end. On a station of many ports, each port's command writes
// into its own row (StationRun) and the program ends when every row has.
class CommandOutput {
public:
    virtual ~CommandOutput() = default;

    // The command's result: a profile, a table, the identification line. False when the
    // output could not take it (standard output closed or full).
    virtual bool Out(const QString& text) = 0;
    virtual bool Out(const QByteArray& utf8) { return Out(QString::fromUtf8(utf8)); }
    // A message for the person at the terminal: a complaint, a warning, a progress line.
    virtual void Err(const QString& text) = 0;
    // Where the command stands: a short step text and how far it is, 0 to 100 (-1: no
    // measure). Shown only where the output is a station row.
    virtual void Progress(const QString& step, int percent) {
        (void)step;
        (void)percent;
    }
    // The tracker identified itself (also one that is not supported).
    virtual void Identified(std::uint8_t model, std::uint8_t version, std::uint32_t serial) {
        (void)model;
        (void)version;
        (void)serial;
    }
    // The file the command is about to write at `path`, which it writes there instead. Alone,
    // `path` itself. On a station, a file another row of the same run has written is never
    // replaced: the row's COM number goes into the name ("1001-COM203.json") and the clash is
    // said on the row.
    virtual QString ClaimFile(const QString& path) { return path; }
    // The command has ended with `code`, its port closed. Called once.
    virtual void Finished(Outcome code) = 0;
    // Whether progress is drawn in place on a terminal line by the command itself ("\r").
    virtual bool terminalProgress() const { return false; }
    // Whether the command runs alone, its messages going straight to the person at the
    // command line.
    virtual bool alone() const { return false; }
};

}  // namespace travo::jobs
