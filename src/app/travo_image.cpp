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

#include "app/ProgramArguments.h"
#include "files/AtomicFile.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageWriter.h"

namespace {

// Printed to stdout for --help and to stderr when no command is given.
constexpr std::string_view kUsage =
    "Uso:\n"
    "  travo-image make --model M --version V --id I --time T FIRMWARE -o IMAGEM\n"
    "  travo-image info IMAGEM\n"
    "  travo-image --help\n"
    "\n"
    "make  monta uma imagem de atualização a partir do binário de firmware FIRMWARE: 192\n"
    "      bytes por pacote, o último menor, dados dos pacotes embaralhados. M é o modelo de\n"
    "      hardware (37, 51 ou 56), V o byte de versão (maior no nibble alto, menor no baixo),\n"
    "      I o identificador do firmware (0 a 65535), T a hora da montagem em segundos desde\n"
    "      1970-01-01 UTC. Números em decimal, ou hexadecimal com 0x. Um firmware vazio é\n"
    "      recusado: a imagem não teria nenhum pacote.\n"
    "info  carrega IMAGEM como a janela de atualização e mostra o modelo, a versão, a data\n"
    "      da montagem e o número de pacotes, um por linha; ou as mensagens do carregador, em\n"
    "      ordem.\n"
    "\n"
    "Código de saída: 0 quando a imagem foi montada ou aceita, 1 nos outros casos.\n";

// Returns the exit code 1 so that callers can end with `return Fail(...)`.
int Fail(std::string_view message) {
    std::cerr << "travo-image: " << message << '\n';
    return 1;
}

// Decimal, or hexadecimal after "0x"; the whole text, at most `max`.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
    int base = 10;
    // Requires size above 2, so a bare "0x" stays in base 10. There from_chars stops at 'x', and
    // the trailing-text check then refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Refuses empty text, overflow of 32 bits, trailing characters and values above max. For
    // example "0x1G" stops at 'G', and "300" with max 0xFF is over the limit. from_chars takes no
    // sign, space or '+'.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> ReadFirmware(const std::string& path) {
    std::error_code error;
    // This error_code overload does not throw; a missing path, a directory or a FIFO gives
    // nullopt.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // One byte past the limit is enough to know the firmware is too large.
    std::vector<std::uint8_t> bytes(travo::kMaxFirmwareBytes + 1);
    // A short read at end of file sets eofbit and failbit but not badbit, so only bad() counts as
    // a read error.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        return std::nullopt;
    }
    // gcount is the number of bytes actually read. A file over the limit leaves kMaxFirmwareBytes
    // + 1 bytes, and Make reports the resulting null image as too large.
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
    // The maxima match the widths of the casts passed to BuildImage: a byte for model and version,
    // 16 bits for id and 32 for time. ParseNumber's bound keeps those casts from dropping bits.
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
            // An option given as the last argument has no value.
            if (i + 1 >= args.size()) {
                return Fail(std::string(arg) + " precisa de um valor");
            }
            *numeric.value = ParseNumber(args[++i], numeric.max);
            // The value was consumed by ++i above. Repeating an option overwrites its earlier
            // value.
            if (!*numeric.value) {
                return Fail("valor inválido para " + std::string(arg) + ": " +
                            std::string(args[i]));
            }
        }
        if (matched) {
            continue;
        }
        if (arg == "-o") {
            if (i + 1 >= args.size()) {
                return Fail("-o precisa do nome do arquivo");
            }
            imagePath = std::string(args[++i]);
        } else if (!arg.empty() && arg[0] == '-') {
            // Any unmatched argument starting with '-' is refused, a lone "-" included.
            return Fail("opção desconhecida " + std::string(arg));
        } else if (!firmwarePath) {
            // The first positional argument is the firmware; a second one is an error. Options and
            // the firmware may come in any order.
            firmwarePath = std::string(arg);
        } else {
            return Fail("mais de um arquivo de firmware");
        }
    }
    if (!model || !version || !id || !time || !firmwarePath || !imagePath) {
        return Fail("make precisa de --model, --version, --id, --time, FIRMWARE e -o IMAGEM");
    }
    // The numeric check above passes any byte; the model must also be one the image format
    // accepts.
    if (!travo::IsAcceptedImageModel(static_cast<std::uint8_t>(*model))) {
        return Fail("o modelo deve ser 37, 51 ou 56");
    }
    const auto firmware = ReadFirmware(*firmwarePath);
    if (!firmware) {
        return Fail("não foi possível ler o arquivo de firmware " + *firmwarePath);
    }
    if (firmware->empty()) {
        // An image without packets would only send the tracker into its bootloader.
        return Fail("o arquivo de firmware " + *firmwarePath +
                    " está vazio: a imagem não teria nenhum pacote");
    }
    // A null result is reported as a firmware over kMaxFirmwareBytes.
    const auto image =
        travo::BuildImage({static_cast<std::uint8_t>(*model), static_cast<std::uint8_t>(*version),
                           static_cast<std::uint16_t>(*id), *time},
                          *firmware);
    if (!image) {
        return Fail("o firmware tem mais de " + std::to_string(travo::kMaxFirmwareBytes) +
                    " bytes (2614 pacotes)");
    }
    // Whole or not at all: an image already there survives a full disk, and a FIFO or a device
    // is refused before it is opened.
    const travo::WriteFailure failure =
        travo::WriteWholeFile(*imagePath, image->data(), image->size());
    // A WriteFailure that tests true is an error; WriteFailureText gives its wording.
    if (failure) {
        return Fail("Erro ao tentar gravar a imagem \"" + *imagePath + "\" (" +
                    travo::WriteFailureText(failure) + ").");
    }
    return 0;
}

int Info(const std::vector<std::string_view>& args) {
    // Exactly one argument, the image path.
    if (args.size() != 1) {
        return Fail("info precisa de um arquivo de imagem");
    }
    auto image = std::make_unique<travo::FirmwareImage>();
    const travo::ImageLoadResult result = travo::LoadImageFile(std::string(args[0]), *image);
    // On refusal the loader's messages go to stdout in its order, and the exit code is 1.
    if (!result.accepted) {
        for (const std::string_view message : result.messageList()) {
            std::cout << message << '\n';
        }
        return 1;
    }
    std::string date = result.texts.date;
    // A trailing newline on the date is dropped so each field takes exactly one line.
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
    travo::UseUtf8Console();
    const std::vector<std::string> arguments = travo::Utf8ProgramArguments(argc, argv);
    std::vector<std::string_view> args(arguments.begin(), arguments.end());
    // --help or -h anywhere wins before any parsing, so "make --help" prints the usage and exits
    // 0.
    for (const std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
    }
    // With no arguments at all the usage goes to stderr and the exit code is 1.
    if (args.empty()) {
        std::cerr << kUsage;
        return 1;
    }
    const std::string_view command = args.front();
    // The command is removed so each handler sees only its own arguments.
    args.erase(args.begin());
    if (command == "make") {
        return Make(args);
    }
    if (command == "info") {
        return Info(args);
    }
    return Fail("comando desconhecido " + std::string(command) + " (veja --help)");
}
