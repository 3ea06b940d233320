// Receive path throughput: assembler + DecodeFrame + dispatch of a 167-byte status frame
// (160-byte payload), fed as a whole frame per call and as one byte per call.
// At 115200 bit/s (10 bits a byte) the line carries at most 11520 / 167 = 69 such frames a
// second; the counters report frames per CPU-second and the multiple of that line rate.
// After the runs a summary gives both rates and the ratio of their CPU times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "link/FrameAssembler.h"
#include "link/FrameCodec.h"
#include "link/FrameDispatcher.h"

namespace {

// About 68.98 status frames a second fit on the line (11520 bytes a second / 167 bytes). The
// x_line_rate counter divides by this figure, so 1,500,000 frames a second reads as about 21,700
// times the line rate.
constexpr double kLineRateFrames = 115200.0 / 10.0 / 167.0;

// Adds up the payload lengths it is handed, so each status frame that is delivered whole adds 160.
// The check after each loop compares this total with frames x 160.
struct CountingHandler : travo::StatusReplyHandler {
    std::uint64_t records = 0;
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override {
        records += length;
        benchmark::DoNotOptimize(payload);
    }
};

// The payload holds the bytes 0 to 159. Only the first frame.length bytes of the outgoing buffer
// are returned, so the vector is exactly what would cross the line.
std::vector<std::uint8_t> StatusFrame() {
    std::vector<std::uint8_t> record(160);
    std::iota(record.begin(), record.end(), std::uint8_t{0});
    travo::OutgoingFrame frame;
    travo::BuildFrame(record.data(), 160, travo::kReplyStatus, frame);
    return {frame.bytes.begin(), frame.bytes.begin() + frame.length};
}

void Report(benchmark::State& state, std::uint64_t frames) {
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["x_line_rate"] = benchmark::Counter(
        static_cast<double>(frames) / kLineRateFrames, benchmark::Counter::kIsRate);
    // The 167 here is fixed. It matches StatusFrame only while the payload stays at 160 bytes and
    // the framing keeps the size given in the header comment.
    state.SetBytesProcessed(static_cast<std::int64_t>(frames) * 167);
}

void BM_ReceiveWholeFrame(benchmark::State& state) {
    const auto frame = StatusFrame();
    travo::ReplyWatch watch;
    travo::FrameAssembler assembler;
    travo::FrameDispatcher dispatcher(watch, assembler.counters());
    CountingHandler handler;
    dispatcher.SetStatusHandler(&handler);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // The whole frame goes in one call, so each iteration is one complete frame through
        // assembly, decoding and dispatch.
        assembler.Feed(frame.data(), frame.size(), dispatcher);
        ++frames;
    }
    // If a frame was dropped or its payload was cut short, the sum falls below frames x 160. The
    // run is then marked as an error, and the summary ignores runs marked that way.
    if (handler.records != frames * 160) {
        state.SkipWithError("frames were lost");
    }
    Report(state, frames);
}
BENCHMARK(BM_ReceiveWholeFrame);

void BM_ReceiveOneBytePerCall(benchmark::State& state) {
    const auto frame = StatusFrame();
    travo::ReplyWatch watch;
    travo::FrameAssembler assembler;
    travo::FrameDispatcher dispatcher(watch, assembler.counters());
    CountingHandler handler;
    dispatcher.SetStatusHandler(&handler);
    std::uint64_t frames = 0;
    for (auto _ : state) {
        // Each call hands over a pointer to one byte, so the assembler has to keep its partial
        // frame between calls.
        for (std::uint8_t byte : frame) {
            assembler.Feed(&byte, 1, dispatcher);
        }
        ++frames;
    }
    if (handler.records != frames * 160) {
        state.SkipWithError("frames were lost");
    }
    Report(state, frames);
}
BENCHMARK(BM_ReceiveOneBytePerCall);

// The console output as usual, keeping each benchmark's CPU seconds per iteration (one
// iteration is one frame); with repetitions, the median.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : ConsoleReporter(OO_None) {}

    // The console output comes first. Then the CPU seconds per frame are recorded per function
    // name.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) {
                continue;
            }
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                // Once a median has been recorded for a name, later single runs of that name no
                // longer replace it.
                if (medians_.count(name) == 0) {
                    cpuPerFrame_[name] =
                        run.cpu_accumulated_time / static_cast<double>(run.iterations);
                }
            } else if (run.aggregate_name == "median") {
                medians_.insert(name);
                // The adjusted time is in the run's unit, and dividing by the unit's multiplier
                // gives seconds. For example, 660 in nanoseconds / 1e9 = 6.6e-7 s.
                cpuPerFrame_[name] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }

    void PrintSummary() const {
        const auto whole = cpuPerFrame_.find("BM_ReceiveWholeFrame");
        const auto bytewise = cpuPerFrame_.find("BM_ReceiveOneBytePerCall");
        std::printf("\nStatus frames (167 bytes, 160-byte payload) per CPU-second, one core:\n");
        if (whole != cpuPerFrame_.end()) {
            // Frames a second are the reciprocal of the seconds per frame: 6.6e-7 s gives about
            // 1,515,000 frames/s and 660 ns.
            std::printf(
                "  whole frame per call  %12.0f frames/s  (%.0f ns a frame; target >= 1500000)\n",
                1.0 / whole->second, whole->second * 1e9);
        }
        if (bytewise != cpuPerFrame_.end()) {
            std::printf("  one byte per call     %12.0f frames/s  (%.0f ns a frame)\n",
                        1.0 / bytewise->second, bytewise->second * 1e9);
        }
        if (whole != cpuPerFrame_.end() && bytewise != cpuPerFrame_.end()) {
            std::printf("  one byte per call / whole frame, CPU time: %.2f  (target <= 1.3)\n",
                        bytewise->second / whole->second);
        }
    }

private:
    std::map<std::string, double> cpuPerFrame_;
    std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any option the library did not consume ends the program with status 1 before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // This runs after every benchmark has been reported, so both entries are present unless a run
    // failed or was filtered out.
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
