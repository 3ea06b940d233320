#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/Hex.h"
#include "support/PtyEnd.h"

namespace travo::test {

// The device's end of a pseudo-terminal for Qt tests: the tool opens the other end (path())
// with its serial port, which needs the event loop to move bytes, so every wait here runs it.
class PtyPeer : public PtyEnd {
public:
    using PtyEnd::PtyEnd;

    // Writes all of `bytes`, running the event loop while the line is full; false when it stays
    // full for `timeoutMs`.
    bool Write(std::string_view bytes, int timeoutMs = 5000);
    bool Write(const Bytes& bytes, int timeoutMs = 5000);

    // Collects what the tool wrote, running the event loop, until `done` holds for everything
    // received so far or the time runs out; returns everything received so far.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs);
    // Everything received after running the event loop for `ms`.
    std::string ReadFor(int ms);
    // Waits until `count` bytes have come (or the time runs out), then takes all received.
    std::string Read(std::size_t count, int timeoutMs = 5000);
    // The next line up to and including `terminator`; empty when none comes in time.
    std::string NextLine(int timeoutMs = 3000, char terminator = '\r');
};

}  // namespace travo::test
