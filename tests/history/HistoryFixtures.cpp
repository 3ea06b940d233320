/*
 * Helpers for the history tests, built around two needs: entries filled with fixed, known values,
 * and access to the SQLite file outside `Database`. `RawExec` and `ExclusiveLock` each open their
 * own Qt SQL connection under a new name and remove it afterwards. To `Database` under test, that
 * connection looks like another program working on the same file. The remaining helpers read or
 * write a file's bytes whole, and return the id of a process that has already ended.
 */
#include "HistoryFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <atomic>

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

namespace travo::history::test {

namespace {
// Qt SQL connection names must be unique within the process. The atomic `fetch_add` gives each
// call a distinct number, even across threads, so "fixture-0", "fixture-1", and so on never
// collide.
std::atomic<int> connections{0};

QString NewConnection(const QString& path) {
    const QString name = QStringLiteral("fixture-%1").arg(connections.fetch_add(1));
    // The result of `open()` is not checked. A file that cannot be opened shows up later, as a
    // statement that fails.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    return name;
}

void DropConnection(const QString& name) {
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
}  // namespace

Entry MakeEntry(qint64 startedMs, const QString& kind, qint64 serial) {
    Entry entry;
    // A fresh random uid for every call. Two entries therefore never replace each other unless a
    // test stores the same `Entry` twice on purpose.
    entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.kind = kind;
    entry.startedMs = startedMs;
    // Tests that read times back expect exactly this 1500 ms gap between start and end.
    entry.endedMs = startedMs + 1500;
    entry.serial = serial;
    entry.model = 3;
    entry.firmware = 0x12;
    entry.port = QStringLiteral("COM7");
    entry.place = QStringLiteral("cli");
    // The same computer name and live pid that `MarkInterrupted` compares against. A plain
    // `MakeEntry` entry is therefore never marked as interrupted.
    entry.computer = Recorder::ComputerName();
    entry.user = QStringLiteral("técnico");
    entry.pid = QCoreApplication::applicationPid();
    entry.outcome = QStringLiteral("success");
    entry.message = QStringLiteral("ok");
    return entry;
}

int CountEntries(const QString& path) {
    Database db;
    // Opened with `false`, and -1 is returned when the open fails. This keeps "unreadable" apart
    // from a real count of zero.
    if (!db.Open(path, false)) {
        return -1;
    }
    return db.Count({}).value_or(-1);
}

void RawExec(const QString& path, const QString& sql) {
    const QString name = NewConnection(path);
    {
        // The query is scoped so that it is gone before `DropConnection` closes and removes its
        // connection.
        QSqlQuery query(QSqlDatabase::database(name, false));
        query.exec(sql);
    }
    DropConnection(name);
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

qint64 EndedProcessId() {
    QProcess process;
    process.start(QStringLiteral("true"), {});
    process.waitForFinished(5000);
    // If `processId()` reports 0, the large fixed id is returned instead.
    return process.processId() != 0 ? process.processId() : 999'999'999;
}

ExclusiveLock::ExclusiveLock(const QString& path) : connection_(NewConnection(path)) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    // `BEGIN EXCLUSIVE` takes SQLite's exclusive lock on the file and keeps it until `COMMIT`.
    // Other connections cannot write until then. `held_` records whether the lock was actually
    // taken.
    held_ = query.exec(QStringLiteral("BEGIN EXCLUSIVE"));
}

ExclusiveLock::~ExclusiveLock() {
    // The lock is released while its connection is still open, and only then is the connection
    // dropped.
    Release();
    DropConnection(connection_);
}

void ExclusiveLock::Release() {
    // Guarded by `held_`, so the destructor can call this again after an explicit `Release`
    // without issuing a second `COMMIT`.
    if (held_) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.exec(QStringLiteral("COMMIT"));
        held_ = false;
    }
}

}  // namespace travo::history::test
