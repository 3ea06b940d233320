#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "emulator/LinePacer.h"
#include "emulator/SimRandom.h"

namespace travo::emu {

struct OutputCounters {
    std::uint64_t bytesWritten = 0;
    std::uint64_t repliesQueued = 0;
    std::uint64_t repliesRefused = 0;  // no room left in the queue
    std::uint64_t bytesDiscarded = 0;  // the pty would not take them (nobody reading)
    std::uint64_t writeErrors = 0;
};

// Replies on their way to the pty. Writes never block: what the pty does not take at once is
// thrown away and counted. In pieces mode each reply goes out in pieces of 1 to 8 bytes, a few
// milliseconds apart, the way a slow serial link hands them over. With a line rate the bytes go
// out no faster than a serial line of that speed carries them (pieces mode is then not used).
class OutputQueue {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 16384;
    static constexpr int kMaxPiece = 8;
    static constexpr int kMinGapMs = 1;
    static constexpr int kMaxGapMs = 5;

    OutputQueue(bool pieces, std::uint64_t seed) : pieces_(pieces), random_(seed) {}

    // Paces the writes to a line of `baud` bits a second (10 bits a byte).
    void SetLineRate(std::uint32_t baud) { pacer_.emplace(baud); }

    // False (and counted) when the reply does not fit in what is left of the queue.
    bool Push(const std::uint8_t* data, std::size_t count, Clock::time_point now);

    // Milliseconds until the next write is due: 0 when due now, -1 when nothing is waiting.
    int MillisecondsUntilDue(Clock::time_point now) const;

    // Writes whatever is due to the non-blocking descriptor fd.
    void WriteDue(int fd, Clock::time_point now);

    void Clear();
    std::size_t pending() const { return pending_.size(); }
    const OutputCounters& counters() const { return counters_; }

private:
    bool WriteSome(int fd, std::size_t count);

    bool pieces_;
    SimRandom random_;
    std::optional<LinePacer> pacer_;
    std::deque<std::uint8_t> pending_;
    Clock::time_point due_{};
    OutputCounters counters_;
};

}  // namespace travo::emu
