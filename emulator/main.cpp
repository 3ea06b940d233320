// travo-emulator: a tracker on a pseudo-terminal, offered to the configurator as COM<n>.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emulator/Bootloader.h"
#include "emulator/ComLink.h"
#include "emulator/EmulatorOptions.h"
#include "emulator/OutputQueue.h"
#include "emulator/PtyPort.h"
#include "emulator/Responder.h"
#include "emulator/Session.h"
#include "emulator/SettingsStore.h"
#include "emulator/Sha256.h"
#include "emulator/SignalPipe.h"
#include "emulator/TrackerModel.h"
#include "platform/PortMap.h"

namespace {

using namespace travo::emu;

// Exit status for a failure at run time; 2 is for a bad command line.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Standard output is for machines: each line goes out whole and at once.
void PrintLine(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Flushing each line lets a program reading the pipe act on it at once, rather than when the
    // buffer fills.
    std::fflush(stdout);
}

// A "record" line on standard output for every record the store takes.
class RecordPrinter final : public RecordObserver {
public:
    // Called by the settings store once the observer is attached in main, so only records stored
    // after start-up are printed.
    void OnRecordStored(std::span<const std::uint8_t> record) override {
        PrintLine(RecordLine(record));
    }
};

const char* UpdateEndName(UpdateEnd end) {
    switch (end) {
        case UpdateEnd::Verdict:
            return "verdict";
        case UpdateEnd::Cancelled:
            return "cancelled";
        case UpdateEnd::Abandoned:
            return "abandoned";
        case UpdateEnd::Stopped:
            return "stopped";
        case UpdateEnd::Restarted:
            return "restarted";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// One line on standard output for every update that ends: "firmware <packets> <bytes>
// <sha256>" after verdict 8, "firmware-end <how> <packets> <bytes>" otherwise, where <how> is
// "verdict-<V>", "cancelled", "abandoned", "stopped" or "restarted". A successful update also
// gives the application the image's version.
class UpdateReporter final : public UpdateObserver {
public:
    explicit UpdateReporter(TrackerModel& model) : model_(model) {}

    void OnUpdateEnded(const UpdateResult& result) override {
        const std::string counts =
            std::to_string(result.packets) + " " + std::to_string(result.bytes);
        // Only the OK verdict counts as success. Setting the version means later identification
        // and status replies report the new firmware version.
        if (result.end == UpdateEnd::Verdict && result.verdict == travo::boot::kVerdictOk) {
            model_.SetVersion(result.version);
            PrintLine("firmware " + counts + " " +
                      LowerHex(result.digest.data(), result.digest.size()));
            return;
        }
        std::string how = UpdateEndName(result.end);
        if (result.end == UpdateEnd::Verdict) {
            // A failed verdict is named with its number, for example "verdict-3".
            how += "-" + std::to_string(result.verdict);
        }
        PrintLine("firmware-end " + how + " " + counts);
    }

private:
    // A reference: the model must outlive the reporter, which main ensures by declaring the model
    // first in the same scope.
    TrackerModel& model_;
};

std::uint64_t ClockSeed() {
    // Ticks since the epoch, so runs without a given seed differ from each other.
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

void PrintBootloaderCounters(const Bootloader& bootloader) {
    const BootloaderCounters& c = bootloader.counters();
    std::fprintf(stderr,
                 "counters: bootloader requests %llu, ignored %llu, updates started %llu, packet "
                 "requests %llu, packets accepted %llu, refusals %llu\n",
                 static_cast<unsigned long long>(c.requests),
                 static_cast<unsigned long long>(c.ignored),
                 static_cast<unsigned long long>(c.updatesStarted),
                 static_cast<unsigned long long>(c.packetRequests),
                 static_cast<unsigned long long>(c.packetsAccepted),
                 static_cast<unsigned long long>(c.refusals));
}

// Writes four fixed counter lines to standard error, then one line with a count for each kind of
// malformed line.
void PrintCounters(const Session& session, const Responder& responder, const OutputQueue& output) {
    const LineCounters& lines = session.lineCounters();
    const ResponderCounters& answers = responder.counters();
    const OutputCounters& out = output.counters();
    std::fprintf(stderr,
                 "counters: identification requests %llu, status requests %llu, replies %llu, "
                 "unknown codes %llu, text commands %llu\n",
                 static_cast<unsigned long long>(answers.identificationRequests),
                 static_cast<unsigned long long>(answers.statusRequests),
                 static_cast<unsigned long long>(answers.replies),
                 static_cast<unsigned long long>(answers.unknownCodes),
                 static_cast<unsigned long long>(lines.textCommands));
    std::fprintf(
        stderr,
        "counters: configuration reads %llu, configuration writes %llu, APN commands %llu, "
        "records stored %llu, rejections %llu\n",
        static_cast<unsigned long long>(answers.configurationReads),
        static_cast<unsigned long long>(answers.configurationWrites),
        static_cast<unsigned long long>(answers.apnCommands),
        static_cast<unsigned long long>(answers.recordsStored),
        static_cast<unsigned long long>(answers.rejections));
    std::fprintf(stderr,
                 "counters: dropped %llu, corrupted %llu, silenced %llu, queue full %llu, "
                 "bytes discarded %llu, bytes written %llu, slave reopened %llu\n",
                 static_cast<unsigned long long>(answers.dropped),
                 static_cast<unsigned long long>(answers.corrupted),
                 static_cast<unsigned long long>(answers.silenced),
                 static_cast<unsigned long long>(out.repliesRefused),
                 static_cast<unsigned long long>(out.bytesDiscarded),
                 static_cast<unsigned long long>(out.bytesWritten),
                 static_cast<unsigned long long>(session.slaveReopens()));
    std::fprintf(stderr,
                 "counters: line rate changes %llu, now %u bit/s; bytes lost to a rate mismatch: "
                 "from the tool %llu, to the tool %llu\n",
                 static_cast<unsigned long long>(session.rateChanges()),
                 static_cast<unsigned>(session.lineRate()),
                 static_cast<unsigned long long>(session.bytesLostToRate()),
                 static_cast<unsigned long long>(out.bytesLostToRate));
    std::fprintf(stderr, "counters: malformed lines");
    // Walks every LineFault by index from 0 to kLineFaultCount - 1; only the first entry has no
    // leading comma.
    for (std::size_t k = 0; k < kLineFaultCount; ++k) {
        const std::string_view name = LineFaultName(static_cast<LineFault>(k));
        std::fprintf(stderr, "%s %.*s %llu", k == 0 ? "" : ",", static_cast<int>(name.size()),
                     name.data(), static_cast<unsigned long long>(lines.faults[k]));
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] can be missing when argc is 0, so a fixed name stands in for messages and help.
    const std::string program = argc > 0 ? argv[0] : "travo-emulator";
    const OptionsResult parsed = ParseOptions(
        argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{});
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), parsed.error.c_str(),
                     program.c_str());
        return kExitUsage;
    }
    const EmulatorOptions& options = parsed.options;
    if (options.help) {
        std::fputs(UsageText(program).c_str(), stdout);
        // Help goes to standard output and ends the run with status 0 before any port is opened.
        return 0;
    }

    // Signals first, so that one arriving right after the link exists still removes it.
    std::string error;
    SignalPipe signals;
    if (!signals.Install(error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return kExitFailure;
    }
    PtyPort port;
    if (!port.Open(error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return kExitFailure;
    }
    ComLink link;
    // Registration as a COM port happens only when requested; a failure ends the run with status
    // 1.
    if (options.registerCom &&
        !link.Register(travo::PortMapDirectory(), port.slavePath(), options.com, error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return kExitFailure;
    }

    const std::uint64_t seed = options.seed.value_or(ClockSeed());
    // The start time is taken now, so the drive loop and the message sequence begin when the
    // process starts.
    TrackerModel model(options.identity, seed, std::time(nullptr));
    // XOR with a different constant gives the responder, output queue and bootloader each its own
    // stream from one seed. A single seed option therefore reproduces all of them.
    Responder responder(model, options.faults, seed ^ 0x5EED0001u);
    responder.SetRejectWrites(options.rejectWrites);
    RecordPrinter recordPrinter;

    // Standard output always starts with the device path, then the COM number if registered, then
    // one line per record kind, then "ready".
    PrintLine("device " + port.slavePath());
    if (link.registered()) {
        PrintLine("com " + std::to_string(link.number()));
    }
    for (const RecordKind& kind : kRecordKinds) {
        PrintLine(RecordLine(model.settings().Record(kind.id)));
    }
    // The observer is attached only after the initial record lines, so from "ready" on each stored
    // record gets its own line.
    model.settings().SetObserver(&recordPrinter);
    PrintLine("ready");

    // The quiet option silences standard error banners and counters; the standard output lines are
    // still printed.
    const bool verbose = !options.quiet;
    if (verbose) {
        if (link.registered()) {
            std::fprintf(stderr, "tracker emulator on %s, offered as COM%d (%s)\n",
                         port.slavePath().c_str(), link.number(), link.path().c_str());
        } else {
            std::fprintf(stderr, "tracker emulator on %s, not registered as a COM port\n",
                         port.slavePath().c_str());
        }
    }

    OutputQueue output(options.pieces, seed ^ 0x5EED0002u);
    Session session(port, responder, output, {options.silentAfter, options.hangupAfter}, verbose);
    if (options.lineRate) {
        // The rate goes to both the output queue and the session, so both directions start at the
        // same line rate.
        output.SetLineRate(*options.lineRate);
        session.SetLineRate(*options.lineRate);
    }
    // The adapter's timer ticks from here on.
    output.SetAdapterLatency(options.adapterLatencyMs, std::chrono::steady_clock::now());
    std::optional<Bootloader> bootloader;
    UpdateReporter updateReporter(model);
    // A bootloader exists only when a bootloader model is given. The optional keeps it in main's
    // scope, alive for the whole session run.
    if (options.bootloaderModel) {
        bootloader.emplace(BootloaderSettings{*options.bootloaderModel, options.bootWriteSeconds,
                                              options.bootFaults, options.maxBaud,
                                              seed ^ 0x5EED0003u, options.bootWindow});
        bootloader->SetObserver(&updateReporter);
        // The session holds a plain pointer to the optional's contents, which stays valid until
        // main returns.
        session.SetBootloader(&*bootloader);
    }

    // Blocks until the session ends, also watching the signal pipe's descriptor.
    const SessionEnd end = session.Run(signals.fd());
    port.Close();
    // Happens before the counters are printed, whatever way the session ended.
    link.Remove();
    if (verbose) {
        if (end == SessionEnd::Signal) {
            std::fprintf(stderr, "stopped by signal %d\n", signals.caught());
        }
        PrintCounters(session, responder, output);
        if (bootloader) {
            PrintBootloaderCounters(*bootloader);
        }
    }
    // Only a failed session gives status 1; a stop by signal counts as a normal exit.
    return end == SessionEnd::Failed ? kExitFailure : 0;
}
