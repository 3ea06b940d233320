#pragma once

#include <cstddef>
#include <cstdint>

namespace travo {

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, MSB first, no reflection, no final XOR.
std::uint16_t FrameCrc16(const std::uint8_t* bytes, std::size_t count);

// Continues a CRC over further bytes, so a frame can be checked piece by piece.
std::uint16_t FrameCrc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace travo
