#pragma once

#include <QByteArray>
#include <QString>

#include "history/HistoryEntry.h"

// What the history's tests share: entries made to order, and the files and processes around
// a database that the tests handle directly.
namespace travo::history::test {

// A finished entry of `kind` started at `startedMs`, on `serial` (-1: unknown), on this
// computer and by this process.
Entry MakeEntry(qint64 startedMs, const QString& kind, qint64 serial);

// How many entries the file holds, read through a connection of its own (-1: unreadable).
int CountEntries(const QString& path);

// Runs one SQL statement on the file through a connection of its own.
void RawExec(const QString& path, const QString& sql);

QByteArray FileBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// The process id of a program that has run and ended.
qint64 EndedProcessId();

// Another program's hold on the database: an exclusive transaction, kept until destroyed.
class ExclusiveLock {
public:
    explicit ExclusiveLock(const QString& path);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    bool held() const { return held_; }
    void Release();

private:
    QString connection_;
    bool held_ = false;
};

}  // namespace travo::history::test
