// Receive path throughput: assembler + DecodeFrame + dispatch of a 167-byte status frame.
// At 115200 bit/s (10 bits a byte) the line carries at most 11520 / 167 = 69 such frames a
// second; the counters report frames per second and the multiple of that line rate.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "link/FrameAssembler.h"
#include "link/FrameCodec.h"
#include "link/FrameDispatcher.h"

namespace {

constexpr double kLineRateFrames = 115200.0 / 10.0 / 167.0;

struct CountingHandler : travo::StatusReplyHandler {
    std::uint64_t records = 0;
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override {
        records += length;
        benchmark::DoNotOptimize(payload);
    }
};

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
        assembler.Feed(frame.data(), frame.size(), dispatcher);
        ++frames;
    }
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

}  // namespace

BENCHMARK_MAIN();
