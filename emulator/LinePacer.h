#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace travo::emu {

// The time a serial line takes to carry bytes: each byte is 10 bits on the wire (a start bit,
// 8 data bits, a stop bit), so a line of `baud` bits a second carries baud / 10 bytes a second.
// Bytes handed to the pacer cross the line one after the other, starting when they are handed
// over or when the line has finished the bytes before them, whichever is later; Take tells how
// many have arrived at the far end by a given moment. Used both ways on a pseudo-terminal, which
// otherwise moves any amount of bytes at once.
class LinePacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint32_t kMinBaud = 50;
    static constexpr std::uint32_t kMaxBaud = 4000000;
    static constexpr int kBitsPerByte = 10;

    explicit LinePacer(std::uint32_t baud) : baud_(baud) {}

    // `count` more bytes start across the line at `now` (or when the line is free).
    void Hand(std::size_t count, Clock::time_point now);

    // Bytes that have arrived by `now` and were not taken before; they count as taken.
    std::size_t Take(Clock::time_point now);

    // Milliseconds until the next byte arrives (rounded up), -1 when none is on its way.
    int MillisecondsUntilNext(Clock::time_point now) const;
    // When the next byte arrives, to the nanosecond; nothing when none is on its way. At
    // 921600 bit/s a byte takes 11 microseconds: waits rounded to milliseconds would slow
    // every exchange down by up to a millisecond each way.
    std::optional<Clock::time_point> NextArrival() const;

    // Bytes handed over and not yet taken.
    std::size_t inFlight() const { return static_cast<std::size_t>(handed_ - taken_); }

    // Forgets the bytes on their way: the line is free at once.
    void Drop() { handed_ = taken_; }

    std::uint32_t baud() const { return baud_; }

private:
    // When the first `bytes` bytes after the anchor have arrived, rounded up to a nanosecond.
    Clock::time_point ArrivalOf(std::uint64_t bytes) const;

    std::uint32_t baud_;
    Clock::time_point anchor_{};  // start of the current stretch of back-to-back bytes
    std::uint64_t handed_ = 0;    // bytes handed over since the anchor
    std::uint64_t taken_ = 0;     // of them, arrived and taken
};

}  // namespace travo::emu
