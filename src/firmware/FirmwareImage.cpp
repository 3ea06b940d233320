/*
 * Scrambles and descrambles packet data in place, formats an image's build time, and hands out the
 * meaningful bytes of a stored record.
 */
#include "firmware/FirmwareImage.h"

#include <algorithm>

#include "connection/DisplayTexts.h"

namespace travo {

void DecodificaPacote(std::span<std::uint8_t, kPacketDataSize> data, std::uint16_t dataLength) {
    // The length field comes from the file, so it is capped at the 192-byte data area.
    const std::size_t count = std::min<std::size_t>(dataLength, kPacketDataSize);
    for (std::size_t i = 0; i < count; ++i) {
        // This runs ScramblePacket's steps in reverse: the offset is added back before the XOR.
        // The uint8_t cast makes the sum wrap, so 0xB0 + 0x5B = 0x10B keeps 0x0B.
        const auto shifted = static_cast<std::uint8_t>(data[i] + kScrambleOffset);
        data[i] = static_cast<std::uint8_t>(shifted ^ kScrambleKey[i % kScrambleKey.size()]);
    }
}

void ScramblePacket(std::span<std::uint8_t, kPacketDataSize> data, std::uint16_t dataLength) {
    const std::size_t count = std::min<std::size_t>(dataLength, kPacketDataSize);
    for (std::size_t i = 0; i < count; ++i) {
        const auto mixed =
            static_cast<std::uint8_t>(data[i] ^ kScrambleKey[i % kScrambleKey.size()]);
        data[i] = static_cast<std::uint8_t>(mixed - kScrambleOffset);
    }
}

std::string TextoDataVersao(std::uint32_t buildTime) {
    return LocalDateText(static_cast<std::time_t>(buildTime));
}

std::span<const std::uint8_t> FirmwareImage::packetData(std::size_t i) const {
    // A record whose length field reads above 192 still yields only its data area.
    const std::size_t count = std::min<std::size_t>(dataLength(i), kPacketDataSize);
    return {records_[i].data() + kPacketDataOffset, count};
}

}  // namespace travo
