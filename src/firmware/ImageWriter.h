#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Builds an image file from a firmware binary, the inverse of the loader: 192 bytes of
// firmware a packet (the last one shorter), packet data scrambled, every byte the loader does
// not read left at zero.
namespace travo {

struct ImageParams {
    std::uint8_t model = 0;
    std::uint8_t version = 0;
    std::uint16_t firmwareId = 0;
    std::uint32_t buildTime = 0;
};

// The largest firmware an image can carry.
inline constexpr std::size_t kMaxFirmwareBytes = 2614 * 192;

// Nothing when the firmware is larger than kMaxFirmwareBytes.
std::optional<std::vector<std::uint8_t>> BuildImage(const ImageParams& params,
                                                    std::span<const std::uint8_t> firmware);

}  // namespace travo
