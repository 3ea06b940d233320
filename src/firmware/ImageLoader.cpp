/*
 * Reads an image header and its packet records from a byte source into a FirmwareImage, checking
 * them in a fixed order. It collects the header texts, up to two error messages, the Button3
 * changes and when the window clears the file information. LoadImage does the work over any
 * ImageByteSource, and the span and file overloads only wrap their input. The file-valid flag is
 * cleared first and set only after the whole image loads.
 */
#include "firmware/ImageLoader.h"

#include "files/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "connection/DisplayTexts.h"

namespace travo {
namespace {

void AddMessage(ImageLoadResult& result, std::string_view message) {
    // Only two messages fit, so a third is dropped.
    if (result.messageCount < result.messages.size()) {
        result.messages[result.messageCount++] = message;
    }
}

// A refusal of the header: the file information is cleared, then the message is shown.
ImageLoadResult& RefuseHeader(ImageLoadResult& result, std::string_view message) {
    result.clear = ClearFileInfo::BeforeMessages;
    AddMessage(result, message);
    return result;
}

// Passes reads straight to fread. LoadImageFile owns and closes the FILE.
class FileByteSource final : public ImageByteSource {
public:
    explicit FileByteSource(std::FILE* file) : file_(file) {}
    std::size_t Read(std::uint8_t* dst, std::size_t count) override {
        return std::fread(dst, 1, count, file_);
    }

private:
    std::FILE* file_;
};

}  // namespace

std::size_t SpanByteSource::Read(std::uint8_t* dst, std::size_t count) {
    // at_ never passes the span's size, so the subtraction cannot wrap. At the end n is 0 and
    // nothing is copied.
    const std::size_t n = std::min(count, bytes_.size() - at_);
    if (n > 0) {
        std::memcpy(dst, bytes_.data() + at_, n);
        at_ += n;
    }
    return n;
}

ImageLoadResult LoadImage(ImageByteSource& source, FirmwareImage& image) {
    ImageLoadResult result;
    image.fileValid_ = false;

    // Zeroed first so that a short read keeps no header bytes of an earlier image.
    image.header_.fill(0);
    if (source.Read(image.header_.data(), kImageHeaderSize) < kImageHeaderSize) {
        return RefuseHeader(result, kImageHeaderShort);
    }

    const std::uint8_t model = image.model();
    if (!IsAcceptedImageModel(model)) {
        return RefuseHeader(result, kImageModelUnsupported);
    }

    const std::uint16_t count = image.packetCount();
    // Filled once the model passes, so a later refusal still has texts, which the window clears
    // before showing its message.
    result.textsShown = true;
    result.texts.model = std::string(NomeModelo(model));
    result.texts.version = TextoVersao(image.version());
    result.texts.date = TextoDataVersao(image.buildTime());
    result.texts.packets = "Pacotes: " + std::to_string(count);

    if (GetU32LE(&image.header_[kHeaderSignature1At]) != kImageSignature1 ||
        GetU32LE(&image.header_[kHeaderSignature2At]) != kImageSignature2) {
        return RefuseHeader(result, kImageBadSignature);
    }
    // The store holds kMaxImagePackets records; a larger image is refused before any is read.
    if (count > kMaxImagePackets) {
        return RefuseHeader(result, kImageTooManyPackets);
    }
    if (count == 0) {
        return RefuseHeader(result, kImageNoPackets);
    }

    bool packetFailed = false;
    // The earlier count check keeps i within the store. The first bad record stops the loop, and
    // the records before it stay descrambled in the store.
    for (std::size_t i = 0; i < count; ++i) {
        FirmwareImage::Record& record = image.records_[i];
        if (source.Read(record.data(), kPacketRecordSize) < kPacketRecordSize ||
            GetU32LE(&record[kRecordSignatureAt]) != kPacketSignature) {
            AddMessage(result, kImagePacketReadFailed);
            packetFailed = true;
            break;
        }
        const std::uint16_t dataLength = image.dataLength(i);
        if (dataLength > kPacketDataSize) {
            AddMessage(result, kImagePacketTooLong);
            packetFailed = true;
            break;
        }
        DecodificaPacote(std::span<std::uint8_t, kPacketDataSize>(record.data() + kPacketDataOffset,
                                                                  kPacketDataSize),
                         dataLength);
        ++result.packetsDescrambled;
    }

    // A packet failure also takes this branch, so the window shows two messages: the packet error,
    // then the hardware one.
    if (!packetFailed && model >= 1 && model <= 66) {
        image.fileValid_ = true;
        result.accepted = true;
        result.enableButton3 = true;
    } else {
        result.disableButton3 = true;
        AddMessage(result, kImageHardwareUnsupported);
        result.clear = ClearFileInfo::AfterMessages;
    }
    return result;
}

ImageLoadResult LoadImage(std::span<const std::uint8_t> bytes, FirmwareImage& image) {
    SpanByteSource source(bytes);
    return LoadImage(source, image);
}

ImageLoadResult LoadImageFile(const std::string& path, FirmwareImage& image) {
    // Cleared before opening, so a failed open also leaves no valid image.
    image.ClearFileValid();
    // Only a regular file is opened: opening a FIFO or a terminal would block or take its data.
    std::FILE* file = OpenRegularFile(path, FileOpenMode::Read).file;
    if (file == nullptr) {
        ImageLoadResult result;
        return RefuseHeader(result, kImageOpenFailed);
    }
    FileByteSource source(file);
    ImageLoadResult result = LoadImage(source, image);
    // Closed after the load, whatever its result.
    std::fclose(file);
    return result;
}

}  // namespace travo
