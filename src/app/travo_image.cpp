// travo-image: builds a firmware image from a firmware binary, and checks an image with the
// same loader the update window uses.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/AtomicFile.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageWriter.h"

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  travo-image make --model M --version V --id I --time T FIRMWARE -o IMAGE\n"
    "  travo-image info IMAGE\n"
    "  travo-image --help\n"
    "\n"
    "make  builds an update image from the firmware binary FIRMWARE: 192 bytes a packet,\n"
    "      the last one shorter, packet data scrambled. M is the hardware model (37, 51 or\n"
    "      56), V the version byte (major in the high nibble, minor in the low one), I the\n"
    "      firmware identifier (0 to 65535), T the build time in seconds since 1970-01-01\n"
    "      UTC. Numbers are decimal or hexadecimal with 0x.\n"
    "info  loads IMAGE as the update window does and prints its model, version, build date\n"
    "      and packet count, one per line; or the loader's messages, in order.\n"
    "\n"
    "Exit status: 0 when the image was built or accepted, 1 otherwise.\n";

int Fail(std::string_view message) {
    std::cerr << "travo-image: " << message << '\n';
    return 1;
}

// Decimal, or hexadecimal after "0x"; the whole text, at most `max`.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> ReadFirmware(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte past the limit is enough to know the firmware is too large.
    std::vector<std::uint8_t> bytes(travo::kMaxFirmwareBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

int Make(const std::vector<std::string_view>& args) {
    std::optional<std::uint32_t> model, version, id, time;
    std::optional<std::string> firmwarePath, imagePath;
    struct Numeric {
        std::string_view option;
        std::optional<std::uint32_t>* value;
        std::uint32_t max;
    };
    const Numeric numerics[] = {{"--model", &model, 0xFF},
                                {"--version", &version, 0xFF},
                                {"--id", &id, 0xFFFF},
                                {"--time", &time, 0xFFFFFFFF}};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        bool matched = false;
        for (const Numeric& numeric : numerics) {
            if (arg != numeric.option) {
                continue;
            }
            matched = true;
            if (i + 1 >= args.size()) {
                return Fail(std::string(arg) + " needs a value");
            }
            *numeric.value = ParseNumber(args[++i], numeric.max);
            if (!*numeric.value) {
                return Fail("bad value for " + std::string(arg) + ": " + std::string(args[i]));
            }
        }
        if (matched) {
            continue;
        }
        if (arg == "-o") {
            if (i + 1 >= args.size()) {
                return Fail("-o needs a file name");
            }
            imagePath = std::string(args[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option " + std::string(arg));
        } else if (!firmwarePath) {
            firmwarePath = std::string(arg);
        } else {
            return Fail("more than one firmware file");
        }
    }
    if (!model || !version || !id || !time || !firmwarePath || !imagePath) {
        return Fail("make needs --model, --version, --id, --time, FIRMWARE and -o IMAGE");
    }
    if (!travo::IsAcceptedImageModel(static_cast<std::uint8_t>(*model))) {
        return Fail("the model must be 37, 51 or 56");
    }
    const auto firmware = ReadFirmware(*firmwarePath);
    if (!firmware) {
        return Fail("cannot read the firmware file " + *firmwarePath);
    }
    const auto image =
        travo::BuildImage({static_cast<std::uint8_t>(*model), static_cast<std::uint8_t>(*version),
                           static_cast<std::uint16_t>(*id), *time},
                          *firmware);
    if (!image) {
        return Fail("the firmware is larger than " + std::to_string(travo::kMaxFirmwareBytes) +
                    " bytes (2614 packets)");
    }
    // Whole or not at all: an image already there survives a full disk, and a FIFO or a device
    // is refused before it is opened.
    const travo::WriteFailure failure =
        travo::WriteWholeFile(*imagePath, image->data(), image->size());
    if (failure) {
        return Fail("Erro ao tentar gravar a imagem \"" + *imagePath + "\" (" +
                    travo::WriteFailureText(failure) + ").");
    }
    return 0;
}

int Info(const std::vector<std::string_view>& args) {
    if (args.size() != 1) {
        return Fail("info needs one image file");
    }
    auto image = std::make_unique<travo::FirmwareImage>();
    const travo::ImageLoadResult result = travo::LoadImageFile(std::string(args[0]), *image);
    if (!result.accepted) {
        for (const std::string_view message : result.messageList()) {
            std::cout << message << '\n';
        }
        return 1;
    }
    std::string date = result.texts.date;
    if (!date.empty() && date.back() == '\n') {
        date.pop_back();
    }
    std::cout << result.texts.model << '\n'
              << result.texts.version << '\n'
              << date << '\n'
              << result.texts.packets << '\n';
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    if (args.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string_view command = args.front();
    args.erase(args.begin());
    if (command == "make") {
        return Make(args);
    }
    if (command == "info") {
        return Info(args);
    }
    return Fail("unknown command " + std::string(command) + " (see --help)");
}
