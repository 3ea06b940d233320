// A full-size firmware update (2614 packets of 192 bytes) through the emulator program over
// its pseudo-terminal, with the link service and the updater the window uses:
//   bench_update            paced at 115200 bit/s throughout, then paced with the line raised
//                           to 921600 bit/s once the start is accepted, then unpaced
//   bench_update --raised   the raised run alone
//   bench_update --unpaced  the unpaced run alone
//   ... --adapter-latency MS  the same runs with what the tracker sends going through a
//                           USB-serial adapter whose latency timer is MS ms (0-255; 16 is
//                           Windows' default for an FTDI chip): the emulator's option of the
//                           same name
//   bench_update --adapters  the adapter's cost: the paced runs at 115200 and raised to
//                           921600 bit/s, each through a 0-ms and a 16-ms adapter, and an old
//                           bootloader (no request window) through the 16-ms one; a table of
//                           the figures and the goals, each a ratio measured in the same run
//                           (some 5 minutes)
//
// The paced runs are compared with the time their bytes need on the line, both ways counted,
// each byte at the rate in force when it crossed; the unpaced run shows what the tool itself
// costs. The adapter's delay is not in those bounds: with it, how much it may add is shown
// beside them.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FullImage.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareImage.h"
#include "link/FrameCodec.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"

namespace {

using namespace travo;

constexpr int kBaud = 115200;
constexpr int kRaisedBaud = 921600;
constexpr double kBitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
constexpr std::size_t kPackets = 2614;

// Bytes of one request line the tool writes: "AT+BIN:" + hex of the frame + ":\r".
std::size_t LineBytes(std::size_t payload) {
    return 7 + 2 * (payload + kFrameOverhead) + 2;
}
// Bytes of one raw frame the tracker writes.
std::size_t FrameBytes(std::size_t payload) {
    return payload + kFrameOverhead;
}

struct Run {
    bool ok = false;
    QString verdict;
    QString emulatorLine;
    double seconds = 0;          // from "Iniciar" to the verdict
    double transferSeconds = 0;  // from the start request to the verdict
    std::size_t toolBytes = 0;   // everything the tool wrote
    std::size_t trackerBytes = 0;
    std::size_t transferToolBytes = 0;  // from the start request on
    std::size_t transferTrackerBytes = 0;
    std::size_t trackerReplies = 0;  // frames the tracker sent
    // The raised run: the rate taken, the packet reached when the port switched, and the bytes
    // from the start request on at each rate.
    std::uint32_t raisedRate = 0;
    int switchPacket = 0;
    double switchSeconds = 0;
    std::size_t baseBytes = 0;
    std::size_t raisedBytes = 0;
};

// The adapter's latency timer in milliseconds; 0: none (the emulator is not told).
int adapterLatencyMs = 0;
// The bootloader's request window; 0: the emulator's own (a window of 8).
int bootloaderWindow = 0;

Run RunUpdate(const QString& imagePath, const QStringList& pacing) {
    Run run;
    QProcess emulator;
    emulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    emulator.start(
        QStringLiteral(TRAVO_EMULATOR_PATH),
        QStringList{"--bootloader", "37", "--bl-write-time", "0", "--no-register", "--quiet"} +
            pacing +
            (adapterLatencyMs > 0
                 ? QStringList{"--adapter-latency", QString::number(adapterLatencyMs)}
                 : QStringList{}) +
            (bootloaderWindow > 0 ? QStringList{"--bl-window", QString::number(bootloaderWindow)}
                                  : QStringList{}));
    QString device;
    bool ready = false;
    auto readLines = [&] {
        while (emulator.canReadLine()) {
            const QString line = QString::fromLocal8Bit(emulator.readLine()).trimmed();
            if (line.startsWith(QLatin1String("device "))) {
                device = line.mid(7);
            } else if (line == QLatin1String("ready")) {
                ready = true;
            } else if (line.startsWith(QLatin1String("firmware"))) {
                run.emulatorLine = line;
            }
        }
    };
    while (!ready && emulator.waitForReadyRead(5000)) {
        readLines();
    }
    if (!ready) {
        run.verdict = QStringLiteral("the emulator did not start");
        return run;
    }

    LinkService link;
    if (!link.Open(200, device)) {
        run.verdict = QStringLiteral("cannot open ") + device;
        return run;
    }
    FirmwareUpdater updater(link);
    if (!updater.LoadImage(imagePath).accepted) {
        run.verdict = QStringLiteral("image refused");
        return run;
    }
    const FirmwareImage& image = updater.image();

    QElapsedTimer clock;
    qint64 startSentAt = -1;
    QEventLoop loop;
    QObject::connect(&updater, &FirmwareUpdater::stepTaken, &loop, [&](const UpdateStep& step) {
        if (step.lineRate && *step.lineRate != boot::kBaseLineRate && run.raisedRate == 0) {
            run.raisedRate = *step.lineRate;
            run.switchPacket = updater.process().currentPacket;
            run.switchSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        }
        if (step.request) {
            run.toolBytes += LineBytes(step.request->length);
            if (step.request->code == boot::kCmdStart && startSentAt < 0) {
                startSentAt = clock.nsecsElapsed();
            }
            if (startSentAt >= 0) {
                run.transferToolBytes += LineBytes(step.request->length);
            }
        }
        if (step.message) {
            const qint64 end = clock.nsecsElapsed();
            run.seconds = static_cast<double>(end) / 1e9;
            run.transferSeconds = static_cast<double>(end - startSentAt) / 1e9;
            run.verdict = QString::fromUtf8(step.message->text.data(),
                                            static_cast<qsizetype>(step.message->text.size()));
            loop.quit();
        }
    });
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    clock.start();
    updater.Button3Click();
    loop.exec();

    // The rest of the exchange, counted from what a clean run carries: every packet answered
    // once; from the tracker the identification, the acknowledgement, one request a packet,
    // the transfer end and the verdict.
    std::size_t packetLines = 0;
    for (std::size_t i = 0; i < image.packetCount(); ++i) {
        packetLines += LineBytes(boot::kPacketHeaderLength + image.packetData(i).size());
    }
    run.toolBytes += packetLines;
    run.transferToolBytes += packetLines;
    run.transferTrackerBytes = FrameBytes(boot::kAckLength) +
                               image.packetCount() * FrameBytes(boot::kPacketRequestLength) +
                               FrameBytes(boot::kTransferEndLength) +
                               FrameBytes(boot::kVerdictLength);
    run.trackerBytes = FrameBytes(boot::kIdentificationLength) + run.transferTrackerBytes;
    run.trackerReplies = image.packetCount() + 4;
    if (run.raisedRate != 0) {
        // At 115200 bit/s: the start and its acknowledgement, the packets answered before the
        // switch, the proposal and the choice. At the raised rate: the check and its
        // acknowledgement, the rest of the packets (the one answered while the bootloader
        // switched comes again), the transfer end and the verdict.
        const auto packetRoundTrip = [&image](std::size_t index) {
            return LineBytes(boot::kPacketHeaderLength + image.packetData(index).size()) +
                   FrameBytes(boot::kPacketRequestLength);
        };
        const std::size_t k = static_cast<std::size_t>(run.switchPacket);
        run.baseBytes = LineBytes(boot::kStartLength) + FrameBytes(boot::kAckLength) +
                        LineBytes(3 * boot::kLineRateLength) + FrameBytes(boot::kLineRateLength);
        for (std::size_t i = 0; i < k; ++i) {
            run.baseBytes += packetRoundTrip(i);
        }
        run.raisedBytes = LineBytes(boot::kLineRateLength) + FrameBytes(boot::kAckLength) +
                          FrameBytes(boot::kTransferEndLength) + FrameBytes(boot::kVerdictLength);
        for (std::size_t i = k == 0 ? 0 : k - 1; i < image.packetCount(); ++i) {
            run.raisedBytes += packetRoundTrip(i);
        }
        // The rate chosen, the check's acknowledgement and the packet request asked again.
        run.trackerReplies += 3;
    }

    // The tracker must have received exactly the image's data.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::size_t dataBytes = 0;
    for (std::size_t i = 0; i < image.packetCount(); ++i) {
        const auto data = image.packetData(i);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(data.data()),
                                    static_cast<qsizetype>(data.size())));
        dataBytes += data.size();
    }
    const QString expected = QStringLiteral("firmware %1 %2 %3")
                                 .arg(image.packetCount())
                                 .arg(dataBytes)
                                 .arg(QString::fromLatin1(hash.result().toHex()));

    emulator.waitForReadyRead(1000);
    readLines();
    emulator.terminate();
    emulator.waitForFinished(3000);
    run.ok = run.verdict == QStringLiteral("Versão nova OK.") && run.emulatorLine == expected;
    return run;
}

// With the adapter: what its timer may add to the line's time, each of the tracker's replies
// held up to one latency (the tool answers each before the next comes).
void ReportAdapter(const Run& run) {
    if (adapterLatencyMs <= 0) {
        return;
    }
    std::printf(
        "  through the adapter (latency timer %d ms): %zu replies from the tracker, each held up "
        "to %d ms: up to %.2f s more than the line alone\n",
        adapterLatencyMs, run.trackerReplies, adapterLatencyMs,
        static_cast<double>(run.trackerReplies) * adapterLatencyMs / 1000.0);
}

bool Report(const char* name, const Run& run, bool paced) {
    std::printf("%s: %s (%s)\n", name, qPrintable(run.verdict), qPrintable(run.emulatorLine));
    if (!run.ok) {
        std::printf("  FAILED\n");
        return false;
    }
    const double wire =
        kBitsPerByte * static_cast<double>(run.toolBytes + run.trackerBytes) / kBaud;
    const double transferWire =
        kBitsPerByte * static_cast<double>(run.transferToolBytes + run.transferTrackerBytes) /
        kBaud;
    std::printf("  bytes: tool %zu, tracker %zu (from the start request: %zu and %zu)\n",
                run.toolBytes, run.trackerBytes, run.transferToolBytes, run.transferTrackerBytes);
    std::printf(
        "  wire time at %d bit/s = 10 bits x (tool bytes + tracker bytes) / %d = %.2f s"
        " (from the start request: %.2f s)\n",
        kBaud, kBaud, wire, transferWire);
    std::printf("  measured: %.2f s from Iniciar, %.2f s from the start request\n", run.seconds,
                run.transferSeconds);
    ReportAdapter(run);
    if (paced) {
        const double ratio = run.seconds / wire;
        std::printf(
            "  ratio measured / wire time: %.3f (from the start request: %.3f);"
            " target <= 1.2: %s\n",
            ratio, run.transferSeconds / transferWire, ratio <= 1.2 ? "met" : "MISSED");
        return ratio <= 1.2;
    }
    std::printf("  target < 10 s: %s\n", run.seconds < 10.0 ? "met" : "MISSED");
    return run.seconds < 10.0;
}

}  // namespace

bool ReportRaised(const Run& run) {
    std::printf("%s: %s (%s)\n", "paced, raised to 921600 bit/s", qPrintable(run.verdict),
                qPrintable(run.emulatorLine));
    if (!run.ok || run.raisedRate != kRaisedBaud) {
        std::printf("  FAILED (rate taken: %u)\n", run.raisedRate);
        return false;
    }
    const double baseWire = kBitsPerByte * static_cast<double>(run.baseBytes) / kBaud;
    const double raisedWire = kBitsPerByte * static_cast<double>(run.raisedBytes) / kRaisedBaud;
    const double bound = baseWire + raisedWire;
    std::printf("  switched to %u bit/s at packet %d, %.2f s after Iniciar\n", run.raisedRate,
                run.switchPacket, run.switchSeconds);
    std::printf(
        "  line-rate bound from the start request = 10 bits x bytes at 115200 / 115200 + 10 bits"
        " x bytes at 921600 / 921600\n"
        "    = 10 x %zu / %d + 10 x %zu / %d = %.2f s + %.2f s = %.2f s\n",
        run.baseBytes, kBaud, run.raisedBytes, kRaisedBaud, baseWire, raisedWire, bound);
    std::printf("  (the same bytes all at 115200 bit/s: %.2f s)\n",
                kBitsPerByte * static_cast<double>(run.baseBytes + run.raisedBytes) / kBaud);
    std::printf(
        "  measured: %.2f s from the start request; %.2f s from Iniciar, the tracker's"
        " restart into its bootloader included\n",
        run.transferSeconds, run.seconds);
    ReportAdapter(run);
    const double ratio = run.transferSeconds / bound;
    std::printf("  ratio measured / bound: %.3f; target <= 1.2: %s\n", ratio,
                ratio <= 1.2 ? "met" : "MISSED");
    std::printf("  total from Iniciar: %.2f s; target < 20 s: %s\n", run.seconds,
                run.seconds < 20.0 ? "met" : "MISSED");
    return ratio <= 1.2 && run.seconds < 20.0;
}

// The adapter's cost, every figure from this one run.
bool RunAdapters(const QString& path) {
    struct Row {
        const char* what;
        int latency;
        bool raised;
        int window;
        Run run;
    };
    std::vector<Row> rows = {
        {"115200 bit/s, 0 ms", 0, false, 0, {}},
        {"115200 bit/s, 16 ms", 16, false, 0, {}},
        {"921600 bit/s, 0 ms", 0, true, 0, {}},
        {"921600 bit/s, 16 ms", 16, true, 0, {}},
        {"921600 bit/s, 16 ms, old bootloader (W = 1)", 16, true, 1, {}},
    };
    for (Row& row : rows) {
        adapterLatencyMs = row.latency;
        bootloaderWindow = row.window;
        row.run = RunUpdate(path, {QStringLiteral("--line-rate"), QString::number(kBaud),
                                   QStringLiteral("--max-baud"),
                                   QString::number(row.raised ? kRaisedBaud : kBaud)});
        std::printf("%s: %s, %.2f s\n", row.what, qPrintable(row.run.verdict), row.run.seconds);
    }
    adapterLatencyMs = 0;
    bootloaderWindow = 0;
    // Each run's line-time bound, from the start request on (the 3 s or so the tracker takes
    // to restart into its bootloader are no line time): every byte both ways, each at the
    // rate it crossed at.
    const auto bound = [](const Row& row) {
        if (!row.raised) {
            return kBitsPerByte *
                   static_cast<double>(row.run.transferToolBytes + row.run.transferTrackerBytes) /
                   kBaud;
        }
        return kBitsPerByte * static_cast<double>(row.run.baseBytes) / kBaud +
               kBitsPerByte * static_cast<double>(row.run.raisedBytes) / kRaisedBaud;
    };
    const auto ratio = [&bound](const Row& row) { return row.run.transferSeconds / bound(row); };
    std::printf(
        "\n| run | whole update | transfer (from the start request) | line-time bound | "
        "transfer / bound |\n");
    std::printf("|---|---|---|---|---|\n");
    bool ok = true;
    for (const Row& row : rows) {
        ok &= row.run.ok && (!row.raised || row.run.raisedRate == kRaisedBaud);
        std::printf("| %s | %.2f s | %.2f s | %.2f s | %.3f |\n", row.what, row.run.seconds,
                    row.run.transferSeconds, bound(row), ratio(row));
    }
    struct Goal {
        std::string what;
        double value;
        double limit;
        bool strictlyBelow;
    };
    const Goal goals[] = {
        {"115200 bit/s: 16 ms / 0 ms (whole update)", rows[1].run.seconds / rows[0].run.seconds,
         1.10, false},
        {"921600 bit/s: 16 ms / 0 ms (whole update)", rows[3].run.seconds / rows[2].run.seconds,
         1.10, false},
        {"921600 bit/s, 16 ms: whole update, s", rows[3].run.seconds, 20.0, true},
        {"921600 bit/s, 16 ms: transfer / bound", ratio(rows[3]), 1.3, false},
        {"115200 bit/s, 16 ms: transfer / bound", ratio(rows[1]), 1.10, false},
        {"921600 bit/s, 0 ms: transfer / bound", ratio(rows[2]), 1.04, false},
        {"115200 bit/s, 0 ms: transfer / bound", ratio(rows[0]), 1.01, false},
    };
    std::printf("\n| goal | measured | limit | |\n|---|---|---|---|\n");
    for (const Goal& goal : goals) {
        const bool met = goal.strictlyBelow ? goal.value < goal.limit : goal.value <= goal.limit;
        ok &= met;
        std::printf("| %s | %.3f | %s %.2f | %s |\n", goal.what.c_str(), goal.value,
                    goal.strictlyBelow ? "<" : "<=", goal.limit, met ? "met" : "MISSED");
    }
    std::printf("| old bootloader, 921600 bit/s, 16 ms: whole update | %.2f s | (beside) | %s |\n",
                rows[4].run.seconds, rows[4].run.ok ? "works" : "FAILED");
    return ok;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string only;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if (argument == "--raised" || argument == "--unpaced" || argument == "--adapters") {
            only = argument;
        } else if (argument == "--adapter-latency" && k + 1 < argc) {
            const std::string value = argv[++k];
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || ms < 0 || ms > 255) {
                std::fprintf(stderr, "--adapter-latency: milliseconds from 0 to 255, not '%s'\n",
                             value.c_str());
                return 2;
            }
            adapterLatencyMs = static_cast<int>(ms);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--raised | --unpaced | --adapters] [--adapter-latency MS]\n",
                         argv[0]);
            return 2;
        }
    }

    QTemporaryDir dir;
    const QString path = bench::WriteFullImage(dir.path(), kPackets);
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write the image\n");
        return 1;
    }
    std::printf(
        "image: %zu packets, %zu bytes of firmware; the update waits about 4 s for the "
        "tracker to restart into its bootloader before the first identification\n",
        kPackets, bench::FullFirmwareBytes(kPackets));
    if (adapterLatencyMs > 0) {
        std::printf(
            "adapter: what the tracker sends goes through a USB-serial adapter whose latency "
            "timer is %d ms (blocks of 62 bytes, or what has gathered at each tick)\n",
            adapterLatencyMs);
    }

    if (only == "--adapters") {
        return RunAdapters(path) ? 0 : 1;
    }
    bool ok = true;
    if (only.empty()) {
        // The bootloader takes no faster line: the whole exchange at 115200 bit/s.
        ok &= Report("paced at 115200 bit/s",
                     RunUpdate(path, {QStringLiteral("--line-rate"), QString::number(kBaud),
                                      QStringLiteral("--max-baud"), QString::number(kBaud)}),
                     true);
    }
    if (only.empty() || only == "--raised") {
        // The pace follows the rate in force: 115200 bit/s until the switch, then 921600.
        ok &= ReportRaised(
            RunUpdate(path, {QStringLiteral("--line-rate"), QString::number(kBaud),
                             QStringLiteral("--max-baud"), QString::number(kRaisedBaud)}));
    }
    if (only.empty() || only == "--unpaced") {
        ok &= Report("unpaced", RunUpdate(path, {}), false);
    }
    return ok ? 0 : 1;
}
