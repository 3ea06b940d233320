#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "emulator/AdapterHold.h"
#include "emulator/LinePacer.h"
#include "emulator/SimRandom.h"
#include "firmware/BootloaderProtocol.h"

namespace travo::emu {

struct OutputCounters {
    std::uint64_t bytesWritten = 0;
    std::uint64_t repliesQueued = 0;
    std::uint64_t repliesRefused = 0;  // no room left in the queue
    std::uint64_t bytesDiscarded = 0;  // the pty would not take them (nobody reading)
    std::uint64_t writeErrors = 0;
    std::uint64_t bytesLostToRate = 0;  // written while the tool's side was at another rate
};

// Replies on their way to the pty. Writes never block: what the pty does not take at once is
// thrown away and counted. In pieces mode each reply goes out in pieces of 1 to 8 bytes, a few
// milliseconds apart, the way a slow serial link hands them over. With a line rate the bytes go
// out no faster than a serial line of that speed carries them (pieces mode is then not used).
//
// The line rate: the line starts at the base rate (115200 bit/s) and changes where a rate
// change is queued, once every byte queued before it has been written. Pacing follows it: at
// the base rate the pace is the one SetLineRate gave, at any other rate that rate. Bytes due
// while the tool's side is not at the line's rate (farEndAgrees) are lost, as on a serial line
// whose two ends disagree.
//
// With an adapter latency the bytes that have crossed the line go through the USB-serial
// adapter's buffer (AdapterHold) on their way to the pty: in blocks of 62, or at the ticks of
// its latency timer. Rate changes, pacing and the bytes lost to a rate mismatch are all about
// the line and stay as they are; the adapter holds only bytes that have crossed.
class OutputQueue {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 16384;
    static constexpr int kMaxPiece = 8;
    static constexpr int kMinGapMs = 1;
    static constexpr int kMaxGapMs = 5;

    OutputQueue(bool pieces, std::uint64_t seed) : pieces_(pieces), random_(seed) {}

    // Paces the writes to a line of `baud` bits a second (10 bits a byte) while the base rate
    // is in force.
    void SetLineRate(std::uint32_t baud) {
        basePace_ = baud;
        pacer_.emplace(baud);
    }

    // Puts an adapter of `latencyMs` milliseconds (1 to 255) between the line and the pty, its
    // timer ticking from `start`; 0: none (the bytes go to the pty as they cross).
    void SetAdapterLatency(int latencyMs, Clock::time_point start);
    // When the adapter next sends what it holds; nothing when it holds nothing.
    std::optional<Clock::time_point> AdapterRelease() const {
        return hold_ ? hold_->NextRelease() : std::nullopt;
    }

    // The line changes to `baud` once everything queued so far has been written.
    void PushRateChange(std::uint32_t baud);
    // The line's rate now.
    std::uint32_t lineRate() const { return lineRate_; }
    // Whether the tool's side is at the given rate; unset: always.
    std::function<bool(std::uint32_t)> farEndAgrees;

    // False (and counted) when the reply does not fit in what is left of the queue.
    bool Push(const std::uint8_t* data, std::size_t count, Clock::time_point now);

    // Milliseconds until the next write is due: 0 when due now, -1 when nothing is waiting
    // (the adapter's next release included).
    int MillisecondsUntilDue(Clock::time_point now) const;
    // Paced: when the next byte is due or the adapter's next release, whichever comes first,
    // to the nanosecond (nothing when none is waiting).
    bool paced() const { return pacer_.has_value(); }
    std::optional<Clock::time_point> NextPacedWrite(Clock::time_point now) const;

    // Writes whatever is due to the non-blocking descriptor fd.
    void WriteDue(int fd, Clock::time_point now);

    // Drops what is queued and what the adapter holds; rate changes still waiting take effect
    // at once.
    void Clear();
    // Bytes not yet across the line.
    std::size_t pending() const { return pending_.size(); }
    // Bytes across the line that the adapter holds.
    std::size_t held() const { return hold_ ? hold_->held() : 0; }
    const OutputCounters& counters() const { return counters_; }

private:
    struct RateChange {
        std::size_t at = 0;  // bytes of pending_ before it
        std::uint32_t baud = 0;
    };

    // Writes what is due at `now`, without the adapter's timer; false when the rest had to be
    // thrown away.
    bool WriteLine(int fd, Clock::time_point now);
    bool WriteSome(int fd, std::size_t count, Clock::time_point now);
    // Writes the blocks the adapter has sent on; false when the rest had to be thrown away.
    bool WriteBlocks(int fd);
    // Milliseconds until the line has something due, as MillisecondsUntilDue without the adapter.
    int MillisecondsUntilLineDue(Clock::time_point now) const;
    // Takes `count` bytes off the front (written or lost).
    void Forget(std::size_t count);
    // Applies the rate changes that every byte before them has passed.
    void ApplyRateChanges(Clock::time_point now);
    // Bytes that may be written before the next rate change.
    std::size_t BeforeNextChange() const {
        return changes_.empty() ? pending_.size() : changes_.front().at;
    }

    bool pieces_;
    SimRandom random_;
    std::optional<LinePacer> pacer_;
    std::optional<std::uint32_t> basePace_;
    std::uint32_t lineRate_ = boot::kBaseLineRate;
    std::deque<RateChange> changes_;
    std::deque<std::uint8_t> pending_;
    Clock::time_point due_{};
    Clock::time_point lastPush_{};
    std::optional<AdapterHold> hold_;
    Clock::time_point writtenUntil_{};  // the adapter's timer has been followed up to here
    OutputCounters counters_;
};

}  // namespace travo::emu
