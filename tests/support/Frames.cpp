/*
 * Builds and unpacks tracker frames with the link's BuildFrame and DecodeFrame, pulls frames out
 * of the tool's "AT+BIN:" lines, counts lines in captured output and lays out APN records.
 */
#include "support/Frames.h"

#include <array>
#include <stdexcept>

#include "link/FrameCodec.h"

namespace travo::test {

Bytes TrackerFrame(std::uint8_t code, const Bytes& payload) {
    OutgoingFrame frame;
    // A BuildFrame failure becomes an exception, so a test never goes on with a half-built frame.
    if (!BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame)) {
        throw std::invalid_argument("payload too long for a frame");
    }
    // Only the first frame.length bytes of the buffer belong to the frame.
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.length);
}

RawFrame DecodeRawFrame(const Bytes& frame) {
    std::array<std::uint8_t, kMaxPayload> payload{};
    const DecodedFrame result =
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), payload);
    return {result.fault, result.code, Bytes(result.payload.begin(), result.payload.end())};
}

std::optional<RawFrame> ParseFrameLine(const std::string& line) {
    const std::string prefix = "AT+BIN:";
    // The length check keeps the hex substring non-negative: "AT+BIN::\r" passes an empty hex
    // string, and "AT+BIN:BF00:\r" passes "BF00".
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 2 ||
        line.compare(line.size() - 2, 2, ":\r") != 0) {
        return std::nullopt;
    }
    return DecodeRawFrame(ParseHex(line.substr(prefix.size(), line.size() - prefix.size() - 2)));
}

std::size_t CountOf(const std::string& sent, const std::string& line) {
    std::size_t n = 0;
    // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (auto at = sent.find(line); at != std::string::npos; at = sent.find(line, at + 1)) {
        ++n;
    }
    return n;
}

Bytes ApnRecord(const std::string& apn, const std::string& user, const std::string& password) {
    constexpr std::size_t kArea = 31;
    // 1 + 3 * 31 = 94: the identifier byte, then three zero-filled areas, so shorter texts end in
    // zeros.
    Bytes record(1 + 3 * kArea, 0);
    record[0] = 4;
    std::size_t at = 1;
    // The texts start at offsets 1, 32 and 63.
    for (const std::string* text : {&apn, &user, &password}) {
        if (text->size() > kArea) {
            throw std::invalid_argument("APN record text longer than 31 bytes: " + *text);
        }
        std::copy(text->begin(), text->end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += kArea;
    }
    return record;
}

}  // namespace travo::test
