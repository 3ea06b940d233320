#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "diagnostics/InstallCheck.h"

// The work done on a tracker over its port (identify, read all, write a profile, compare,
// status, monitor, update the firmware, the installation check): what is asked, and how it
// ended. The windows (the Estação) and the programs (travo-cli) build requests; the command
// line turns outcomes into exit statuses.
namespace travo::jobs {

// How a job ended, one kind for each kind of failure.
enum class Outcome {
    Success,
    Port,         // the port cannot be opened, is busy, or went away
    NoTracker,    // no identification (or an unsupported model) within the wait
    Validation,   // a profile or image refused before anything was sent
    Rejected,     // the tracker refused a record
    NotVerified,  // not answered, read back different, stopped part way, interrupted
    UpdateFailed,
    Differs,      // compare: the tracker's settings differ from the profile
    OutputFile,   // the profile or a report could not be saved
    CheckFailed,  // check: the installation check failed (time out, silence, stopped)
};

// The worse of two outcomes, as a station ranks its rows: a failed update first, then a
// refused record, a write not verified, a failed check, a difference, an output file not
// saved, no tracker, a port, a refused file, success last.
Outcome WorseOutcome(Outcome a, Outcome b);
// The outcome in words, for a row whose job said nothing of its own ("sucesso", ...).
QString OutcomeDescription(Outcome outcome);

enum class JobKind { Identify, Read, Write, Compare, Status, Monitor, Update, Check };

// Where a job was asked for: the main window or its update and check windows, the Estação
// window, or travo-cli (alone or a station of its own).
enum class JobPlace { Window, Station, CommandLine };

struct JobRequest {
    JobKind kind = JobKind::Identify;
    JobPlace place = JobPlace::CommandLine;
    // Whether the job leaves an entry in the history (a station's search of its ports does not).
    bool recorded = true;
    QString port;  // as given: "COM200" or "200"
    // A station of several ports: files named after each tracker's serial number (see
    // TrackerFilePath), and a job that can do without the identification asks for it first.
    bool perTrackerFiles = false;
    bool identifyFirst = false;
    // Every job waits for the identification (a search of every port takes only the ports
    // where a tracker answers it).
    bool requireIdentification = false;
    QString file;    // write, compare: the profile; update: the image
    QString output;  // read: where the profile goes
    bool verify = true;
    bool confirmApnMode = false;
    bool json = false;  // status, monitor: JSON lines instead of the tabs as text
    // check: the report's texts and files, the check's length and the vehicle's system.
    QString vehicle;
    QString technician;
    QString pdfFile;
    QString jsonFile;
    int timeoutSeconds = static_cast<int>(kInstallLimits.defaultDurationMs / 1000);
    VehicleSystem system = VehicleSystem::Volts12;
    // update: the highest line rate proposed to the bootloader (115200: no proposal).
    std::uint32_t maxBaud = 921600;
};

// "COM200", "com200" or "200": the COM number 1 to 255.
std::optional<int> ParseComNumber(const QString& text);

}  // namespace travo::jobs
