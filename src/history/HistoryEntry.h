#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The history of the work done on trackers: one entry per job on one tracker, wherever it ran
// (the windows, a station, the command line), kept in a database in the user's data folder.
// This layer stores and lists entries; what a kind or an outcome means is the jobs layer's.
namespace travo::history {

// An entry's outcome while its job runs, and the one given at the next start of the tool to an
// entry whose program ended before its job did.
inline constexpr const char* kRunning = "";
inline constexpr const char* kInterrupted = "interrupted";

struct Entry {
    QString uid;           // made where the job ran; the entry's identity everywhere
    QString kind;          // "read", "write", "update", ...
    qint64 startedMs = 0;  // milliseconds since 1970 (UTC)
    qint64 endedMs = 0;    // 0 while running, or when the program ended first (JobEntry never
                           // ends one at 0, a clock before 1970 notwithstanding)
    qint64 serial = -1;    // -1 until the tracker has identified itself
    int model = -1;
    int firmware = -1;     // the version the tracker identified with
    int newFirmware = -1;  // after an update, the version it runs now
    QString port;          // "COM3"
    QString place;         // "window", "station", "cli"
    QString computer;
    QString user;
    qint64 pid = 0;   // the program that ran the job, on `computer`
    QString outcome;  // kRunning, kInterrupted, or the jobs layer's key
    QString message;
    QJsonObject details;  // what the kind adds (records, image, check items, report files)
    // How many times the entry has been written where it ran: of two copies of one entry, the
    // higher is the newer (a server keeps it, whatever order they arrive in).
    qint64 revision = 0;

    bool running() const { return outcome.isEmpty(); }
};

// Which entries a listing takes: every condition given must hold.
struct Filter {
    std::optional<qint64> serial;
    // A clock before 1970 gives negative times: any value is a bound.
    std::optional<qint64> sinceMs;  // started at or after
    std::optional<qint64> untilMs;  // started before
    QStringList kinds;     // empty: any
    QStringList outcomes;  // empty: any
    int limit = 0;         // 0: all
    int offset = 0;
};

}  // namespace travo::history
