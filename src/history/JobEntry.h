#pragma once

#include <QJsonObject>
#include <QString>

#include "history/HistoryEntry.h"

namespace travo::history {

class Recorder;

// One job's entry, from where the job runs: begun when the work on the tracker starts, ended
// with its outcome. Without a recorder nothing is stored. An entry begun and never ended (the
// window closed, the job object gone) is stored as interrupted.
class JobEntry {
public:
    JobEntry(const QString& kind, const QString& place, const QString& port, Recorder* recorder);
    ~JobEntry();
    JobEntry(const JobEntry&) = delete;
    JobEntry& operator=(const JobEntry&) = delete;

    // Stores the entry as running: from here a program killed leaves it to be marked
    // interrupted. A second call does nothing.
    void Begin();
    // The tracker identified itself (stored at once once begun).
    void Identified(int model, int firmware, qint64 serial);
    // After an update: the version the tracker runs now.
    void NewFirmware(int firmware);
    void SetPort(const QString& port) { entry_.port = port; }
    QJsonObject& details() { return entry_.details; }
    // Ends the entry and stores it; later calls do nothing.
    void End(const QString& outcome, const QString& message);
    // Stores the entry again after a change to its details once ended (a report saved later).
    void Amend();
    // Nothing of an entry not yet begun is ever stored (a port left out of a search). An entry
    // already begun must be ended.
    void Discard();

    bool begun() const { return begun_; }
    bool ended() const { return ended_; }
    const Entry& entry() const { return entry_; }

private:
    void Save();

    Recorder* recorder_;
    Entry entry_;
    bool begun_ = false;
    bool ended_ = false;
};

// A new entry identity, unique across computers.
QString NewEntryUid();

}  // namespace travo::history
