#pragma once

#include <cstdint>
#include <vector>

#include "support/Frames.h"
#include "support/Hex.h"

// Byte vectors for the settings tests, written out by hand from the record layouts.
namespace travo::emu::test {

using travo::test::ApnRecord;
using travo::test::Bytes;
using travo::test::ParseHex;

struct DefaultRecord {
    std::uint8_t id;
    Bytes bytes;
};

// The store's records at start-up, in identifier order.
inline std::vector<DefaultRecord> DefaultRecords() {
    return {
        // 60 s ignition on, 120 s off, 300 s to sleep, 500 m, 3600 s in sleep.
        {2, ParseHex("02 0000003C 00000078 0000012C 000001F4 00000E10")},
        {4, ApnRecord("zap.vivo.com.br", "vivo", "vivo")},
        // 123456 m, fixed words 1 and 1, enabled.
        {5, ParseHex("05 0001E240 0001 0001 01")},
        // Enabled, reserved 00 00, 30 s, 110 km/h.
        {6, ParseHex("06 01 00 00 001E 006E")},
        {7, ParseHex("07 01 0000")},
        // Both detections on, thresholds 12 and 15.
        {11, ParseHex("0B 01 01 0C 0F")},
        // Progressive, only below 20 km/h, phases 10 to 70 s.
        {12, ParseHex("0C 00 01 0014 0A 14 1E 28 32 3C 46")},
        // Enabled, 45 degrees.
        {13, ParseHex("0D 01 002D")},
        {33, ParseHex("21 1A")},
    };
}

// A record for each identifier that frames may write, every byte after the identifier unlike
// the default.
inline std::vector<DefaultRecord> NewRecords() {
    return {
        {2, ParseHex("02 12345678 9ABCDEF0 01020304 05060708 0A0B0C0D")},
        {5, ParseHex("05 FFFFFFFE 1200 3400 00")},
        {6, ParseHex("06 00 01 02 FFFF 0100")},
        {7, ParseHex("07 00 0102")},
        {11, ParseHex("0B 00 02 FF 01")},
        {12, ParseHex("0C 01 00 01FF 00 01 02 03 04 FE FF")},
        {13, ParseHex("0D 00 0168")},
        {33, ParseHex("21 00")},
    };
}

}  // namespace travo::emu::test
