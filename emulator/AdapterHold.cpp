/*
 * Turns bytes arriving from the line into blocks that wait for the caller. Gather fills held_,
 * sends out a block as soon as it reaches 62 bytes, and sets releaseAt_ from the first byte of
 * each new block. Tick or a later Gather sends out a partly filled block once its tick has passed.
 * Sent-out blocks queue in blocks_ until the caller pops them. With latency 0 each Gather call
 * becomes one block straight away.
 */
#include "emulator/AdapterHold.h"

#include <algorithm>
#include <utility>

namespace travo::emu {

void AdapterHold::Gather(const std::uint8_t* data, std::size_t count, Clock::time_point when) {
    if (count == 0) {
        return;
    }
    // Latency 0 returns here, so TickAtOrAfter, which divides by latency_, only runs with a
    // nonzero latency.
    if (latency_.count() == 0) {
        blocks_.emplace_back(data, data + count);
        return;
    }
    // The comparison is strict, so bytes arriving exactly at releaseAt_ still join the held block
    // and go out with that tick.
    if (!held_.empty() && releaseAt_ < when) {
        // Their tick came before these bytes did.
        Release();
    }
    while (count > 0) {
        if (held_.empty()) {
            // Only the first byte of a block sets the deadline. For example, with start 0 and
            // latency 16 ms, bytes arriving at 20 ms wait for the tick at 32 ms.
            releaseAt_ = TickAtOrAfter(when);
        }
        const std::size_t n = std::min(count, kBlockBytes - held_.size());
        held_.insert(held_.end(), data, data + n);
        data += n;
        count -= n;
        if (held_.size() == kBlockBytes) {
            Release();
        }
    }
}

void AdapterHold::Tick(Clock::time_point now) {
    if (!held_.empty() && releaseAt_ <= now) {
        Release();
    }
}

std::optional<AdapterHold::Clock::time_point> AdapterHold::NextRelease() const {
    if (held_.empty()) {
        return std::nullopt;
    }
    return releaseAt_;
}

AdapterHold::Clock::time_point AdapterHold::TickAfter(Clock::time_point t) const {
    if (latency_.count() == 0) {
        return Clock::time_point::max();
    }
    if (t < start_) {
        return start_;
    }
    // The result is strictly after t: with latency 16, t = 32 gives (2 + 1) × 16 = 48.
    return start_ + ((t - start_) / latency_ + 1) * latency_;
}

AdapterHold::Clock::time_point AdapterHold::TickAtOrAfter(Clock::time_point t) const {
    if (t <= start_) {
        return start_;
    }
    const auto ticks = (t - start_) / latency_;
    const Clock::time_point tick = start_ + ticks * latency_;
    // A time exactly on a tick keeps that tick; 20 rounds up to 32.
    return tick == t ? tick : tick + latency_;
}

void AdapterHold::Release() {
    blocks_.push_back(std::move(held_));
    // A moved-from vector's contents are unspecified, so it is cleared before being reused; the
    // reserve restores capacity for a full block.
    held_.clear();
    held_.reserve(kBlockBytes);
}

std::size_t AdapterHold::Clear() {
    std::size_t dropped = held_.size();
    for (const auto& block : blocks_) {
        dropped += block.size();
    }
    held_.clear();
    blocks_.clear();
    return dropped;
}

}  // namespace travo::emu
