#pragma once

#include <cstdint>
#include <vector>

// Hand-made image files, byte by byte, for the loader's tests and the fuzzer's seeds.
namespace travo::test {

// Header: signatures 45 8A A5 12 and 1F AC 95 7A, build time 0x60000000 (2021-01-14 08:25:36
// UTC), model 37, version 0x12 (1.02), firmware identifier 0xBEEF, packet count `count`.
inline std::vector<std::uint8_t> ImageHeader(std::uint16_t count, std::uint8_t model = 37) {
    return {
        0x45,
        0x8A,
        0xA5,
        0x12,  // first signature
        0x00,
        0x00,
        0x00,
        0x60,  // build time
        model,
        0x12,  // model, version
        0x00,
        0x00,  // not read
        0xEF,
        0xBE,  // firmware identifier
        static_cast<std::uint8_t>(count),
        static_cast<std::uint8_t>(count >> 8),
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,  // not read
        0x1F,
        0xAC,
        0x95,
        0x7A,  // second signature
    };
}

// A packet record: signature A0 35 7B 56, the data length, the data (scrambled) and the rest
// of the 192-byte data area filled with 0x77, which the loader must leave alone.
inline std::vector<std::uint8_t> PacketRecord(std::uint16_t dataLength,
                                              const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record = {
        0xA0,
        0x35,
        0x7B,
        0x56,  // packet signature
        0x00,
        0x00,  // not read
        static_cast<std::uint8_t>(dataLength),
        static_cast<std::uint8_t>(dataLength >> 8),
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,  // not read
    };
    record.insert(record.end(), data.begin(), data.end());
    record.resize(208, 0x77);
    return record;
}

// Two packets. Descrambling adds 0x5B to each byte, then XORs key byte i mod 8 of
// 4E D3 19 A6 72 05 C8 3B:
//   packet 1 (record 0), 3 bytes 00 FF A5:
//     (00 + 5B) = 5B, 5B ^ 4E = 15;  (FF + 5B) = 15A -> 5A, 5A ^ D3 = 89;
//     (A5 + 5B) = 100 -> 00, 00 ^ 19 = 19                         => 15 89 19
//   packet 2 (record 1), 9 bytes A5: each (A5 + 5B) = 00, so the result is the key itself,
//     starting again at key byte 0 and wrapping after 8       => 4E D3 19 A6 72 05 C8 3B 4E
inline constexpr std::uint8_t kPacket1Plain[] = {0x15, 0x89, 0x19};
inline constexpr std::uint8_t kPacket2Plain[] = {0x4E, 0xD3, 0x19, 0xA6, 0x72,
                                                 0x05, 0xC8, 0x3B, 0x4E};

// The smallest image the loader takes: one packet of one byte.
inline std::vector<std::uint8_t> OnePacketImage(std::uint8_t model = 37) {
    std::vector<std::uint8_t> image = ImageHeader(1, model);
    const auto record = PacketRecord(1, {0xA5});
    image.insert(image.end(), record.begin(), record.end());
    return image;
}

inline std::vector<std::uint8_t> TwoPacketImage() {
    std::vector<std::uint8_t> image = ImageHeader(2);
    const auto first = PacketRecord(3, {0x00, 0xFF, 0xA5});
    const auto second = PacketRecord(9, std::vector<std::uint8_t>(9, 0xA5));
    image.insert(image.end(), first.begin(), first.end());
    image.insert(image.end(), second.begin(), second.end());
    return image;
}

}  // namespace travo::test
