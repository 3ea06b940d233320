/*
 * Lays out an image: a zeroed header with the two signatures, build time, model, version, firmware
 * id and packet count, then one record per 192-byte slice of the firmware. Each record is signed,
 * sized and scrambled in place.
 */
#include "firmware/ImageWriter.h"

#include <algorithm>

#include "firmware/FirmwareImage.h"

namespace travo {

// Keeps the size limit equal to what the loader's packet store holds.
static_assert(kMaxFirmwareBytes == kMaxImagePackets * kPacketDataSize);

std::optional<std::vector<std::uint8_t>> BuildImage(const ImageParams& params,
                                                    std::span<const std::uint8_t> firmware) {
    if (firmware.size() > kMaxFirmwareBytes) {
        return std::nullopt;
    }
    // Rounded up, so 193 bytes give 2 packets, the second 1 byte long. Empty firmware gives 0
    // packets, a header-only image that the loader refuses.
    const std::size_t count = (firmware.size() + kPacketDataSize - 1) / kPacketDataSize;
    std::vector<std::uint8_t> image(kImageHeaderSize + count * kPacketRecordSize, 0);

    std::uint8_t* header = image.data();
    PutU32LE(&header[kHeaderSignature1At], kImageSignature1);
    PutU32LE(&header[kHeaderBuildTimeAt], params.buildTime);
    header[kHeaderModelAt] = params.model;
    header[kHeaderVersionAt] = params.version;
    PutU16LE(&header[kHeaderFirmwareIdAt], params.firmwareId);
    PutU16LE(&header[kHeaderPacketCountAt], static_cast<std::uint16_t>(count));
    PutU32LE(&header[kHeaderSignature2At], kImageSignature2);

    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* record = image.data() + kImageHeaderSize + i * kPacketRecordSize;
        const std::size_t from = i * kPacketDataSize;
        // The bytes of the last record past length stay zero from the vector's fill.
        const std::size_t length = std::min(kPacketDataSize, firmware.size() - from);
        PutU32LE(&record[kRecordSignatureAt], kPacketSignature);
        PutU16LE(&record[kRecordDataLengthAt], static_cast<std::uint16_t>(length));
        std::copy_n(firmware.data() + from, length, record + kPacketDataOffset);
        ScramblePacket(
            std::span<std::uint8_t, kPacketDataSize>(record + kPacketDataOffset, kPacketDataSize),
            static_cast<std::uint16_t>(length));
    }
    return image;
}

}  // namespace travo
