#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace travo::test {

using Bytes = std::vector<std::uint8_t>;

// Bytes written as hex digits, two per byte, with spaces anywhere between them for reading
// ("BF 0005 06"). Anything else, or a digit left without its pair, is a mistake in the test
// and throws std::invalid_argument.
Bytes ParseHex(std::string_view hex);

// Upper-case hex, two digits per byte, `separator` between bytes ("BF 00 05").
std::string HexOf(const Bytes& bytes, std::string_view separator = " ");
std::string HexOf(const std::uint8_t* data, std::size_t length, std::string_view separator = " ");

}  // namespace travo::test
