#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "diagnostics/InstallCheck.h"
#include "history/HistoryEntry.h"
#include "jobs/JobRequest.h"
#include "platform/ComNumbering.h"

// The command line of travo-cli: commands, options, help texts and exit statuses.
namespace travo::cli {

// One status for each kind of failure, so a script can tell them apart: a job's outcome, or a
// bad command line.
enum class ExitCode : int {
    Success = 0,
    Usage = 1,        // bad command line
    Port = 2,         // the port cannot be opened, is busy, or went away
    NoTracker = 3,    // no identification (or an unsupported model) within the wait
    Validation = 4,   // a profile or image refused before anything was sent
    Rejected = 5,     // the tracker refused a record
    NotVerified = 6,  // not answered, read back different, stopped part way, interrupted
    UpdateFailed = 7,
    Differs = 8,       // compare: the tracker's settings differ from the profile
    OutputFile = 9,    // the profile or a report could not be saved
    CheckFailed = 10,  // check: the installation check failed (time out, silence, stopped)
};

// The status a job's outcome ends the program with.
ExitCode ExitCodeOf(jobs::Outcome outcome);
// The worse of two statuses, as a station ranks its rows (a bad command line ranks just above
// success).
ExitCode WorseExitCode(ExitCode a, ExitCode b);

enum class Command {
    Ports,
    Identify,
    Read,
    Write,
    Compare,
    Status,
    Monitor,
    Update,
    Check,
    History,
};

// The command line: the job it asks for (the request's fields, set by the options; its kind
// comes from the command), the command itself and every port given.
struct CliOptions : jobs::JobRequest {
    Command command = Command::Ports;
    QStringList ports;  // every port given ("--port COM200,COM201", repeated), or "all"; `port`
                        // is the first
    // history: which entries are listed (--serial, --since, --kind); `json` asks for JSON lines
    // on a terminal too.
    history::Filter historyFilter;
};

struct ParsedArguments {
    std::optional<CliOptions> options;  // nothing when help was asked for or on an error
    QString help;                       // what --help prints (stdout)
    QString error;                      // a usage error (stderr, exit 1)
};

// Several ports, or "--port all": the command runs on each at once (StationRun).
inline bool IsStation(const CliOptions& options) {
    return options.ports.size() > 1 || options.ports.value(0) == QLatin1String("all");
}

// The arguments after the program name.
ParsedArguments ParseArguments(const QStringList& arguments);

using jobs::ParseComNumber;

// What the command line asks a job to do (not for "ports" or "history", which are no jobs).
jobs::JobRequest JobRequestOf(const CliOptions& options);

// The COM numbers a station works on: those given, or with "all" every port of `machine` that
// an automatic search may try (not a Bluetooth port, which calls its paired device for many
// seconds, nor a device the system did not start). A port given that is no COM number is 0.
std::vector<int> StationPortNumbers(const QStringList& ports,
                                    const std::vector<ComPortEntry>& machine);

QString GeneralHelp();
QString CommandHelp(Command command);

}  // namespace travo::cli
