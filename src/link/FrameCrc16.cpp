#include "link/FrameCrc16.h"

#include <array>

namespace travo {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        }
        table[n] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t FrameCrc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        crc = static_cast<std::uint16_t>(kTable[((crc >> 8) ^ bytes[k]) & 0xFFu] ^ (crc << 8));
    }
    return crc;
}

std::uint16_t FrameCrc16(const std::uint8_t* bytes, std::size_t count) {
    return FrameCrc16Update(0, bytes, count);
}

}  // namespace travo
