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
    void Feed(const std::uint8_t* data, std::size_t count, FrameSink& sink);
    void Push(std::uint8_t byte, FrameSink& sink);

    State state() const { return state_; }
    std::uint16_t index() const { return index_; }
    const LinkCounters& counters() const { return counters_; }
    LinkCounters& counters() { return counters_; }

private:
    void Store(std::uint8_t byte) { buffer_[index_++] = byte; }

    std::array<std::uint8_t, kBufferSize> buffer_{};
    State state_ = State::WaitStart;
    std::uint16_t index_ = 0;
    std::uint16_t remaining_ = 0;
    LinkCounters counters_;
};

}  // namespace travo
