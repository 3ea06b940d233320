#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace travo {

// Frame: BF, length (payload + 5, big-endian), code, enciphered payload, CRC-16, FB.
inline constexpr std::uint8_t kFrameStart = 0xBF;
inline constexpr std::uint8_t kFrameEnd = 0xFB;
inline constexpr std::size_t kMaxPayload = 256;
inline constexpr std::size_t kFrameOverhead = 7;
inline constexpr std::size_t kMaxFrameLength = kMaxPayload + kFrameOverhead;  // 263
inline constexpr std::size_t kMaxFrameLineLength = 2 * kMaxFrameLength + 9;   // 535

struct OutgoingFrame {
    std::array<std::uint8_t, kMaxFrameLength> bytes{};
    std::uint16_t length = 0;
};

// Builds a frame ready to send. Refuses (false) a payload above 256 bytes, or a missing
// payload with a non-zero length.
bool BuildFrame(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code,
                OutgoingFrame& out);

// The text line that carries a frame to the tracker: "AT+BIN:" + upper-case hex + ":\r".
std::string FrameLineText(const std::uint8_t* frame, std::size_t length);

// BuildFrame followed by FrameLineText; empty when the frame is refused.
std::string BuildFrameLine(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code);

// Why a frame was refused.
enum class FrameFault : std::uint8_t {
    None,
    TooShort,   // 6 bytes or fewer
    BadMarker,  // start or end marker wrong
    BadLength,  // length field 4 or less, or beyond the frame
    TooLong,    // payload of 257 bytes or more
    CrcMismatch,
};

// What DecodeFrame found in one frame. The code is set only for a frame that passed every
// check; as the fault tells a refused frame apart, 0x00 and 0xFF are codes like any other.
struct DecodedFrame {
    FrameFault fault = FrameFault::TooShort;
    std::uint8_t code = 0;                  // 0 when the frame was refused
    std::span<const std::uint8_t> payload;  // deciphered, in the caller's buffer; empty if refused

    bool ok() const { return fault == FrameFault::None; }
};

// Checks and deciphers one complete frame of `total` bytes. The payload is deciphered into
// payloadOut, which is never written beyond its 256 bytes, and nothing is written there for a
// refused frame.
DecodedFrame DecodeFrame(const std::uint8_t* frame, std::uint16_t total,
                         std::span<std::uint8_t, kMaxPayload> payloadOut);

}  // namespace travo
