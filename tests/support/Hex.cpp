/*
 * Converts between byte vectors and hex text for tests. Parsing skips spaces and rejects any other
 * non-digit; printing writes upper-case digit pairs.
 */
#include "support/Hex.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace travo::test {

Bytes ParseHex(std::string_view hex) {
    std::string digits;
    for (const char c : hex) {
        if (c == ' ') {
            continue;
        }
        // The cast avoids passing a negative char to isxdigit, which is undefined.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("not a hex digit in \"" + std::string(hex) + "\"");
        }
        digits += c;
    }
    // Digits are collected first, so a pair may straddle spaces: "B F" parses as the single byte
    // 0xBF.
    if (digits.size() % 2 != 0) {
        throw std::invalid_argument("odd number of hex digits in \"" + std::string(hex) + "\"");
    }
    Bytes bytes;
    for (std::size_t at = 0; at < digits.size(); at += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

std::string HexOf(const Bytes& bytes, std::string_view separator) {
    return HexOf(bytes.data(), bytes.size(), separator);
}

std::string HexOf(const std::uint8_t* data, std::size_t length, std::string_view separator) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t k = 0; k < length; ++k) {
        // Nothing goes before the first byte or after the last, and an empty input gives an empty
        // string.
        if (k > 0) {
            text += separator;
        }
        // 0xBF gives kDigits[11] 'B', then kDigits[15] 'F'.
        text += kDigits[data[k] >> 4];
        text += kDigits[data[k] & 0x0F];
    }
    return text;
}

}  // namespace travo::test
