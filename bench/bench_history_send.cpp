// Sending a history's waiting entries to a team's PostgreSQL server: 10 000 entries of a
// station's day (a write's nine records in each) taken by a server that has none of them, in
// transactions of 100, 500 (the tool's) and 2000 entries; a second sending that finds nothing
// waiting; and the same 10 000 sent again to a server that has them all (a file whose list was
// lost after the server took them), which changes nothing there.
//   TRAVO_HISTORY_URL=postgresql://USER@HOST:PORT/DATABASE bench_history_send
// (the password from PGPASSWORD or the pgpass file; bench/run-history-send.sh starts a
// throwaway server and runs this against it).
//
// Target: 10 000 entries within a few seconds on a local network, with a job never waiting.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySender.h"
#include "history/JobEntry.h"
#include "history/ServerAddress.h"

namespace {

using namespace travo::history;

constexpr int kEntries = 10'000;

Entry StationWrite(int k) {
    Entry entry;
    entry.uid = NewEntryUid();
    entry.kind = QStringLiteral("write");
    entry.startedMs = 1'700'000'000'000 + k * 20'000LL;
    entry.endedMs = entry.startedMs + 14'000;
    entry.serial = 3'100'000 + k;
    entry.model = 61;
    entry.firmware = 0x12;
    entry.port = QStringLiteral("COM%1").arg(3 + k % 8);
    entry.place = QStringLiteral("station");
    entry.computer = QStringLiteral("BANCADA-1");
    entry.user = QStringLiteral("tecnico");
    entry.pid = 4242;
    entry.outcome = QStringLiteral("success");
    entry.message = QStringLiteral("9 de 9 registros gravados e verificados.");
    QJsonArray records;
    for (int record : {2, 4, 5, 6, 7, 11, 12, 13, 33}) {
        records.append(QJsonObject{
            {QStringLiteral("record"), record},
            {QStringLiteral("title"), QStringLiteral("CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO")},
            {QStringLiteral("result"), QStringLiteral("gravado e verificado")}});
    }
    entry.details = QJsonObject{{QStringLiteral("records"), records},
                                {QStringLiteral("file"), QStringLiteral("C:/Perfis/frota.json")}};
    return entry;
}

// A file with kEntries entries waiting, written in one transaction.
bool Fill(const QString& path) {
    Database file;
    if (!file.Open(path, true)) {
        std::fprintf(stderr, "file: %s\n", qPrintable(file.error()));
        return false;
    }
    for (int k = 0; k < kEntries; ++k) {
        if (!file.Store(StationWrite(k))) {
            std::fprintf(stderr, "file: %s\n", qPrintable(file.error()));
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString url = qEnvironmentVariable("TRAVO_HISTORY_URL");
    QString why;
    const std::optional<ServerAddress> address = ServerAddress::Parse(url, &why);
    if (!address) {
        std::fprintf(stderr, "usage: TRAVO_HISTORY_URL=postgresql://USER@HOST:PORT/DB %s (%s)\n",
                     argv[0], qPrintable(why));
        return 2;
    }
    Database::LoadDriver();
    QTemporaryDir dir;
    std::printf("%d entries waiting, sent to %s\n", kEntries, qPrintable(address->url()));
    std::printf("%-44s %10s %12s\n", "sending", "wall ms", "entries/s");
    for (int batch : {100, Sender::kBatch, 2000}) {
        const QString path = dir.filePath(QStringLiteral("h-%1.sqlite").arg(batch));
        if (!Fill(path)) {
            return 1;
        }
        Database file;
        Database server;
        if (!file.Open(path, false) || !server.OpenServer(*address)) {
            std::fprintf(stderr, "open: %s %s\n", qPrintable(file.error()),
                         qPrintable(server.error()));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        const SendResult result = SendWaiting(file, server, batch);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (!result.ok || result.sent != kEntries) {
            std::fprintf(stderr, "send: %s (%d sent)\n", qPrintable(result.error), result.sent);
            return 1;
        }
        std::printf("%-44s %10.0f %12.0f\n",
                    qPrintable(QStringLiteral("10 000 new, transactions of %1").arg(batch)), ms,
                    kEntries / (ms / 1000.0));

        timer.restart();
        const SendResult none = SendWaiting(file, server, batch);
        std::printf("%-44s %10.1f %12s\n", "nothing waiting",
                    static_cast<double>(timer.nsecsElapsed()) / 1e6, "-");
        if (none.sent != 0) {
            return 1;
        }
        if (batch == Sender::kBatch) {
            // Every entry sent again, as after a list lost once the server had them.
            const std::vector<Entry> all = file.List({}, true).value_or(std::vector<Entry>{});
            timer.restart();
            for (std::size_t from = 0; from < all.size(); from += Sender::kBatch) {
                const std::vector<Entry> part(
                    all.begin() + static_cast<std::ptrdiff_t>(from),
                    all.begin() +
                        static_cast<std::ptrdiff_t>(std::min(all.size(), from + Sender::kBatch)));
                if (!server.StoreSent(part)) {
                    std::fprintf(stderr, "resend: %s\n", qPrintable(server.error()));
                    return 1;
                }
            }
            const double again = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            std::printf("%-44s %10.0f %12.0f\n", "10 000 sent again (all already there)", again,
                        kEntries / (again / 1000.0));
        }
    }
    Database server;
    server.OpenServer(*address);
    std::printf("entries on the server: %d (3 x %d expected)\n", server.Count({}).value_or(-1),
                kEntries);
    return 0;
}
