#pragma once

#include <cstdint>

namespace travo {

// What the receive path threw away, and why, for the diagnostics to show.
struct LinkCounters {
    std::uint64_t bytesReceived = 0;
    std::uint64_t noiseBytes = 0;  // bytes outside any frame, before a start marker
    std::uint64_t badMarker = 0;   // wrong end byte, or markers refused by the decoder
    std::uint64_t badLength = 0;   // length field too small, or beyond the frame
    std::uint64_t tooLong = 0;     // frame longer than the receive buffer or 256 payload bytes
    std::uint64_t crcMismatch = 0;
    std::uint64_t unknownCode = 0;       // well-formed frame whose code nobody handles
    std::uint64_t wrongReplyLength = 0;  // identification reply not of exactly 6 bytes
    std::uint64_t framesDispatched = 0;  // frames handed to a handler
    // Requests sent again while the same request was still waiting for its answer: the tracker
    // did not answer the earlier one.
    std::uint64_t unansweredRequests = 0;

    friend bool operator==(const LinkCounters&, const LinkCounters&) = default;
};

// What happened between two readings of the counters (`earlier` taken before `now`).
inline LinkCounters CountersSince(const LinkCounters& now, const LinkCounters& earlier) {
    LinkCounters d;
    d.bytesReceived = now.bytesReceived - earlier.bytesReceived;
    d.noiseBytes = now.noiseBytes - earlier.noiseBytes;
    d.badMarker = now.badMarker - earlier.badMarker;
    d.badLength = now.badLength - earlier.badLength;
    d.tooLong = now.tooLong - earlier.tooLong;
    d.crcMismatch = now.crcMismatch - earlier.crcMismatch;
    d.unknownCode = now.unknownCode - earlier.unknownCode;
    d.wrongReplyLength = now.wrongReplyLength - earlier.wrongReplyLength;
    d.framesDispatched = now.framesDispatched - earlier.framesDispatched;
    d.unansweredRequests = now.unansweredRequests - earlier.unansweredRequests;
    return d;
}

}  // namespace travo
