#include "link/FrameAssembler.h"

#include <algorithm>
#include <cstring>

#include "link/FrameCodec.h"

namespace travo {

void FrameAssembler::FeedRuns(const std::uint8_t* data, std::size_t count, FrameSink& sink) {
    const std::uint8_t* at = data;
    const std::uint8_t* const end = data + count;
    while (at != end) {
        switch (state_) {
            case State::WaitStart:
                at = SkipNoise(at, end);
                break;
            case State::Body:
                at = StoreBody(at, end);
                break;
            default:
                Step(*at++, sink);
                break;
        }
    }
}

// The runs below do what Step does to each byte of the run, with one counter update per run.

const std::uint8_t* FrameAssembler::SkipNoise(const std::uint8_t* at, const std::uint8_t* end) {
    const auto* start = static_cast<const std::uint8_t*>(
        std::memchr(at, kFrameStart, static_cast<std::size_t>(end - at)));
    const std::uint8_t* const noiseEnd = start != nullptr ? start : end;
    const auto noise = static_cast<std::uint64_t>(noiseEnd - at);
    counters_.bytesReceived += noise;
    counters_.noiseBytes += noise;
    if (start == nullptr) {
        return end;
    }
    ++counters_.bytesReceived;
    buffer_[0] = kFrameStart;
    index_ = 1;
    remaining_ = 0;
    state_ = State::LengthHigh;
    return start + 1;
}

const std::uint8_t* FrameAssembler::StoreBody(const std::uint8_t* at, const std::uint8_t* end) {
    // In Body, remaining is at least 1 and the index below the buffer size, so the run is
    // never empty. It stops where Step would leave Body: at the last expected byte or when
    // the buffer is full, whichever comes first (a full buffer wins).
    const std::size_t run = std::min({static_cast<std::size_t>(remaining_),
                                      static_cast<std::size_t>(end - at), kBufferSize - index_});
    std::memcpy(&buffer_[index_], at, run);
    index_ = static_cast<std::uint16_t>(index_ + run);
    remaining_ = static_cast<std::uint16_t>(remaining_ - run);
    counters_.bytesReceived += run;
    if (index_ >= kBufferSize) {
        ++counters_.tooLong;
        state_ = State::WaitStart;
    } else if (remaining_ == 0) {
        state_ = State::WaitEnd;
    }
    return at + run;
}

// The state machine, byte by byte.
void FrameAssembler::Step(std::uint8_t byte, FrameSink& sink) {
    ++counters_.bytesReceived;
    switch (state_) {
        case State::WaitStart:
            if (byte == kFrameStart) {
                index_ = 0;
                remaining_ = 0;
                Store(byte);
                state_ = State::LengthHigh;
            } else {
                ++counters_.noiseBytes;
            }
            break;
        case State::LengthHigh:
            remaining_ = static_cast<std::uint16_t>(byte << 8);
            Store(byte);
            state_ = State::LengthLow;
            break;
        case State::LengthLow:
            remaining_ = static_cast<std::uint16_t>(remaining_ | byte);
            Store(byte);
            if (remaining_ <= 2) {
                ++counters_.badLength;
                state_ = State::WaitStart;
            } else {
                remaining_ = static_cast<std::uint16_t>(remaining_ - 2);
                state_ = State::Body;
            }
            break;
        case State::Body:
            if (remaining_ > 0) {
                --remaining_;
                Store(byte);
            }
            if (index_ >= kBufferSize) {
                ++counters_.tooLong;
                state_ = State::WaitStart;
            } else if (remaining_ == 0) {
                state_ = State::WaitEnd;
            }
            break;
        case State::WaitEnd:
            // The index can only be full here if a sink threw on the previous frame; the byte
            // then has no place and the frame is over.
            if (byte == kFrameEnd && index_ < kBufferSize) {
                Store(byte);
                sink.OnFrame(buffer_.data(), index_);
            } else {
                ++counters_.badMarker;
            }
            state_ = State::WaitStart;
            break;
    }
}

}  // namespace travo
