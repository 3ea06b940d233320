#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/LinkCounters.h"

namespace travo {

// Receives each complete frame the assembler finds.
class FrameSink {
public:
    virtual void OnFrame(const std::uint8_t* frame, std::uint16_t total) = 0;

protected:
    ~FrameSink() = default;
};

// Finds frames in the raw byte stream from the tracker, one byte at a time, in a fixed buffer.
// It is never reset from outside: a frame cut off by closing the port is continued by the
// bytes of the next open.
class FrameAssembler {
public:
    enum class State : std::uint8_t { WaitStart, LengthHigh, LengthLow, Body, WaitEnd };
    static constexpr std::size_t kBufferSize = 512;

    // Feeds bytes in order; each complete frame goes to the sink before the next byte is
    // looked at. If the sink throws, the assembler stays in WaitEnd and the rest is not fed.
    // Noise and frame bodies are taken a run at a time; frames and counters come out exactly
    // as if each byte were pushed on its own.
    void Feed(const std::uint8_t* data, std::size_t count, FrameSink& sink) {
        if (count == 1) {
            Push(*data, sink);  // delivered byte by byte: there is no run to take
        } else {
            FeedRuns(data, count, sink);
        }
    }

    // One byte through the state machine.
    void Push(std::uint8_t byte, FrameSink& sink) {
        // Most bytes fall inside a frame's body, short of its end and of the buffer's: they
        // are only stored. Inline, so byte-by-byte delivery costs little more than a store.
        if (state_ == State::Body && remaining_ > 1 && index_ < kBufferSize - 1) {
            ++counters_.bytesReceived;
            --remaining_;
            Store(byte);
            return;
        }
        Step(byte, sink);
    }

    State state() const { return state_; }
    std::uint16_t index() const { return index_; }
    const LinkCounters& counters() const { return counters_; }
    LinkCounters& counters() { return counters_; }

private:
    void Store(std::uint8_t byte) { buffer_[index_++] = byte; }
    void FeedRuns(const std::uint8_t* data, std::size_t count, FrameSink& sink);
    void Step(std::uint8_t byte, FrameSink& sink);
    const std::uint8_t* SkipNoise(const std::uint8_t* at, const std::uint8_t* end);
    const std::uint8_t* StoreBody(const std::uint8_t* at, const std::uint8_t* end);

    std::array<std::uint8_t, kBufferSize> buffer_{};
    State state_ = State::WaitStart;
    std::uint16_t index_ = 0;
    std::uint16_t remaining_ = 0;
    LinkCounters counters_;
};

}  // namespace travo
