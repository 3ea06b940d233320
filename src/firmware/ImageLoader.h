#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "firmware/FirmwareImage.h"

// Loading an image into the packet store: the checks in their order, the four header texts
// and the messages. The loader shows nothing; the update window applies the result.
namespace travo {

// The loader's messages, all shown as errors.
// What the image's fields show before an image is loaded.
inline constexpr std::string_view kNoImageInformation = "Sem informação";
inline constexpr std::string_view kImageOpenFailed = "Erro ao tentar abrir o arquivo.";
inline constexpr std::string_view kImageHeaderShort = "Erro ao ler os dados do arquivo.";
inline constexpr std::string_view kImageModelUnsupported = "Modelo de equipamento não suportado.";
inline constexpr std::string_view kImageBadSignature = "Erro na assinatura do arquivo.";
// More packets than the store holds (refused before any packet is read).
inline constexpr std::string_view kImageTooManyPackets =
    "Erro na quantidade de pacotes do arquivo.";
// A header that announces no packet at all: there is nothing to send, and the bootloader would
// refuse the start and stay in charge of the tracker.
inline constexpr std::string_view kImageNoPackets =
    "O arquivo não contém nenhum pacote de firmware (Pacotes: 0).";
inline constexpr std::string_view kImagePacketReadFailed = "Erro ao ler os pacotes de dados.";
// A record whose data length exceeds its 192-byte data area.
inline constexpr std::string_view kImagePacketTooLong = "Erro no tamanho do pacote de dados.";
inline constexpr std::string_view kImageHardwareUnsupported = "Modelo de Hardware não suportado.";

// Where the loader reads from, sequentially: 28 bytes, then 208 bytes at a time.
class ImageByteSource {
public:
    // Reads up to count bytes into dst and returns how many were read (fewer at the end).
    virtual std::size_t Read(std::uint8_t* dst, std::size_t count) = 0;

protected:
    ~ImageByteSource() = default;
};

class SpanByteSource final : public ImageByteSource {
public:
    explicit SpanByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t Read(std::uint8_t* dst, std::size_t count) override;

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// When the window clears the file information (path field and the four texts).
enum class ClearFileInfo : std::uint8_t {
    No,
    BeforeMessages,
    AfterMessages,
};

struct ImageTexts {
    std::string model;    // Label6
    std::string version;  // Label7
    std::string date;     // Label10
    std::string packets;  // Label11, "Pacotes: <count>"
};

struct ImageLoadResult {
    bool accepted = false;    // the file-valid flag after the load
    bool textsShown = false;  // the header texts were shown (then cleared if clear says so)
    ImageTexts texts;         // valid when textsShown
    std::array<std::string_view, 2> messages{};  // error boxes, in order
    std::size_t messageCount = 0;
    ClearFileInfo clear = ClearFileInfo::No;
    bool enableButton3 = false;
    bool disableButton3 = false;
    std::size_t packetsDescrambled = 0;  // records descrambled in the store by this load

    std::span<const std::string_view> messageList() const {
        return {messages.data(), messageCount};
    }
};

// Loads an image into the store. The file-valid flag is false from the first step and true
// only when the whole image was accepted.
ImageLoadResult LoadImage(ImageByteSource& source, FirmwareImage& image);
ImageLoadResult LoadImage(std::span<const std::uint8_t> bytes, FirmwareImage& image);

// Loads the image file at path. Only a regular file is opened (a directory, a FIFO or a device
// is refused without opening it, so the load never blocks); a file that cannot be opened gives
// "Erro ao tentar abrir o arquivo.". The file is open only during the load.
ImageLoadResult LoadImageFile(const std::string& path, FirmwareImage& image);

}  // namespace travo
