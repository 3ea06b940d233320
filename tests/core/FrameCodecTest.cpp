/*
 * Checks the link frame layer from its parts up: the CRC-16 against a standard check value and a
 * bit-by-bit reference, then the link cipher's setup limits and keystream, then building frames
 * and decoding them back. A frame is a start marker, a big-endian length, a code, the enciphered
 * payload, a CRC and an end marker. The local helpers Build and Decode wrap BuildFrame and
 * DecodeFrame so that cases compare plain byte vectors. FreshLinkSchedule gives the cipher state a
 * frame starts from, so a test can predict enciphered bytes without the frame code.
 */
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

// Returns only the used part of the frame buffer, its first frame.length bytes. The payload length
// is narrowed to 16 bits, and the callers keep it at or below 257.
Bytes Build(const Bytes& payload, std::uint8_t code) {
    OutgoingFrame frame;
    EXPECT_TRUE(
        BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame));
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.length);
}

// Gives bytes 1, 2, 3 and so on. The 8-bit value wraps, so Counting(300) runs 1 to 255, then 0, 1
// and on.
Bytes Counting(std::size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

// A DecodedFrame with its payload copied into an owned vector, so it outlives the local buffer in
// Decode.
struct Decoded {
    FrameFault fault;
    std::uint8_t code;
    Bytes payload;
};

Decoded Decode(const Bytes& frame) {
    // Sized to the largest payload, the span size DecodeFrame takes.
    std::array<std::uint8_t, kMaxPayload> out{};
    const DecodedFrame d = DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), out);
    if (!d.payload.empty()) {
        EXPECT_EQ(d.payload.data(), out.data());  // the payload lies in the caller's buffer
    }
    // The payload span points into out, which ends on return, so it is copied here.
    return {d.fault, d.code, Bytes(d.payload.begin(), d.payload.end())};
}

// The link cipher as a frame starts it: freshly scheduled with the link key.
LinkCipherState FreshLinkSchedule() {
    LinkCipherState state;
    EXPECT_TRUE(LinkCipherSetup(state, kLinkKey.data(), kLinkKey.size(), kLinkStartOffset));
    return state;
}

// 0x31C3 for the nine ASCII digits is the standard check value of the XMODEM variant of CRC-16
// that the test name refers to.
TEST(FrameCrc16, XmodemCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(FrameCrc16(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()),
              0x31C3);
}

TEST(FrameCrc16, PiecewiseEqualsWhole) {
    const Bytes data = Counting(300);
    const std::uint16_t whole = FrameCrc16(data.data(), data.size());
    // Cut 0 resumes from the CRC of nothing, and cut 300 resumes over nothing, so both ends of the
    // split are covered. Equality at every cut means a stream can be checked in pieces.
    for (std::size_t cut : {0u, 1u, 7u, 150u, 299u, 300u}) {
        const std::uint16_t head = FrameCrc16(data.data(), cut);
        EXPECT_EQ(FrameCrc16Update(head, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

TEST(FrameCrc16, MatchesTheBitwiseDefinition) {
    // The polynomial applied one bit at a time, straight from its definition, against the
    // table-driven code over every length up to 300 and every start within a word.
    const auto bitwise = [](const std::uint8_t* bytes, std::size_t count) {
        // Starts from 0 and XORs each byte into the high byte. It then shifts eight times, and a
        // carried-out top bit brings in 0x1021. The masks keep crc to 16 bits inside the wider
        // unsigned.
        unsigned crc = 0;
        for (std::size_t k = 0; k < count; ++k) {
            crc ^= static_cast<unsigned>(bytes[k]) << 8;
            for (int bit = 0; bit < 8; ++bit) {
                crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) & 0xFFFFu : (crc << 1) & 0xFFFFu;
            }
        }
        return static_cast<std::uint16_t>(crc);
    };
    // 308 bytes, so the last start (7) plus the longest count (300) still ends inside the buffer,
    // at 307.
    Bytes data(308);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        // A fixed linear congruential sequence, so the data is the same on every run. Bits 16 to
        // 23 of each state become one byte.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    // Starts 0 to 7 move the data through every alignment within an 8-byte word, so the table code
    // is also compared on unaligned input.
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t count = 0; count <= 300; ++count) {
            ASSERT_EQ(FrameCrc16(&data[start], count), bitwise(&data[start], count))
                << start << " " << count;
        }
    }
}

TEST(LinkCipher, RefusesBadKeysAndEmptyInput) {
    LinkCipherState state;
    const std::uint8_t key[251] = {};
    // Setup refuses a null key, an empty key and a 251-byte key but accepts 250 bytes, so 250 is
    // the longest key.
    EXPECT_FALSE(LinkCipherSetup(state, nullptr, 12, 0));
    EXPECT_FALSE(LinkCipherSetup(state, key, 0, 0));
    EXPECT_FALSE(LinkCipherSetup(state, key, 251, 0));
    EXPECT_TRUE(LinkCipherSetup(state, key, 250, 0));
    std::uint8_t byte = 0;
    // Apply returns the count of bytes it processed, and gives 0 for a zero length, a null input
    // or a null output.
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
    // Same key; only the start offset differs.
    LinkCipherSetup(shifted, reinterpret_cast<const std::uint8_t*>(key.data()), key.size(), 0x6E);
    Bytes other(plain.size());
    LinkCipherApply(shifted, reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size(),
                    other.data());
    EXPECT_NE(other, out);
}

TEST(LinkCipher, KnownLinkKeystream) {
    // The identification reply BF 000B 03 6533A0DC8C50 1195 FB carries the record
    // 3D 12 0012D687 (model 0x3D, version 0x12, serial 1234567), enciphered by hand; the XOR
    // of the two is the start of the link keystream.
    const Bytes expected = {0x65 ^ 0x3D, 0x33 ^ 0x12, 0xA0 ^ 0x00,
                            0xDC ^ 0x12, 0x8C ^ 0xD6, 0x50 ^ 0x87};
    // XOR with zeros leaves the keystream itself, so enciphering six zero bytes reads out the
    // first six keystream bytes.
    const Bytes zeros(6, 0x00);
    Bytes keystream(6);
    ASSERT_EQ(LinkKeystreamApply(zeros.data(), zeros.size(), keystream.data()), 6u);
    EXPECT_EQ(keystream, expected);
}

TEST(LinkCipher, PrecomputedKeystreamMatchesAFreshSchedule) {
    const Bytes plain = Counting(256);
    // LinkKeystreamApply must match a freshly scheduled LinkCipherApply byte for byte at each
    // length. The in-place run shows input and output may be the same buffer.
    for (std::size_t n : {1u, 7u, 8u, 9u, 160u, 255u, 256u}) {
        LinkCipherState state = FreshLinkSchedule();
        Bytes slow(n);
        ASSERT_EQ(LinkCipherApply(state, plain.data(), n, slow.data()), n);
        Bytes fast(n);
        ASSERT_EQ(LinkKeystreamApply(plain.data(), n, fast.data()), n);
        EXPECT_EQ(fast, slow) << n;
        Bytes inPlace(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(LinkKeystreamApply(inPlace.data(), n, inPlace.data()), n);
        EXPECT_EQ(inPlace, slow) << n;
    }
    // 256 is the longest accepted length: 257, a zero length or a null pointer each return 0.
    Bytes out(257);
    EXPECT_EQ(LinkKeystreamApply(plain.data(), 0, out.data()), 0u);
    EXPECT_EQ(LinkKeystreamApply(out.data(), 257, out.data()), 0u);
    EXPECT_EQ(LinkKeystreamApply(nullptr, 1, out.data()), 0u);
    EXPECT_EQ(LinkKeystreamApply(plain.data(), 1, nullptr), 0u);
}

TEST(LinkCipher, SameOperationDeciphers) {
    const Bytes plain = Counting(256);
    LinkCipherState a = FreshLinkSchedule();
    Bytes cipher(plain.size());
    LinkCipherApply(a, plain.data(), plain.size(), cipher.data());
    EXPECT_NE(cipher, plain);
    // b is scheduled afresh, so it starts at the same keystream position as a, and the XOR undoes
    // the first pass.
    LinkCipherState b = FreshLinkSchedule();
    Bytes back(plain.size());
    LinkCipherApply(b, cipher.data(), cipher.size(), back.data());
    EXPECT_EQ(back, plain);
}

TEST(FrameBuild, IdentificationRequestVector) {
    // The identification request as the tracker documentation shows it.
    EXPECT_EQ(Build({}, 0x84), (Bytes{0xBF, 0x00, 0x05, 0x84, 0x0B, 0xC6, 0xFB}));
    // The line form is "AT+BIN:", the frame in uppercase hex, then ":" and a carriage return.
    EXPECT_EQ(BuildFrameLine(nullptr, 0, 0x84), "AT+BIN:BF0005840BC6FB:\r");
}

// One payload byte gives 8 bytes. The length field is 6: itself 2, code 1, payload 1, CRC 2. The
// CRC covers the first five bytes, so it is taken over the enciphered payload, not the plain one.
TEST(FrameBuild, LayoutAroundTheEncipheredPayload) {
    const Bytes payload = {0x02};
    const Bytes frame = Build(payload, 0x8D);
    ASSERT_EQ(frame.size(), 8u);
    EXPECT_EQ(frame[0], 0xBF);
    EXPECT_EQ(GetU16BE(&frame[1]), 6);
    EXPECT_EQ(frame[3], 0x8D);
    LinkCipherState state = FreshLinkSchedule();
    std::uint8_t expected = 0;
    LinkCipherApply(state, payload.data(), 1, &expected);
    EXPECT_EQ(frame[4], expected);
    EXPECT_EQ(GetU16BE(&frame[5]), FrameCrc16(frame.data(), 5));
    EXPECT_EQ(frame[7], 0xFB);
}

// A 256-byte payload is the largest: 1 + 2 + 1 + 256 + 2 + 1 = 263 bytes. Its line is 7 prefix
// characters, 526 hex digits and ":\r", 535 in all, which equals kMaxFrameLineLength.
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

    // One byte more is refused by both builders, and the line builder reports it with an empty
    // string.
    EXPECT_FALSE(BuildFrame(payload.data(), 257, 0x8E, frame));
    EXPECT_EQ(BuildFrameLine(payload.data(), 257, 0x8E), "");
    EXPECT_FALSE(BuildFrame(nullptr, 1, 0x8E, frame));
}

TEST(FrameDecode, RoundTripGivesThePayloadBack) {
    for (std::size_t n : {1u, 6u, 160u, 256u}) {
        const Bytes payload = Counting(n);
        const Decoded d = Decode(Build(payload, 0x07));
        EXPECT_EQ(d.fault, FrameFault::None) << n;
        EXPECT_EQ(d.code, 0x07) << n;
        EXPECT_EQ(d.payload, payload) << n;
    }
}

TEST(FrameDecode, NoPayloadGivesAnEmptyPayload) {
    const Bytes frame = Build({}, 0x06);
    std::array<std::uint8_t, kMaxPayload> out;
    // The 0xA5 fill shows that a frame without a payload writes nothing into out.
    out.fill(0xA5);
    const DecodedFrame d = DecodeFrame(frame.data(), 7, out);
    EXPECT_TRUE(d.ok());
    EXPECT_EQ(d.code, 0x06);
    EXPECT_TRUE(d.payload.empty());
    EXPECT_EQ(out[0], 0xA5);
}

TEST(FrameDecode, CodesZeroAndFFAreCodesLikeAnyOther) {
    // A refused frame is told by its fault, not by its code, so 0x00 and 0xFF decode as sent.
    for (std::uint8_t code : {0x00, 0xFF}) {
        const Decoded d = Decode(Build({0x01, 0x02}, code));
        EXPECT_EQ(d.fault, FrameFault::None) << int{code};
        EXPECT_EQ(d.code, code);
        EXPECT_EQ(d.payload, (Bytes{0x01, 0x02}));
    }
}

TEST(FrameDecode, SingleByteChanges) {
    // Six payload bytes give 13 bytes: payload at 4 to 9, CRC at 10 and 11, end marker at 12. A
    // flipped marker gives BadMarker, and a flip in any byte the CRC covers gives CrcMismatch.
    // Code and payload come back empty in every case.
    const Bytes good = Build(Counting(6), 0x03);  // 13 bytes
    struct Case {
        const char* what;
        std::size_t offset;
        FrameFault expected;
    };
    const Case cases[] = {
        {"start marker", 0, FrameFault::BadMarker},
        {"code", 3, FrameFault::CrcMismatch},
        {"first payload byte", 4, FrameFault::CrcMismatch},
        {"last payload byte", 9, FrameFault::CrcMismatch},
        {"CRC high", 10, FrameFault::CrcMismatch},
        {"CRC low", 11, FrameFault::CrcMismatch},
        {"end marker", 12, FrameFault::BadMarker},
    };
    for (const Case& c : cases) {
        Bytes frame = good;
        frame[c.offset] ^= 0x01;
        const Decoded d = Decode(frame);
        EXPECT_EQ(d.fault, c.expected) << c.what;
        EXPECT_EQ(d.code, 0) << c.what;
        EXPECT_TRUE(d.payload.empty()) << c.what;
    }
}

// Under 7 bytes is TooShort. A length field below 5 (no payload), or one reaching past the frame,
// is BadLength. A field of 262 means a payload of 262 - 5 = 257 and is TooLong. The case with
// marker 0x00 and length 0 gives BadMarker, so markers are checked before the length.
TEST(FrameDecode, RefusesBadLengthsInOrder) {
    struct Case {
        const char* what;
        Bytes frame;
        FrameFault fault;
    };
    Bytes big(264, 0);  // room for a 257-byte payload claim
    big[0] = 0xBF;
    PutU16BE(&big[1], 262);
    big.back() = 0xFB;
    Bytes badCrc = Build(Counting(6), 0x03);
    // Flips the top bit of the CRC high byte in an otherwise valid frame.
    badCrc[10] ^= 0x80;
    const Case cases[] = {
        {"six bytes", {0xBF, 0x00, 0x05, 0x84, 0x0B, 0xFB}, FrameFault::TooShort},
        {"length 4", {0xBF, 0x00, 0x04, 0x84, 0x0B, 0xC6, 0xFB}, FrameFault::BadLength},
        {"length 0", {0xBF, 0x00, 0x00, 0x84, 0x0B, 0xC6, 0xFB}, FrameFault::BadLength},
        {"length beyond frame", {0xBF, 0x00, 0x08, 0x84, 0x0B, 0xC6, 0xFB}, FrameFault::BadLength},
        {"payload 257", big, FrameFault::TooLong},
        {"markers before length",
         {0x00, 0x00, 0x00, 0x84, 0x0B, 0xC6, 0xFB},
         FrameFault::BadMarker},
        {"CRC, checked last", badCrc, FrameFault::CrcMismatch},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, kMaxPayload> out;
        out.fill(0xA5);
        const DecodedFrame r =
            DecodeFrame(c.frame.data(), static_cast<std::uint16_t>(c.frame.size()), out);
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_TRUE(r.payload.empty()) << c.what;
        // A refused frame leaves the caller's buffer as it was.
        EXPECT_EQ(out[0], 0xA5) << c.what;
    }
}

TEST(FrameDecode, NeverWritesPastThePayloadBuffer) {
    const Bytes frame = Build(Counting(256), 0x02);
    // 16 bytes longer than kMaxPayload but passed as a kMaxPayload-sized span. The untouched 0xA5
    // tail after a full 256-byte decode shows that writes stay inside the span.
    std::array<std::uint8_t, kMaxPayload + 16> out;
    out.fill(0xA5);
    const DecodedFrame d =
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()),
                    std::span<std::uint8_t, kMaxPayload>(out.data(), kMaxPayload));
    EXPECT_EQ(d.code, 0x02);
    EXPECT_EQ(d.payload.size(), 256u);
    for (std::size_t k = kMaxPayload; k < out.size(); ++k) {
        EXPECT_EQ(out[k], 0xA5) << k;
    }
}

}  // namespace
}  // namespace travo
