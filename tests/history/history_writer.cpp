// A program that records entries as a job does, begun and then ended, through the real
// recorder: the tests start several at once on one history. With TRAVO_HISTORY_URL set, it
// sends them to that server as the tool's programs do.
//
//   history_writer PATH COUNT
#include <QCoreApplication>
#include <cstdio>

#include "history/HistoryRecorder.h"
#include "history/JobEntry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_writer PATH COUNT\n");
        return 2;
    }
    QString problem;
    bool flushed = false;
    int unsent = 0;
    {
        travo::history::Recorder recorder(QString::fromLocal8Bit(argv[1]));
        QObject::connect(&recorder, &travo::history::Recorder::problem,
                         [&problem](const QString& message) { problem = message; });
        recorder.SendToConfiguredServer();
        const int count = QString::fromLatin1(argv[2]).toInt();
        for (int k = 0; k < count; ++k) {
            travo::history::JobEntry entry(QStringLiteral("write"), QStringLiteral("cli"),
                                           QStringLiteral("COM%1").arg(k % 8 + 1), &recorder);
            entry.Identified(3, 0x12, 1000 + k);
            entry.Begin();
            entry.End(QStringLiteral("success"), QStringLiteral("entrada %1").arg(k));
        }
        flushed = recorder.Flush(60'000);
        unsent = recorder.unsentCount();
    }  // the recorder's end: the last entries written, and sent when there is a server
    if (!problem.isEmpty() || !flushed || unsent > 0) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(problem));
        return 1;
    }
    return 0;
}
