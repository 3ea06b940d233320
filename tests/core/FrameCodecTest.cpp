#include "link/FrameCodec.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "link/ByteOrder.h"
#include "link/FrameCrc16.h"
#include "link/LinkCipher.h"

namespace travo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Build(const Bytes& payload, std::uint8_t code) {
    OutgoingFrame frame;
    EXPECT_TRUE(
        BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame));
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.length);
}

Bytes Counting(std::size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

struct Decoded {
    std::uint8_t code;
    std::uint16_t length;
    Bytes payload;
};

Decoded Decode(const Bytes& frame) {
    std::array<std::uint8_t, kMaxPayload> out{};
    std::uint16_t length = 0;
    const std::uint8_t code =
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), out.data(), length);
    return {code, length, Bytes(out.begin(), out.begin() + length)};
}

TEST(FrameCrc16, XmodemCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(FrameCrc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()),
              0x31C3);
}

TEST(FrameCrc16, PiecewiseEqualsWhole) {
    const Bytes data = Counting(300);
    const std::uint16_t whole = FrameCrc16(data.data(), data.size());
    for (std::size_t cut : {0u, 1u, 7u, 150u, 299u, 300u}) {
        const std::uint16_t head = FrameCrc16(data.data(), cut);
        EXPECT_EQ(FrameCrc16Update(head, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

TEST(LinkCipher, RefusesBadKeysAndEmptyInput) {
    LinkCipherState state;
    const std::uint8_t key[251] = {};
    EXPECT_FALSE(LinkCipherSetup(state, nullptr, 12, 0));
    EXPECT_FALSE(LinkCipherSetup(state, key, 0, 0));
    EXPECT_FALSE(LinkCipherSetup(state, key, 251, 0));
    EXPECT_TRUE(LinkCipherSetup(state, key, 250, 0));
    std::uint8_t byte = 0;
    EXPECT_EQ(LinkCipherApply(state, &byte, 0, &byte), 0u);
    EXPECT_EQ(LinkCipherApply(state, nullptr, 1, &byte), 0u);
    EXPECT_EQ(LinkCipherApply(state, &byte, 1, nullptr), 0u);
}

TEST(LinkCipher, KeystreamStartsAtTheOffset) {
    // Plain RC4 with a 0 offset is the well-known cipher: key "Key", plaintext "Plaintext"
    // gives BB F3 16 E8 D9 40 AF 0A D3.
    LinkCipherState state;
    const std::string key = "Key";
    const std::string plain = "Plaintext";
    ASSERT_TRUE(
        LinkCipherSetup(state, reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0));
    Bytes out(plain.size());
    ASSERT_EQ(LinkCipherApply(state, reinterpret_cast<const std::uint8_t*>(plain.data()),
                              plain.size(), out.data()),
              plain.size());
    EXPECT_EQ(out, (Bytes{0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));

    // Another offset gives another keystream from the same schedule.
    LinkCipherState shifted;
    LinkCipherSetup(shifted, reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0x6E);
    Bytes other(plain.size());
    LinkCipherApply(shifted, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                    other.data());
    EXPECT_NE(other, out);
}

TEST(LinkCipher, SameOperationDeciphers) {
    const Bytes plain = Counting(256);
    LinkCipherState a = LinkKeySchedule();
    Bytes cipher(plain.size());
    LinkCipherApply(a, plain.data(), plain.size(), cipher.data());
    EXPECT_NE(cipher, plain);
    LinkCipherState b = LinkKeySchedule();
    Bytes back(plain.size());
    LinkCipherApply(b, cipher.data(), cipher.size(), back.data());
    EXPECT_EQ(back, plain);
}

TEST(FrameBuild, IdentificationRequestVector) {
    // The identification request as the tracker documentation shows it.
    EXPECT_EQ(Build({}, 0x84), (Bytes{0xBF, 0x00, 0x05, 0x84, 0x0B, 0xC6, 0xFB}));
    EXPECT_EQ(BuildFrameLine(nullptr, 0, 0x84), "AT+BIN:BF0005840BC6FB:\r");
}

TEST(FrameBuild, LayoutAroundTheEncipheredPayload) {
    const Bytes payload = {0x02};
    const Bytes frame = Build(payload, 0x8D);
    ASSERT_EQ(frame.size(), 8u);
    EXPECT_EQ(frame[0], 0xBF);
    EXPECT_EQ(GetU16BE(&frame[1]), 6);
    EXPECT_EQ(frame[3], 0x8D);
    LinkCipherState state = LinkKeySchedule();
    std::uint8_t expected = 0;
    LinkCipherApply(state, payload.data(), 1, &expected);
    EXPECT_EQ(frame[4], expected);
    EXPECT_EQ(GetU16BE(&frame[5]), FrameCrc16(frame.data(), 5));
    EXPECT_EQ(frame[7], 0xFB);
}

TEST(FrameBuild, LengthLimits) {
    const Bytes payload = Counting(257);
    OutgoingFrame frame;
    ASSERT_TRUE(BuildFrame(payload.data(), 256, 0x8E, frame));
    EXPECT_EQ(frame.length, 263);
    const std::string line = FrameLineText(frame.bytes.data(), frame.length);
    EXPECT_EQ(line.size(), 535u);
    EXPECT_EQ(line.size(), kMaxFrameLineLength);
    EXPECT_EQ(line.substr(0, 7), "AT+BIN:");
    EXPECT_EQ(line.substr(line.size() - 4), "FB:\r");

    EXPECT_FALSE(BuildFrame(payload.data(), 257, 0x8E, frame));
    EXPECT_EQ(BuildFrameLine(payload.data(), 257, 0x8E), "");
    EXPECT_FALSE(BuildFrame(nullptr, 1, 0x8E, frame));
}

TEST(FrameDecode, RoundTripGivesThePayloadBack) {
    for (std::size_t n : {1u, 6u, 160u, 256u}) {
        const Bytes payload = Counting(n);
        const Decoded d = Decode(Build(payload, 0x07));
        EXPECT_EQ(d.code, 0x07) << n;
        EXPECT_EQ(d.payload, payload) << n;
    }
}

TEST(FrameDecode, NoPayloadLeavesTheLengthAlone) {
    const Bytes frame = Build({}, 0x06);
    std::array<std::uint8_t, kMaxPayload> out{};
    std::uint16_t length = 0;
    EXPECT_EQ(DecodeFrame(frame.data(), 7, out.data(), length), 0x06);
    EXPECT_EQ(length, 0);
}

TEST(FrameDecode, SingleByteChanges) {
    const Bytes good = Build(Counting(6), 0x03);  // 13 bytes
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"start marker", 0, kDecodeMalformed},         {"code", 3, kDecodeCrcMismatch},
        {"first payload byte", 4, kDecodeCrcMismatch}, {"last payload byte", 9, kDecodeCrcMismatch},
        {"CRC high", 10, kDecodeCrcMismatch},          {"CRC low", 11, kDecodeCrcMismatch},
        {"end marker", 12, kDecodeMalformed},
    };
    for (const Case& c : cases) {
        Bytes frame = good;
        frame[c.offset] ^= 0x01;
        EXPECT_EQ(Decode(frame).code, c.expected) << c.what;
    }
}

TEST(FrameDecode, RefusesBadLengthsInOrder) {
    struct Case {
        const char* what;
        Bytes frame;
        std::uint8_t expected;
        FrameFault fault;
    };
    Bytes big(264, 0);  // room for a 257-byte payload claim
    big[0] = 0xBF;
    PutU16BE(&big[1], 262);
    big.back() = 0xFB;
    const Case cases[] = {
        {"six bytes", {0xBF, 0x00, 0x05, 0x84, 0x0B, 0xFB}, kDecodeMalformed, FrameFault::TooShort},
        {"length 4",
         {0xBF, 0x00, 0x04, 0x84, 0x0B, 0xC6, 0xFB},
         kDecodeMalformed,
         FrameFault::BadLength},
        {"length 0",
         {0xBF, 0x00, 0x00, 0x84, 0x0B, 0xC6, 0xFB},
         kDecodeMalformed,
         FrameFault::BadLength},
        {"length beyond frame",
         {0xBF, 0x00, 0x08, 0x84, 0x0B, 0xC6, 0xFB},
         kDecodeMalformed,
         FrameFault::BadLength},
        {"payload 257", big, kDecodeMalformed, FrameFault::TooLong},
        {"markers before length",
         {0x00, 0x00, 0x00, 0x84, 0x0B, 0xC6, 0xFB},
         kDecodeMalformed,
         FrameFault::BadMarker},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, kMaxPayload> out{};
        std::uint16_t length = 0;
        const DecodeResult r = DecodeFrameDetailed(
            c.frame.data(), static_cast<std::uint16_t>(c.frame.size()), out.data(), length);
        EXPECT_EQ(r.code, c.expected) << c.what;
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(length, 0) << c.what;
    }
}

TEST(FrameDecode, NeverWritesPastThePayloadBuffer) {
    const Bytes frame = Build(Counting(256), 0x02);
    std::array<std::uint8_t, kMaxPayload + 16> out;
    out.fill(0xA5);
    std::uint16_t length = 0;
    EXPECT_EQ(
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), out.data(), length),
        0x02);
    EXPECT_EQ(length, 256);
    for (std::size_t k = kMaxPayload; k < out.size(); ++k) {
        EXPECT_EQ(out[k], 0xA5) << k;
    }
}

}  // namespace
}  // namespace travo
