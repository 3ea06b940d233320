#include "emulator/LinePacer.h"

#include <algorithm>

namespace travo::emu {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

}  // namespace

void LinePacer::Hand(std::size_t count, Clock::time_point now) {
    if (handed_ == taken_ && ArrivalOf(handed_) <= now) {
        // The line has been idle: this stretch starts now.
        anchor_ = now;
        handed_ = 0;
        taken_ = 0;
    }
    handed_ += count;
}

std::size_t LinePacer::Take(Clock::time_point now) {
    if (handed_ == taken_ || now <= anchor_) {
        return 0;
    }
    const auto elapsed =
        static_cast<std::uint64_t>(std::chrono::nanoseconds(now - anchor_).count());
    std::uint64_t arrived = handed_;
    // Past the last byte's arrival the answer is known without the product, which could overflow.
    if (now < ArrivalOf(handed_)) {
        arrived = elapsed * baud_ / (kNanosPerSecond * kBitsPerByte);
    }
    arrived = std::min(arrived, handed_);
    const std::uint64_t fresh = arrived > taken_ ? arrived - taken_ : 0;
    taken_ += fresh;
    // A long busy stretch moves its anchor on by whole 10-second steps (exactly `baud` bytes),
    // which keeps the numbers small and the timing exact.
    while (taken_ >= baud_) {
        anchor_ += std::chrono::seconds(kBitsPerByte);
        taken_ -= baud_;
        handed_ -= baud_;
    }
    return static_cast<std::size_t>(fresh);
}

int LinePacer::MillisecondsUntilNext(Clock::time_point now) const {
    if (handed_ == taken_) {
        return -1;
    }
    const Clock::time_point next = ArrivalOf(taken_ + 1);
    if (next <= now) {
        return 0;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, 1000));
}

std::optional<LinePacer::Clock::time_point> LinePacer::NextArrival() const {
    if (handed_ == taken_) {
        return std::nullopt;
    }
    return ArrivalOf(taken_ + 1);
}

LinePacer::Clock::time_point LinePacer::ArrivalOf(std::uint64_t bytes) const {
    const std::uint64_t bits = bytes * kBitsPerByte;
    const std::uint64_t nanos = (bits * kNanosPerSecond + baud_ - 1) / baud_;
    return anchor_ + std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanos));
}

}  // namespace travo::emu
