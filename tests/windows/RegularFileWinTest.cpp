// The Windows side of opening named files: only regular files are opened, whatever else a path
// may name on Windows (a folder, a device such as NUL or a COM port, a named pipe), paths are
// UTF-8, and the identity of a file is the same through a path and through an open stream.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "files/RegularFile.h"
#include "files/WinText.h"
#include "support/TempDir.h"

namespace travo {
namespace {

using test::TempDir;

TEST(RegularFileWindows, OnlyRegularFilesAreOpened) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() / "pasta"));
    const std::string pipeName =
        "\\\\.\\pipe\\travo-test-" + std::to_string(::GetCurrentProcessId());
    HANDLE pipe = ::CreateNamedPipeW(WideFromUtf8(pipeName).c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE, 1, 64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);

    struct Case {
        std::string path;
        FileOpenMode mode;
        FileOpenRefusal refusal;
    };
    const Case cases[] = {
        {dir.File("pasta"), FileOpenMode::Read, FileOpenRefusal::NotRegular},
        {dir.File("pasta"), FileOpenMode::Truncate, FileOpenRefusal::NotRegular},
        {"NUL", FileOpenMode::Read, FileOpenRefusal::NotRegular},
        {"NUL", FileOpenMode::Truncate, FileOpenRefusal::NotRegular},
        {pipeName, FileOpenMode::Append, FileOpenRefusal::NotRegular},
        {dir.File("nada.bin"), FileOpenMode::Read, FileOpenRefusal::NotFound},
        {dir.File("sem/pasta.bin"), FileOpenMode::Truncate, FileOpenRefusal::NotFound},
    };
    for (const Case& c : cases) {
        const RegularFileOpen opened = OpenRegularFile(c.path, c.mode);
        EXPECT_EQ(opened.file, nullptr) << c.path;
        EXPECT_EQ(opened.refusal, c.refusal) << c.path;
        if (opened.file != nullptr) {
            std::fclose(opened.file);
        }
    }
    ::CloseHandle(pipe);
}

TEST(RegularFileWindows, Utf8NamesAndEveryModeWork) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("perfil-configuração-São Paulo.bin");

    RegularFileOpen created = OpenRegularFile(path, FileOpenMode::CreateNew);
    ASSERT_NE(created.file, nullptr);
    std::fputs("abc", created.file);
    std::fclose(created.file);
    EXPECT_EQ(OpenRegularFile(path, FileOpenMode::CreateNew).refusal, FileOpenRefusal::Exists);

    RegularFileOpen appended = OpenRegularFile(path, FileOpenMode::Append);
    ASSERT_NE(appended.file, nullptr);
    std::fputs("de\n\x01\x1a", appended.file);  // binary: no newline or end-of-file translation
    std::fclose(appended.file);

    RegularFileOpen read = OpenRegularFile(path, FileOpenMode::Read);
    ASSERT_NE(read.file, nullptr);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, read.file), 8u);
    EXPECT_EQ(std::string(text, 8), std::string("abcde\n\x01\x1a", 8));
    const auto throughStream = IdentityOf(read.file);
    std::fclose(read.file);
    const auto throughPath = IdentityOf(path);
    ASSERT_TRUE(throughStream.has_value());
    ASSERT_TRUE(throughPath.has_value());
    EXPECT_EQ(*throughStream, *throughPath);
    EXPECT_NE(IdentityOf(dir.File("pasta-inexistente")), throughPath);

    RegularFileOpen emptied = OpenRegularFile(path, FileOpenMode::Truncate);
    ASSERT_NE(emptied.file, nullptr);
    std::fclose(emptied.file);
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::u8path(path)), 0u);
}

}  // namespace
}  // namespace travo
