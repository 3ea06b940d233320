#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte vectors for the settings tests, written out by hand from the record layouts.
namespace travo::emu::test {

using Bytes = std::vector<std::uint8_t>;

// "0A ff" style hex (spaces ignored) to bytes; the tests' vectors are well-formed.
inline Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    int high = -1;
    for (const char c : hex) {
        int value;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    return bytes;
}

// A text in a zero-padded 31-byte area of the APN record.
inline Bytes ApnArea(std::string_view text) {
    Bytes area(31, 0);
    for (std::size_t k = 0; k < text.size() && k < area.size(); ++k) {
        area[k] = static_cast<std::uint8_t>(text[k]);
    }
    return area;
}

// The whole APN record (identifier 4, 94 bytes).
inline Bytes ApnRecord(std::string_view apn, std::string_view user, std::string_view password) {
    Bytes record = {4};
    for (const std::string_view text : {apn, user, password}) {
        const Bytes area = ApnArea(text);
        record.insert(record.end(), area.begin(), area.end());
    }
    return record;
}

struct DefaultRecord {
    std::uint8_t id;
    Bytes bytes;
};

// The store's records at start-up, in identifier order.
inline std::vector<DefaultRecord> DefaultRecords() {
    return {
        // 60 s ignition on, 120 s off, 300 s to sleep, 500 m, 3600 s in sleep.
        {2, FromHex("02 0000003C 00000078 0000012C 000001F4 00000E10")},
        {4, ApnRecord("zap.vivo.com.br", "vivo", "vivo")},
        // 123456 m, fixed words 1 and 1, enabled.
        {5, FromHex("05 0001E240 0001 0001 01")},
        // Enabled, reserved 00 00, 30 s, 110 km/h.
        {6, FromHex("06 01 00 00 001E 006E")},
        {7, FromHex("07 01 0000")},
        // Both detections on, thresholds 12 and 15.
        {11, FromHex("0B 01 01 0C 0F")},
        // Progressive, only below 20 km/h, phases 10 to 70 s.
        {12, FromHex("0C 00 01 0014 0A 14 1E 28 32 3C 46")},
        // Enabled, 45 degrees.
        {13, FromHex("0D 01 002D")},
        {33, FromHex("21 1A")},
    };
}

// A record for each identifier that frames may write, every byte after the identifier unlike
// the default.
inline std::vector<DefaultRecord> NewRecords() {
    return {
        {2, FromHex("02 12345678 9ABCDEF0 01020304 05060708 0A0B0C0D")},
        {5, FromHex("05 FFFFFFFE 1200 3400 00")},
        {6, FromHex("06 00 01 02 FFFF 0100")},
        {7, FromHex("07 00 0102")},
        {11, FromHex("0B 00 02 FF 01")},
        {12, FromHex("0C 01 00 01FF 00 01 02 03 04 FE FF")},
        {13, FromHex("0D 00 0168")},
        {33, FromHex("21 00")},
    };
}

}  // namespace travo::emu::test
