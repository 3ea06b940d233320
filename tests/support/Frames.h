#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/FrameCodec.h"
#include "support/Hex.h"

namespace travo::test {

// Frames and payloads as the tracker and the tool exchange them, built and read with the
// link's own codec (whose byte vectors are tested on their own).

// A raw frame as the tracker sends it.
Bytes TrackerFrame(std::uint8_t code, const Bytes& payload);

struct RawFrame {
    FrameFault fault = FrameFault::TooShort;  // None for a good frame
    std::uint8_t code = 0;                    // 0 for a refused frame
    Bytes payload;
};

// A raw frame (BF ... FB), checked and deciphered.
RawFrame DecodeRawFrame(const Bytes& frame);

// The frame carried by one "AT+BIN:<hex>:\r" line from the tool; nothing for another line.
std::optional<RawFrame> ParseFrameLine(const std::string& line);

// How often `line` occurs in `sent`, the bytes the tool wrote.
std::size_t CountOf(const std::string& sent, const std::string& line);

// A 94-byte APN record (identifier 4): the three 31-byte areas filled from the given Latin-1
// bytes, zero beyond. A text longer than its area throws std::invalid_argument.
Bytes ApnRecord(const std::string& apn, const std::string& user, const std::string& password);

}  // namespace travo::test
