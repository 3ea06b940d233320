// The image loader over arbitrary bytes: whatever the file holds, nothing is read or written
// outside the input and the store, an accepted image fits the store, and every packet the
// exchange would send fits a frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "firmware/BootloaderExchange.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/UpdateProcess.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// One store for the whole run, as in the tool.
travo::FirmwareImage& Store() {
    static auto* store = new travo::FirmwareImage();
    return *store;
}

void Request(travo::UpdateProcess& process, const travo::FirmwareImage& image,
             std::uint32_t number) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(number >> 8),
                                     static_cast<std::uint8_t>(number)};
    const auto result =
        travo::HandleBootloaderReply(process, image, travo::boot::kReplyPacketRequest, payload, 2);
    Check(result.answer.has_value());
    Check(result.answer->length <= travo::boot::kMaxPacketLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    travo::FirmwareImage& image = Store();
    const auto result = travo::LoadImage(std::span<const std::uint8_t>(data, size), image);
    Check(result.accepted == image.fileValid());
    Check(result.messageCount <= 2);
    Check(result.accepted == (result.messageCount == 0));
    Check(result.packetsDescrambled <= travo::kMaxImagePackets);
    if (!result.accepted) {
        return 0;
    }
    const std::uint16_t count = image.packetCount();
    Check(count <= travo::kMaxImagePackets);
    Check(size >= travo::kImageHeaderSize + count * travo::kPacketRecordSize);
    for (std::size_t i = 0; i < count; ++i) {
        Check(image.packetData(i).size() <= travo::kPacketDataSize);
    }
    travo::UpdateProcess process;
    process.Button3Click(true, travo::UpdateImageOf(image));
    process.state = travo::UpdateProcess::kTransferring;
    for (const std::uint32_t number :
         {0u, 1u, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(count) + 1u}) {
        Request(process, image, number);
    }
    return 0;
}
