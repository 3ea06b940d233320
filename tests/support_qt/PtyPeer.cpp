/*
 * Layers event-loop waits over PtyEnd's non-blocking calls. Each method retries WriteSome or Drain
 * inside WaitFor, which runs the Qt event loop so that the tool's serial port can move bytes
 * between tries.
 */
#include "support_qt/PtyPeer.h"

#include "support_qt/EventWait.h"

namespace travo::test {

bool PtyPeer::Write(std::string_view bytes, int timeoutMs) {
    return WaitFor(
        [&] {
            // bytes is captured by reference, so each try resumes after what the earlier tries
            // wrote.
            bytes.remove_prefix(WriteSome(bytes));
            return bytes.empty();
        },
        timeoutMs);
}

bool PtyPeer::Write(const Bytes& bytes, int timeoutMs) {
    return Write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 timeoutMs);
}

std::string PtyPeer::ReadUntil(const std::function<bool(const std::string&)>& done, int timeoutMs) {
    WaitFor(
        [&] {
            Drain();
            return done(received());
        },
        timeoutMs);
    // Whether or not done held in time, the bytes stay in received(); Read and NextLine take them
    // afterwards.
    return received();
}

std::string PtyPeer::ReadFor(int ms) {
    return ReadUntil([](const std::string&) { return false; }, ms);
}

std::string PtyPeer::Read(std::size_t count, int timeoutMs) {
    ReadUntil([count](const std::string& got) { return got.size() >= count; }, timeoutMs);
    // Takes everything received, which may be more than count bytes, or fewer after a timeout.
    return Take();
}

std::string PtyPeer::NextLine(int timeoutMs, char terminator) {
    ReadUntil(
        [terminator](const std::string& got) { return got.find(terminator) != std::string::npos; },
        timeoutMs);
    return TakeLine(terminator);
}

}  // namespace travo::test
