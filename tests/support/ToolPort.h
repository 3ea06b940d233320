#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Wait.h"

namespace travo::test {

// The tool's side of a pseudo-terminal whose master another program (the emulator) holds:
// the device opened and set up the way a serial port is, read without an event loop.
class ToolPort {
public:
    explicit ToolPort(const std::string& device);
    ToolPort(const ToolPort&) = delete;
    ToolPort& operator=(const ToolPort&) = delete;
    ~ToolPort();

    bool ok() const { return fd_ >= 0; }
    // Sets the line rate of the tool's side (a standard rate); false when refused.
    bool SetSpeed(std::uint32_t baud);
    // Writes all of text, waiting while the pty is full; false when it stays full too long.
    bool Write(std::string_view text, Millis deadline = Millis(5000));

    // Reads one raw frame (BF, length, ... FB) by its length field. Empty when it does not
    // come complete within the deadline.
    std::vector<std::uint8_t> ReadFrame(Millis deadline);

    // Bytes that arrive within the deadline (the deadline always runs out).
    std::vector<std::uint8_t> ReadAll(Millis deadline);

    // True once a read reports the other side gone (end of file or EIO) within the deadline.
    bool WaitHangup(Millis deadline);

private:
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace travo::test
