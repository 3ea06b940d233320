/*
 * Checks the helpers that store and read 16- and 32-bit unsigned values most significant byte
 * first. Three checks cover it: exact byte placement, reading values whose high bit is set, and a
 * round trip for edge values.
 */
#include "link/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

namespace travo {
namespace {

// GetU16BE also works at compile time: 0x01, 0x68 gives 1 * 256 + 104 = 360.
static_assert(GetU16BE(std::array<std::uint8_t, 2>{0x01, 0x68}.data()) == 360);

TEST(ByteOrder, StoresMostSignificantFirst) {
    // The 0xEE bytes on either side show that each Put touches only its own 4 or 2 bytes.
    std::array<std::uint8_t, 6> bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    PutU32BE(&bytes[1], 0x12345678u);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0xEE, 0x12, 0x34, 0x56, 0x78, 0xEE}));
    PutU16BE(&bytes[1], 0xBEEF);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 6>{0xEE, 0xBE, 0xEF, 0x56, 0x78, 0xEE}));
}

TEST(ByteOrder, ReadsUnsignedValues) {
    const std::array<std::uint8_t, 4> ones{0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(GetU32BE(ones.data()), 4294967295u);
    EXPECT_EQ(GetU16BE(ones.data()), 65535u);
    // A set high bit reads as a large unsigned value, not a negative one.
    const std::array<std::uint8_t, 4> mixed{0x80, 0x00, 0x00, 0x01};
    EXPECT_EQ(GetU32BE(mixed.data()), 0x80000001u);
}

TEST(ByteOrder, RoundTrips) {
    for (std::uint32_t value : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x0A0B0C0Du}) {
        std::array<std::uint8_t, 4> bytes{};
        PutU32BE(bytes.data(), value);
        EXPECT_EQ(GetU32BE(bytes.data()), value);
    }
}

}  // namespace
}  // namespace travo
