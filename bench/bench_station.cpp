// A fleet station's firmware update: one travo-cli updating many emulator programs at once,
// each paced at the line rate in force, against the same update of one tracker alone.
//   bench_station                  8 trackers, line and bootloader at 115200 bit/s
//   bench_station --rate 921600    8 trackers, the bootloader raising the line to 921600 bit/s
//   bench_station --trackers N     N trackers instead of 8
//
// Targets: the whole batch within 1.15x the time of one update alone (the trackers do not
// wait for each other), and travo-cli's CPU time under 10 % of one core per tracker.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "FullImage.h"

namespace {

using namespace travo;

// The count goes both to the image writer and to the expected "firmware 2614 " prefix of each
// emulator's line, so the two must stay equal.
constexpr std::size_t kPackets = 2614;

struct Tracker {
    std::unique_ptr<QProcess> process;
    QString port;
    // Holds the latest line starting with "firmware". An empty value means the emulator has not
    // reported yet.
    QString firmwareLine;
};

// Counts only child processes that have ended and been waited for. The difference taken across
// Update therefore covers travo-cli, while the emulators, which are still running, add nothing.
// For example, 1 s + 700000 us of user time and 0 s + 400000 us of system time gives 1.1 + 1.1 =
// 2.1 s.
double ChildrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void ReadLines(Tracker& tracker) {
    // Only complete lines are taken. A partial line stays buffered until its newline arrives.
    while (tracker.process->canReadLine()) {
        const QString line = QString::fromLocal8Bit(tracker.process->readLine()).trimmed();
        if (line.startsWith(QLatin1String("com "))) {
            // For example, "com 7" becomes "COM7".
            tracker.port = QStringLiteral("COM") + line.mid(4);
        } else if (line.startsWith(QLatin1String("firmware"))) {
            tracker.firmwareLine = line;
        }
    }
}

struct Batch {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    int succeeded = 0;
};

// travo-cli updating `ports` at once; waits for every emulator's firmware line.
Batch Update(const QString& runtime, const QString& image, std::vector<Tracker*> trackers,
             int rate) {
    Batch batch;
    QStringList ports;
    for (Tracker* tracker : trackers) {
        // Tracker 0 takes part in both the single update and the batch. Clearing its line keeps
        // the first update's report from counting for the second.
        tracker->firmwareLine.clear();
        ports << tracker->port;
    }
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // travo-cli gets the same runtime directory as every emulator.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    cli.setProcessEnvironment(env);
    // travo-cli's output is discarded rather than piped, so it cannot block on a full pipe.
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    const double cpuBefore = ChildrenCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    cli.start(QStringLiteral(TRAVO_CLI_PATH),
              {QStringLiteral("--port"), ports.join(QLatin1Char(',')), QStringLiteral("update"),
               image, QStringLiteral("--baud"), QString::number(rate)});
    // The emulators' lines are read while travo-cli runs, so their pipes never fill.
    while (!cli.waitForFinished(200)) {
        // This stops the loop if travo-cli failed to start or has already ended, because
        // waitForFinished then returns false at once.
        if (cli.state() == QProcess::NotRunning) {
            break;
        }
        for (Tracker* tracker : trackers) {
            // A zero timeout only picks up what is already waiting, so one slow emulator does not
            // hold up the polling of the others.
            tracker->process->waitForReadyRead(0);
            ReadLines(*tracker);
        }
    }
    batch.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    batch.cpuSeconds = ChildrenCpuSeconds() - cpuBefore;
    for (Tracker* tracker : trackers) {
        // Each tracker is given up to 20 waits of 100 ms, at most 2 s, to print its firmware line
        // after travo-cli has exited.
        for (int k = 0; k < 20 && tracker->firmwareLine.isEmpty(); ++k) {
            tracker->process->waitForReadyRead(100);
            ReadLines(*tracker);
        }
        // The space after the count keeps a longer number such as 26140 from matching.
        batch.succeeded += tracker->firmwareLine.startsWith(
                               QStringLiteral("firmware %1 ").arg(kPackets))
                               ? 1
                               : 0;
    }
    batch.ok = cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0 &&
               batch.succeeded == static_cast<int>(trackers.size());
    return batch;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Output is line-buffered so each result line shows up at once, even when output goes to a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rate = 115200;
    int count = 8;
    // Options are read in pairs, so a final option without a value is ignored, and so is any
    // unknown option.
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string option = argv[k];
        if (option == "--rate") {
            rate = std::atoi(argv[k + 1]);
        } else if (option == "--trackers") {
            count = std::atoi(argv[k + 1]);
        }
    }
    // atoi returns 0 for text that is not a number, which gives a count below 1, or a rate below
    // 115200, and so the usage message.
    if (count < 1 || rate < 115200) {
        std::fprintf(stderr, "usage: bench_station [--rate 115200..921600] [--trackers N]\n");
        return 2;
    }

    // The temporary directory holds the image and serves as the runtime directory for all the
    // processes. It is removed when main returns.
    QTemporaryDir dir;
    const QString path = bench::WriteFullImage(dir.path(), kPackets);
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write the image\n");
        return 1;
    }

    std::vector<Tracker> trackers(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        Tracker& tracker = trackers[static_cast<std::size_t>(k)];
        tracker.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        tracker.process->setProcessEnvironment(env);
        tracker.process->setStandardErrorFile(QProcess::nullDevice());
        // Every emulator starts pacing at 115200 bit/s and accepts up to the chosen rate. The
        // serial numbers 9001 + k keep the trackers apart.
        tracker.process->start(
            QStringLiteral(TRAVO_EMULATOR_PATH),
            {QStringLiteral("--bootloader"), QStringLiteral("37"), QStringLiteral("--bl-write-time"),
             QStringLiteral("0"), QStringLiteral("--line-rate"), QStringLiteral("115200"),
             QStringLiteral("--max-baud"), QString::number(rate), QStringLiteral("--serial"),
             QString::number(9001 + k), QStringLiteral("--quiet")});
        // Each read waits up to 5 s. The loop ends once the "com" line has given a port, or when a
        // wait times out.
        while (tracker.port.isEmpty() && tracker.process->waitForReadyRead(5000)) {
            ReadLines(tracker);
        }
        if (tracker.port.isEmpty()) {
            std::fprintf(stderr, "emulator %d did not start\n", k);
            return 1;
        }
    }
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    std::printf("image: %zu packets; %d emulators paced from 115200 bit/s, bootloader up to %d "
                "bit/s; load average before: %.2f %.2f %.2f\n",
                kPackets, count, rate, load[0], load[1], load[2]);

    // The baseline is the first tracker alone. The same emulator then joins the batch.
    const Batch alone = Update(dir.path(), path, {&trackers[0]}, rate);
    std::printf("one tracker alone: %s, %.2f s, travo-cli CPU %.2f s (%.1f %% of one core)\n",
                alone.ok ? "Versão nova OK" : "FAILED", alone.seconds, alone.cpuSeconds,
                100.0 * alone.cpuSeconds / alone.seconds);

    std::vector<Tracker*> all;
    for (Tracker& tracker : trackers) {
        all.push_back(&tracker);
    }
    const Batch batch = Update(dir.path(), path, all, rate);
    const double ratio = batch.seconds / alone.seconds;
    // This is the share of one core per tracker. For example, 4.0 s of CPU over a 60 s batch with
    // 8 trackers gives 100 x 4 / 60 / 8 = 0.83 %.
    const double cpuShare = 100.0 * batch.cpuSeconds / batch.seconds / count;
    ::getloadavg(load, 3);
    std::printf("%d trackers at once: %d updated, %.2f s, travo-cli CPU %.2f s\n", count,
                batch.succeeded, batch.seconds, batch.cpuSeconds);
    std::printf("  ratio batch / one alone: %.3f; target <= 1.15: %s\n", ratio,
                ratio <= 1.15 ? "met" : "MISSED");
    std::printf("  travo-cli CPU per tracker: %.2f %% of one core; target < 10 %%: %s\n",
                cpuShare, cpuShare < 10.0 ? "met" : "MISSED");
    std::printf("  load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    // Each emulator is asked to stop and given up to 3 s to exit.
    for (Tracker& tracker : trackers) {
        tracker.process->terminate();
        tracker.process->waitForFinished(3000);
    }
    // The exit status is 0 only if both updates succeeded and both targets were met.
    return alone.ok && batch.ok && ratio <= 1.15 && cpuShare < 10.0 ? 0 : 1;
}
