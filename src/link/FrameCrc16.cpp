#include "link/FrameCrc16.h"

#include <array>

namespace travo {
namespace {

using Table = std::array<std::uint16_t, 256>;

// kTables[0] is the byte-wise table of the polynomial. kTables[k][b] is what byte b does to the
// CRC when k more bytes follow it, so eight bytes are taken in one step of eight independent
// look-ups instead of eight dependent ones.
constexpr std::array<Table, 8> MakeTables() {
    std::array<Table, 8> tables{};
    for (unsigned n = 0; n < 256; ++n) {
        unsigned crc = n << 8;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        }
        tables[0][n] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (unsigned n = 0; n < 256; ++n) {
            const std::uint16_t prev = tables[k - 1][n];
            tables[k][n] = static_cast<std::uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    }
    return tables;
}

constexpr auto kTables = MakeTables();

constexpr std::uint16_t Step(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>(kTables[0][((crc >> 8) ^ byte) & 0xFFu] ^ (crc << 8));
}

// "123456789" gives 0x31C3; 9 bytes go through one eight-byte step and one single step.
constexpr std::uint16_t Crc(const char* text, std::size_t count) {
    std::uint16_t crc = 0;
    for (std::size_t k = 0; k < count; ++k) {
        crc = Step(crc, static_cast<std::uint8_t>(text[k]));
    }
    return crc;
}
static_assert(Crc("123456789", 9) == 0x31C3);

}  // namespace

std::uint16_t FrameCrc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t count) {
    const auto& t = kTables;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const std::uint8_t* b = bytes + k;
        crc = static_cast<std::uint16_t>(t[7][((crc >> 8) ^ b[0]) & 0xFFu] ^
                                         t[6][(crc ^ b[1]) & 0xFFu] ^ t[5][b[2]] ^ t[4][b[3]] ^
                                         t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; k < count; ++k) {
        crc = Step(crc, bytes[k]);
    }
    return crc;
}

std::uint16_t FrameCrc16(const std::uint8_t* bytes, std::size_t count) {
    return FrameCrc16Update(0, bytes, count);
}

}  // namespace travo
