// What the history costs a job: the time a job's thread spends beginning and ending its entry
// (the writing happens on the recorder's thread), over a history of 100 000 entries, with the
// file free and with another program holding it; and how long the recorder takes to write a
// thousand entries.
//   bench_history_record
//
// Target: a job's own cost under a few milliseconds, the file free or held.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/JobEntry.h"

namespace {

using namespace travo::history;

// 100 000 entries of every kind, written in one transaction after the database has made its
// schema.
void Fill(const QString& path) {
    {
        Database db;
        db.Open(path, true);
    }
    const QStringList kinds = {"read", "write", "compare", "update", "check"};
    {
        QSqlDatabase conn =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        conn.setDatabaseName(path);
        conn.open();
        QSqlQuery(conn).exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(conn);
        insert.prepare(QStringLiteral(
            "INSERT INTO entries (uid, kind, started_ms, ended_ms, serial, model, firmware, "
            "new_firmware, port, place, computer, user_name, pid, outcome, message, details) "
            "VALUES (?, ?, ?, ?, ?, 3, 18, NULL, 'COM3', 'cli', 'bancada', 'tecnico', 1, "
            "'success', '9 de 9 registros gravados e verificados.', '{}')"));
        for (int k = 0; k < 100'000; ++k) {
            const qint64 started = 1'700'000'000'000 + k * 60'000LL;
            insert.addBindValue(NewEntryUid());
            insert.addBindValue(kinds[k % kinds.size()]);
            insert.addBindValue(started);
            insert.addBindValue(started + 4'000);
            insert.addBindValue(3'100'000 + k % 2'000);
            insert.exec();
        }
        QSqlQuery(conn).exec(QStringLiteral("COMMIT"));
        conn.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

struct Figures {
    double meanMs = 0;
    double worstMs = 0;
    double writtenMs = 0;
};

Figures Jobs(Recorder& recorder, int count) {
    std::vector<double> costs;
    QElapsedTimer all;
    all.start();
    for (int k = 0; k < count; ++k) {
        QElapsedTimer job;
        job.start();
        JobEntry entry(QStringLiteral("write"), QStringLiteral("cli"), QStringLiteral("COM3"),
                       &recorder);
        entry.Identified(3, 0x12, 3'100'421);
        entry.Begin();
        entry.details().insert(QStringLiteral("file"), QStringLiteral("perfil.json"));
        entry.End(QStringLiteral("success"), QStringLiteral("ok"));
        costs.push_back(static_cast<double>(job.nsecsElapsed()) / 1e6);
    }
    recorder.Flush(600'000);
    Figures figures;
    for (const double cost : costs) {
        figures.meanMs += cost / static_cast<double>(costs.size());
        figures.worstMs = std::max(figures.worstMs, cost);
    }
    figures.writtenMs = static_cast<double>(all.nsecsElapsed()) / 1e6;
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("historico.sqlite"));
    QElapsedTimer fill;
    fill.start();
    Fill(path);
    std::printf("100 000 entries made in %.1f s\n", static_cast<double>(fill.elapsed()) / 1000.0);

    Recorder recorder(path);
    const Figures free = Jobs(recorder, 1000);
    std::printf(
        "file free: a job's own cost %.3f ms mean, %.3f ms worst; 1000 entries written "
        "in %.0f ms\n",
        free.meanMs, free.worstMs, free.writtenMs);

    // Another program holds the file for the whole run: the jobs cost the same.
    Database::Options held;
    held.busyTimeoutMs = 200;
    Recorder blocked(path, held);
    QSqlDatabase lock =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
    lock.setDatabaseName(path);
    lock.open();
    QSqlQuery(lock).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    const Figures locked = Jobs(blocked, 100);
    QSqlQuery(lock).exec(QStringLiteral("COMMIT"));
    std::printf("file held by another program: a job's own cost %.3f ms mean, %.3f ms worst\n",
                locked.meanMs, locked.worstMs);
    const bool met = free.worstMs < 3.0 && locked.worstMs < 3.0;
    std::printf("target (under 3 ms a job): %s\n", met ? "met" : "NOT met");
    return met ? 0 : 1;
}
