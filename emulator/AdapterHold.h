#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace travo::emu {

// The USB-serial adapter's buffer between the line and the pty, as in an FTDI chip: the bytes
// that have crossed the serial line gather in the chip; whenever 62 have gathered they go on
// at once as one block (a full USB packet); otherwise the chip's latency timer, which ticks
// every `latency` milliseconds from `start` whether or not anything is held, sends whatever
// has gathered at its next tick. Bytes gathered at a tick go with that tick. A latency of 0
// is no adapter at all: every byte goes on as it arrives.
//
// The blocks that went on wait here (FrontBlock, PopBlock) until the caller has written them
// to the pty.
class AdapterHold {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBlockBytes = 62;
    static constexpr int kMaxLatencyMs = 255;  // the chip's own setting is a byte

    AdapterHold(int latencyMs, Clock::time_point start)
        : latency_(std::chrono::milliseconds(latencyMs)), start_(start) {}

    // `count` bytes have crossed the line at `when`. What the chip held since before a tick
    // that has come by then goes on first.
    void Gather(const std::uint8_t* data, std::size_t count, Clock::time_point when);
    // The timer at `now`: what has waited for a tick that has come goes on.
    void Tick(Clock::time_point now);

    // When what the chip holds goes on unless 62 have gathered first; nothing while it holds
    // nothing (the timer then needs no watching).
    std::optional<Clock::time_point> NextRelease() const;
    // The first tick after `t`; far in the future without a timer (latency 0).
    Clock::time_point TickAfter(Clock::time_point t) const;

    // Bytes in the chip, not yet gone on.
    std::size_t held() const { return held_.size(); }
    // Gone on, oldest first, each one write to the pty.
    bool HasBlock() const { return !blocks_.empty(); }
    const std::vector<std::uint8_t>& FrontBlock() const { return blocks_.front(); }
    void PopBlock() { blocks_.pop_front(); }

    // Forgets the bytes held and the blocks not yet taken; returns how many bytes that was.
    std::size_t Clear();

    int latencyMs() const { return static_cast<int>(latency_.count()); }

private:
    // The first tick at or after `t`.
    Clock::time_point TickAtOrAfter(Clock::time_point t) const;
    // What is held goes on as one block.
    void Release();

    std::chrono::milliseconds latency_;
    Clock::time_point start_;
    std::vector<std::uint8_t> held_;
    Clock::time_point releaseAt_{};  // the tick the bytes held wait for
    std::deque<std::vector<std::uint8_t>> blocks_;
};

}  // namespace travo::emu
