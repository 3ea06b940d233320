#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace travo {

// Frame: BF, length (payload + 5, big-endian), code, enciphered payload, CRC-16, FB.
inline constexpr std::uint8_t kFrameStart = 0xBF;
inline constexpr std::uint8_t kFrameEnd = 0xFB;
inline constexpr std::size_t kMaxPayload = 256;
inline constexpr std::size_t kFrameOverhead = 7;
inline constexpr std::size_t kMaxFrameLength = kMaxPayload + kFrameOverhead;  // 263
inline constexpr std::size_t kMaxFrameLineLength = 2 * kMaxFrameLength + 9;   // 535

// Result codes of DecodeFrame besides the frame's own code.
inline constexpr std::uint8_t kDecodeMalformed = 0x00;
inline constexpr std::uint8_t kDecodeCrcMismatch = 0xFF;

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

// Why a frame was refused; DecodeFrame folds these into 0 and 0xFF.
enum class FrameFault : std::uint8_t {
    None,
    TooShort,   // 6 bytes or fewer
    BadMarker,  // start or end marker wrong
    BadLength,  // length field 4 or less, or beyond the frame
    TooLong,    // payload of 257 bytes or more
    CrcMismatch,
};

struct DecodeResult {
    std::uint8_t code = kDecodeMalformed;
    FrameFault fault = FrameFault::TooShort;
};

// Checks and deciphers one complete frame. payloadOut must hold 256 bytes; payloadLength is
// written only for a frame that carries a payload, so the caller presets it to 0.
// Returns the frame's code, 0 for a malformed frame, 0xFF for a CRC mismatch.
std::uint8_t DecodeFrame(const std::uint8_t* frame, std::uint16_t total, std::uint8_t* payloadOut,
                         std::uint16_t& payloadLength);

// DecodeFrame that also says why a frame was refused.
DecodeResult DecodeFrameDetailed(const std::uint8_t* frame, std::uint16_t total,
                                 std::uint8_t* payloadOut, std::uint16_t& payloadLength);

}  // namespace travo
