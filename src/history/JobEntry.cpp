/*
 * Builds one job's history entry, stamped at construction with a new uid, start time, computer,
 * user and process id, and hands its whole state to the Recorder on each save. Begin queues it
 * first; Identified re-saves only while running; End stamps the end and outcome once. Destroying a
 * begun, unended entry ends it as interrupted, and Discard before Begin keeps it from ever being
 * stored.
 */
#include "history/JobEntry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include "history/HistoryRecorder.h"

namespace travo::history {

// The uid is how the recorder replaces an entry's older queued or failed state with a newer one.
QString NewEntryUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

JobEntry::JobEntry(const QString& kind, const QString& place, const QString& port,
                   Recorder* recorder)
    : recorder_(recorder) {
    entry_.uid = NewEntryUid();
    entry_.kind = kind;
    entry_.place = place;
    entry_.port = port;
    entry_.startedMs = QDateTime::currentMSecsSinceEpoch();
    entry_.computer = Recorder::ComputerName();
    entry_.user = Recorder::UserName();
    entry_.pid = QCoreApplication::applicationPid();
}

JobEntry::~JobEntry() {
    if (begun_ && !ended_) {
        End(QString::fromLatin1(kInterrupted),
            QStringLiteral("O trabalho foi abandonado antes do fim."));
    }
}

// A null recorder (none given, or after Discard) records nothing.
void JobEntry::Save() {
    if (recorder_ != nullptr) {
        recorder_->Store(entry_);
    }
}

void JobEntry::Begin() {
    if (begun_ || ended_) {
        return;
    }
    begun_ = true;
    Save();
}

void JobEntry::Identified(int model, int firmware, qint64 serial) {
    entry_.model = model;
    entry_.firmware = firmware;
    entry_.serial = serial;
    if (begun_ && !ended_) {
        Save();
    }
}

// Not saved here: the new firmware goes out with the next End or Amend.
void JobEntry::NewFirmware(int firmware) {
    entry_.newFirmware = firmware;
}

void JobEntry::End(const QString& outcome, const QString& message) {
    if (ended_) {
        return;
    }
    ended_ = true;
    // Marked begun so that Amend can still re-save an entry that was ended without Begin.
    begun_ = true;
    // 0 is "not ended": a clock before 1970 that passes its very first millisecond ends the
    // entry one later.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    entry_.endedMs = now != 0 ? now : 1;
    entry_.outcome = outcome;
    entry_.message = message.trimmed();
    Save();
}

void JobEntry::Amend() {
    if (begun_) {
        Save();
    }
}

// Once begun, the entry is already queued and stays; Discard then does nothing.
void JobEntry::Discard() {
    if (begun_) {
        return;
    }
    ended_ = true;
    recorder_ = nullptr;
}

}  // namespace travo::history
