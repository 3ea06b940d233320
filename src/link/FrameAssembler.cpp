#include "link/FrameAssembler.h"

#include "link/FrameCodec.h"

namespace travo {

void FrameAssembler::Feed(const std::uint8_t* data, std::size_t count, FrameSink& sink) {
    for (std::size_t k = 0; k < count; ++k) {
        Push(data[k], sink);
    }
}

void FrameAssembler::Push(std::uint8_t byte, FrameSink& sink) {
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
