/*
 * Runs the built travo-image program as a child process and checks its make, info and help
 * commands from outside, by exit code and by the exact text on stdout and stderr. Images made by
 * make are compared byte for byte with the hand-made vectors and loaded back with LoadImage.
 * Info's output is checked against the loader's texts and messages. Refusals must exit 1 with one
 * Portuguese line on stderr and leave no image or stray file behind. Each test has its own
 * temporary directory, which also holds the child's captured output.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "ImageVectors.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"

namespace travo {
namespace {

// exitCode stays -1 when the spawn fails or the child does not exit normally, so a crash never
// passes for exit 0 or 1.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the real travo-image program with TZ=UTC, its output into files of `dir`.
RunResult RunImageTool(const test::TempDir& dir, const std::vector<std::string>& args) {
    // Both capture files are opened with O_TRUNC on each run, so they hold only this run's output.
    const std::string outPath = dir.File("stdout.txt");
    const std::string errPath = dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // argv[0] is the program path; argStrings owns the strings, and argv only points into them, so
    // argStrings must outlive the posix_spawn call.
    std::vector<std::string> argStrings = {TRAVO_IMAGE_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings) {
        // data() gives the non-const char* that posix_spawn's argv needs.
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::string tz = "TZ=UTC";
    // The child's environment holds TZ=UTC alone, so the date text info prints is the same on
    // every machine and no other variable of the test process reaches the child.
    char* envp[] = {tz.data(), nullptr};

    RunResult result;
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, TRAVO_IMAGE_PATH, &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn, out and err stay empty and exitCode stays -1.
    if (spawned != 0) {
        return result;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    // The files are read only after waiting for the child.
    const auto out = test::ReadBytes(outPath);
    const auto err = test::ReadBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

class ImageToolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    // Fills firmware_ with a pattern and writes it to firmware.raw; firmware_ is kept to compare
    // with what an image carries. Each call overwrites the same file.
    std::string WriteFirmware(std::size_t size) {
        firmware_.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            firmware_[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
        }
        const std::string path = dir_.File("firmware.raw");
        test::WriteBytes(path, firmware_);
        return path;
    }

    test::TempDir dir_;
    std::vector<std::uint8_t> firmware_;
};

TEST_F(ImageToolTest, MadeImageCarriesTheFirmwareAndInfoPrintsItsTexts) {
    // 581 bytes: three full 192-byte packets and a last packet of 5 bytes.
    const std::string firmware = WriteFirmware(192 * 3 + 5);
    const std::string image = dir_.File("nova.bin");
    // 48879 is 0xBEEF; with time 0x60000000 these are the identifier and build time of
    // ImageHeader, so the header made must equal ImageHeader(4).
    const auto made = RunImageTool(dir_, {"make", "--model", "37", "--version", "0x12", "--id",
                                          "48879", "--time", "0x60000000", firmware, "-o", image});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const auto bytes = test::ReadBytes(image);
    ASSERT_EQ(bytes.size(), kImageHeaderSize + 4 * kPacketRecordSize);
    // The header is the hand-made one of the loader's tests, with 4 packets.
    const auto header = test::ImageHeader(4);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // Every byte the loader does not read is zero.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t* record = bytes.data() + kImageHeaderSize + i * kPacketRecordSize;
        const std::size_t length = i < 3 ? 192 : 5;
        EXPECT_EQ(GetU16LE(record + 6), length);
        // Bytes 4, 5 and 8 to 15 are the record bytes PacketRecord marks as not read.
        for (const std::size_t at : {4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) {
            EXPECT_EQ(record[at], 0) << i << ' ' << at;
        }
        // Every byte from the end of the data to the end of the 208-byte record must be zero.
        for (std::size_t at = kPacketDataOffset + length; at < kPacketRecordSize; ++at) {
            ASSERT_EQ(record[at], 0) << i << ' ' << at;
        }
    }
    auto store = std::make_unique<FirmwareImage>();
    // The made image must load, and its packets laid end to end must give back the firmware file.
    ASSERT_TRUE(LoadImage(bytes, *store).accepted);
    std::vector<std::uint8_t> carried;
    for (std::size_t i = 0; i < store->packetCount(); ++i) {
        const auto data = store->packetData(i);
        carried.insert(carried.end(), data.begin(), data.end());
    }
    EXPECT_EQ(carried, firmware_);

    const auto info = RunImageTool(dir_, {"info", image});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.out,
              "TRAVO-VAN\nV1.02 - (oficial)\nQuinta 14 de Janeiro de 2021  -  08:25:36\n"
              "Pacotes: 4\n");
}

TEST_F(ImageToolTest, InfoPrintsTheLoadersMessagesInOrder) {
    auto truncated = test::TwoPacketImage();
    truncated.resize(truncated.size() - 1);
    const std::string truncatedPath = dir_.File("truncated.bin");
    test::WriteBytes(truncatedPath, truncated);
    const std::string modelPath = dir_.File("model.bin");
    // Model 61 with no packets: only the model message appears, since the model is checked before
    // the packet count.
    test::WriteBytes(modelPath, test::ImageHeader(0, 61));

    struct Case {
        std::string path;
        std::string out;
    };
    // The truncated image gives both packet-refusal messages, each on its own line and in order.
    const Case cases[] = {
        {truncatedPath, "Erro ao ler os pacotes de dados.\nModelo de Hardware não suportado.\n"},
        {modelPath, "Modelo de equipamento não suportado.\n"},
        {dir_.File("missing.bin"), "Erro ao tentar abrir o arquivo.\n"},
    };
    for (const Case& c : cases) {
        const auto info = RunImageTool(dir_, {"info", c.path});
        EXPECT_EQ(info.exitCode, 1) << c.path;
        EXPECT_EQ(info.out, c.out) << c.path;
    }
}

TEST_F(ImageToolTest, MakeRefusesBadArguments) {
    const std::string firmware = WriteFirmware(10);
    const std::string image = dir_.File("x.bin");
    // The base has every option but --model; each case appends one bad --model, and model.back()
    // labels a failure, which for the last case is "--model" itself.
    const std::vector<std::string> base = {"--version", "1",      "--id", "2",  "--time",
                                           "3",         firmware, "-o",   image};
    const std::vector<std::vector<std::string>> cases = {
        {"--model", "38"},     // not an accepted model
        {"--model", "256"},    // not a byte
        {"--model", "0x"},     // no digits
        {"--model", "37abc"},  // trailing text
        {"--model", "-37"},    // no sign
        {"--model"},           // no value
    };
    for (const auto& model : cases) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), base.begin(), base.end());
        args.insert(args.end(), model.begin(), model.end());
        const auto made = RunImageTool(dir_, args);
        EXPECT_EQ(made.exitCode, 1) << model.back();
        EXPECT_FALSE(made.err.empty()) << model.back();
    }
    // Missing option, and a firmware one byte larger than 2614 packets.
    EXPECT_EQ(RunImageTool(dir_, {"make", "--model", "37", firmware, "-o", image}).exitCode, 1);
    // One byte more than 2614 full packets; this overwrites firmware.raw.
    const std::string large = WriteFirmware(2614 * 192 + 1);
    EXPECT_EQ(RunImageTool(dir_, {"make", "--model", "37", "--version", "1", "--id", "2", "--time",
                                  "3", large, "-o", image})
                  .exitCode,
              1);
    // No refused run left an image at x.bin.
    EXPECT_FALSE(std::filesystem::exists(image));
    EXPECT_EQ(RunImageTool(dir_, {"frobnicate"}).exitCode, 1);
    EXPECT_EQ(RunImageTool(dir_, {}).exitCode, 1);
}

// Every refusal says what is wrong, in Portuguese, and leaves no image behind.
TEST_F(ImageToolTest, RefusalsNameTheProblemInPortuguese) {
    const std::string firmware = WriteFirmware(10);
    const std::string empty = dir_.File("empty.raw");
    test::WriteBytes(empty, {});
    const std::string image = dir_.File("x.bin");
    const std::vector<std::string> options = {"--model", "37", "--version", "1",
                                              "--id",    "2",  "--time",    "3"};
    // Builds a make command with all four valid options first, then the given tail, so an option
    // repeated in the tail comes after its valid value.
    const auto make = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = {"make"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), tail.begin(), tail.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // 70000 is above 65535, the most the identifier's two header bytes hold.
    const Case cases[] = {
        {make({empty, "-o", image}),
         "o arquivo de firmware " + empty + " está vazio: a imagem não teria nenhum pacote"},
        {make({firmware, "-o", image, "--model", "38"}), "o modelo deve ser 37, 51 ou 56"},
        {make({firmware, "-o", image, "--id", "70000"}), "valor inválido para --id: 70000"},
        {make({firmware, "-o", image, "--time"}), "--time precisa de um valor"},
        {make({firmware, "-o"}), "-o precisa do nome do arquivo"},
        {make({firmware, firmware, "-o", image}), "mais de um arquivo de firmware"},
        {make({firmware, "-x"}), "opção desconhecida -x"},
        {{"make", firmware, "-o", image},
         "make precisa de --model, --version, --id, --time, FIRMWARE e -o IMAGEM"},
        {make({dir_.File("none.raw"), "-o", image}),
         "não foi possível ler o arquivo de firmware " + dir_.File("none.raw")},
        {{"info"}, "info precisa de um arquivo de imagem"},
        {{"frobnicate"}, "comando desconhecido frobnicate (veja --help)"},
    };
    for (const Case& c : cases) {
        const auto run = RunImageTool(dir_, c.args);
        EXPECT_EQ(run.exitCode, 1) << c.err;
        // stderr must be exactly the program name, the message and one newline.
        EXPECT_EQ(run.err, "travo-image: " + c.err + "\n");
        EXPECT_FALSE(std::filesystem::exists(image)) << c.err;
    }
}

// An image of no packets (a header alone, as an empty firmware once gave) is refused by info
// as by the update window.
TEST_F(ImageToolTest, InfoRefusesAnImageOfNoPackets) {
    const std::string path = dir_.File("vazia.bin");
    test::WriteBytes(path, test::ImageHeader(0));
    const auto info = RunImageTool(dir_, {"info", path});
    EXPECT_EQ(info.exitCode, 1);
    // stdout is exactly the loader's no-packets message and a newline.
    EXPECT_EQ(info.out, std::string(kImageNoPackets) + "\n");
}

// An image already there survives a disk too small for the new one; a FIFO or a folder is
// refused before anything is written to it; nothing is left beside them.
TEST_F(ImageToolTest, MakeWritesTheImageWholeOrNotAtAll) {
    // 100 packets make an image of 28 + 100 × 208 = 20828 bytes, above the 8192-byte limit used
    // below.
    const std::string firmware = WriteFirmware(192 * 100);
    const std::string image = dir_.File("update.bin");
    const std::vector<std::string> make = {"make", "--model", "37", "--version", "0x13", "--id",
                                           "7",    "--time",  "1",  firmware,    "-o"};
    auto makeTo = [&](const std::string& path) {
        std::vector<std::string> args = make;
        args.push_back(path);
        return RunImageTool(dir_, args);
    };
    // The first make writes a good update.bin, which every refused run must leave as it was.
    ASSERT_EQ(makeTo(image).exitCode, 0);
    const std::vector<std::uint8_t> old = test::ReadBytes(image);
    ASSERT_GT(old.size(), 8192u);
    ASSERT_EQ(::mkfifo(dir_.File("pipe.bin").c_str(), 0600), 0);
    // A reader on the FIFO: a writer that opened it would not even block, it would send the
    // image into the pipe.
    const int reader = ::open(dir_.File("pipe.bin").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::filesystem::create_directory(dir_.File("pasta.bin"));

    struct Case {
        const char* target;
        std::uint64_t sizeLimit;  // 0: none
        const char* cause;
    };
    const Case cases[] = {
        {"update.bin", 8192, "(arquivo grande demais para o disco)"},
        {"pipe.bin", 0, "(não é um arquivo comum)"},
        {"pasta.bin", 0, "(é uma pasta)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The directory's names before the run; the same names afterwards show that no temporary
        // or partial file was left.
        const std::vector<std::string> before = dir_.Names();
        RunResult made;
        {
            // The limit lives only in this block, around the run, so the checks that read files
            // below run without it.
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
                ASSERT_TRUE(limit->ok());
            }
            made = makeTo(dir_.File(c.target));
        }
        EXPECT_EQ(made.exitCode, 1);
        // The error must name both the target path and the cause.
        EXPECT_NE(made.err.find(dir_.File(c.target)), std::string::npos) << made.err;
        EXPECT_NE(made.err.find(c.cause), std::string::npos) << made.err;
        EXPECT_EQ(test::ReadBytes(image), old);
        EXPECT_EQ(dir_.Names(), before);
    }
    char byte = 0;
    // With no writer and nothing written, a read from the nonblocking FIFO returns 0 instead of a
    // byte.
    EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing went into the FIFO
    ::close(reader);
}

TEST_F(ImageToolTest, HelpExitsZero) {
    // --help prints its usage on stdout, including the make line.
    const auto help = RunImageTool(dir_, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("travo-image make --model M"), std::string::npos);
}

}  // namespace
}  // namespace travo
