/*
 * Writes and reads 16- and 32-bit unsigned values as big-endian bytes, most significant first, so
 * every multi-byte field such as a frame's length or CRC follows one byte order.
 */
#pragma once

#include <cstdint>

// Every multi-byte field exchanged with the tracker is big-endian.
namespace travo {

constexpr void PutU16BE(std::uint8_t* dst, std::uint16_t value) {
    dst[0] = static_cast<std::uint8_t>(value >> 8);
    dst[1] = static_cast<std::uint8_t>(value);
}

constexpr void PutU32BE(std::uint8_t* dst, std::uint32_t value) {
    dst[0] = static_cast<std::uint8_t>(value >> 24);
    dst[1] = static_cast<std::uint8_t>(value >> 16);
    dst[2] = static_cast<std::uint8_t>(value >> 8);
    dst[3] = static_cast<std::uint8_t>(value);
}

constexpr std::uint16_t GetU16BE(const std::uint8_t* src) {
    // Both bytes are promoted to int before the shift, so nothing is lost. For example, {0x01,
    // 0x02} reads as 0x0102 = 258.
    return static_cast<std::uint16_t>((src[0] << 8) | src[1]);
}

constexpr std::uint32_t GetU32BE(const std::uint8_t* src) {
    return (static_cast<std::uint32_t>(src[0]) << 24) | (static_cast<std::uint32_t>(src[1]) << 16) |
           (static_cast<std::uint32_t>(src[2]) << 8) | static_cast<std::uint32_t>(src[3]);
}

}  // namespace travo
