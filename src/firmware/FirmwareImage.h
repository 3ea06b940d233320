#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

// A firmware image (".bin") as the update sends it: the 28-byte header and up to 2614 packet
// records of 208 bytes, all little-endian, packet data scrambled in the file and descrambled
// in the store. docs/firmware-update.md has the layout.
namespace travo {

inline constexpr std::size_t kImageHeaderSize = 28;
inline constexpr std::size_t kPacketRecordSize = 208;
inline constexpr std::size_t kPacketDataOffset = 16;
inline constexpr std::size_t kPacketDataSize = 192;
inline constexpr std::size_t kMaxImagePackets = 2614;
// The most the loader ever reads of a file.
inline constexpr std::size_t kMaxImageBytes =
    kImageHeaderSize + kMaxImagePackets * kPacketRecordSize;  // 543,740

inline constexpr std::uint32_t kImageSignature1 = 0x12A58A45;
inline constexpr std::uint32_t kImageSignature2 = 0x7A95AC1F;
inline constexpr std::uint32_t kPacketSignature = 0x567B35A0;

// Header offsets.
inline constexpr std::size_t kHeaderSignature1At = 0;
inline constexpr std::size_t kHeaderBuildTimeAt = 4;
inline constexpr std::size_t kHeaderModelAt = 8;
inline constexpr std::size_t kHeaderVersionAt = 9;
inline constexpr std::size_t kHeaderFirmwareIdAt = 12;
inline constexpr std::size_t kHeaderPacketCountAt = 14;
inline constexpr std::size_t kHeaderSignature2At = 24;
// Packet record offsets.
inline constexpr std::size_t kRecordSignatureAt = 0;
inline constexpr std::size_t kRecordDataLengthAt = 6;

// Packet data is stored as (b XOR key[i mod 8]) - offset; loading undoes it.
inline constexpr std::uint8_t kScrambleOffset = 0x5B;
inline constexpr std::array<std::uint8_t, 8> kScrambleKey = {0x4E, 0xD3, 0x19, 0xA6,
                                                             0x72, 0x05, 0xC8, 0x3B};

// The only hardware models an image may be built for.
constexpr bool IsAcceptedImageModel(std::uint8_t model) {
    return model == 37 || model == 51 || model == 56;
}

// Little-endian fields of the image file.
constexpr std::uint16_t GetU16LE(const std::uint8_t* src) {
    return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}
constexpr std::uint32_t GetU32LE(const std::uint8_t* src) {
    return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
           (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}
constexpr void PutU16LE(std::uint8_t* dst, std::uint16_t value) {
    dst[0] = static_cast<std::uint8_t>(value);
    dst[1] = static_cast<std::uint8_t>(value >> 8);
}
constexpr void PutU32LE(std::uint8_t* dst, std::uint32_t value) {
    dst[0] = static_cast<std::uint8_t>(value);
    dst[1] = static_cast<std::uint8_t>(value >> 8);
    dst[2] = static_cast<std::uint8_t>(value >> 16);
    dst[3] = static_cast<std::uint8_t>(value >> 24);
}

// Descrambles the first dataLength bytes of one record's packet data in place (never more
// than the 192 bytes of the data area). The key restarts at 0 for every record.
void DecodificaPacote(std::span<std::uint8_t, kPacketDataSize> data, std::uint16_t dataLength);
// The inverse, for building images.
void ScramblePacket(std::span<std::uint8_t, kPacketDataSize> data, std::uint16_t dataLength);

// The build-date text of an image: the local date text of its build time.
std::string TextoDataVersao(std::uint32_t buildTime);

class FirmwareImage;
class ImageByteSource;
struct ImageLoadResult;
ImageLoadResult LoadImage(ImageByteSource& source, FirmwareImage& image);

// The packet store and the file-valid flag: one fixed area, sized for the largest image and
// overwritten from the start by every load. About 530 KB: the owner keeps one for the life of
// the program (not on the stack).
class FirmwareImage {
public:
    using Record = std::array<std::uint8_t, kPacketRecordSize>;

    bool fileValid() const { return fileValid_; }
    void ClearFileValid() { fileValid_ = false; }

    std::uint32_t buildTime() const { return GetU32LE(&header_[kHeaderBuildTimeAt]); }
    std::uint8_t model() const { return header_[kHeaderModelAt]; }
    std::uint8_t version() const { return header_[kHeaderVersionAt]; }
    std::uint16_t firmwareId() const { return GetU16LE(&header_[kHeaderFirmwareIdAt]); }
    std::uint16_t packetCount() const { return GetU16LE(&header_[kHeaderPacketCountAt]); }
    const std::array<std::uint8_t, kImageHeaderSize>& header() const { return header_; }

    // Record i (0 to kMaxImagePackets - 1) as stored.
    const Record& record(std::size_t i) const { return records_[i]; }
    // The data length field of record i, as read.
    std::uint16_t dataLength(std::size_t i) const {
        return GetU16LE(&records_[i][kRecordDataLengthAt]);
    }
    // The meaningful packet data of record i: its first dataLength bytes, descrambled.
    std::span<const std::uint8_t> packetData(std::size_t i) const;

private:
    friend ImageLoadResult LoadImage(ImageByteSource& source, FirmwareImage& image);

    std::array<std::uint8_t, kImageHeaderSize> header_{};
    std::array<Record, kMaxImagePackets> records_{};
    bool fileValid_ = false;
};

}  // namespace travo
