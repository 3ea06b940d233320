/*
 * Builds outgoing frames and checks incoming ones. A frame is a start marker, a big-endian length,
 * a code byte, the payload passed through the link keystream, a CRC16 over everything before it
 * and an end marker. BuildFrame writes one, and FrameLineText wraps its bytes as an "AT+BIN:" hex
 * line. DecodeFrame validates a frame and recovers its payload.
 */
#include "link/FrameCodec.h"

#include "link/ByteOrder.h"
#include "link/FrameCrc16.h"
#include "link/LinkCipher.h"

namespace travo {

bool BuildFrame(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code,
                OutgoingFrame& out) {
    if (length > kMaxPayload) {
        return false;
    }
    auto& b = out.bytes;
    b[0] = kFrameStart;
    // For example, a 10-byte payload declares 15, while the whole frame is 17 bytes long.
    PutU16BE(&b[1], static_cast<std::uint16_t>(length + 5));
    b[3] = code;
    // An empty payload skips the keystream, while a zero return from it refuses the frame.
    if (length > 0 && LinkKeystreamApply(payload, length, &b[4]) == 0) {
        return false;
    }
    const std::size_t crcAt = 4u + length;
    // The CRC covers the start marker, length, code and the already-transformed payload.
    PutU16BE(&b[crcAt], FrameCrc16(b.data(), crcAt));
    b[crcAt + 2] = kFrameEnd;
    out.length = static_cast<std::uint16_t>(crcAt + 3);
    return true;
}

std::string FrameLineText(const std::uint8_t* frame, std::size_t length) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    // The reserve is exact: two hex digits per byte, plus the 7-character prefix and the
    // 2-character suffix.
    line.reserve(2 * length + 9);
    line += "AT+BIN:";
    for (std::size_t k = 0; k < length; ++k) {
        line += kHex[frame[k] >> 4];
        line += kHex[frame[k] & 0x0F];
    }
    line += ":\r";
    return line;
}

std::string BuildFrameLine(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code) {
    OutgoingFrame frame;
    if (!BuildFrame(payload, length, code, frame)) {
        // An empty line means the payload was too long or the keystream failed.
        return {};
    }
    return FrameLineText(frame.bytes.data(), frame.length);
}

namespace {

DecodedFrame Refused(FrameFault fault) {
    return {fault, 0, {}};
}

}  // namespace

DecodedFrame DecodeFrame(const std::uint8_t* frame, std::uint16_t total,
                         std::span<std::uint8_t, kMaxPayload> payloadOut) {
    // The smallest frame, with an empty payload, is 7 bytes.
    if (frame == nullptr || total <= 6) {
        return Refused(FrameFault::TooShort);
    }
    if (frame[0] != kFrameStart || frame[total - 1] != kFrameEnd) {
        return Refused(FrameFault::BadMarker);
    }
    const std::uint16_t declared = GetU16BE(&frame[1]);
    // A frame longer than it declares passes this check. The CRC and end marker are found from
    // total, not from the declared length.
    if (declared <= 4 || total < declared) {
        return Refused(FrameFault::BadLength);
    }
    const std::size_t n = declared - 5u;
    if (n > kMaxPayload) {
        return Refused(FrameFault::TooLong);
    }
    // The CRC is checked on the received bytes before the payload is transformed back.
    if (FrameCrc16(frame, total - 3u) != GetU16BE(&frame[total - 3])) {
        return Refused(FrameFault::CrcMismatch);
    }
    if (n > 0) {
        LinkKeystreamApply(&frame[4], n, payloadOut.data());
    }
    // The payload is returned as the first n bytes of the caller's buffer.
    return {FrameFault::None, frame[3], payloadOut.first(n)};
}

}  // namespace travo
