// A whole-file save beside another program that holds one of its files for a while: a
// spreadsheet (no sharing), Defender or the search indexer (sharing even deletion, which still
// keeps Windows from replacing the file), on the old file or on the new one the moment it is
// closed. The holder is a second Windows process (hold_file.exe, built beside this test).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "FileHolder.h"
#include "files/AtomicFile.h"
#include "files/FileCalls_win.h"
#include "files/WinText.h"
#include "support/TempDir.h"

namespace travo {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The moment between the new file's close and its move, when a scanner opens it: the holder
// takes the new file there, once.
struct NewFileHold {
    static inline test::FileHolder* holder = nullptr;
    static inline int seconds = 0;
    static inline bool started = false;
    static BOOL WINAPI Move(LPCWSTR from, LPCWSTR to, DWORD flags) {
        if (holder != nullptr) {
            started = holder->Start(from, seconds, false);
            holder = nullptr;
        }
        return ::MoveFileExW(from, to, flags);
    }
};

TEST(HeldFileSave, WaitsForAHolderAndNeverLosesTheOldFile) {
    enum class Held { OldFile, NewFile };
    struct Case {
        const char* name;
        Held held;
        bool shared;  // FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, as Defender
        int seconds;
        WriteCause cause;  // None: saved
    };
    const Case cases[] = {
        {"old file, shared, 1 s", Held::OldFile, true, 1, WriteCause::None},
        {"old file, shared, 5 s", Held::OldFile, true, 5, WriteCause::InUse},
        {"old file, not shared, 1 s", Held::OldFile, false, 1, WriteCause::None},
        {"old file, not shared, 5 s", Held::OldFile, false, 5, WriteCause::InUse},
        {"new file, 1 s", Held::NewFile, false, 1, WriteCause::None},
        {"new file, 5 s", Held::NewFile, false, 5, WriteCause::InUse},
    };
    const std::vector<std::uint8_t> before{'a', 'n', 't', 'i', 'g', 'o'};
    const std::string saved = "{\"records\":[]}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.File("perfil.json");
        WriteBytes(path, before);
        WriteFailure failure;
        {
            test::FileHolder holder;  // waited for at the end of the block
            if (c.held == Held::OldFile) {
                ASSERT_TRUE(holder.Start(WideFromUtf8(path), c.seconds, c.shared));
            } else {
                NewFileHold::holder = &holder;
                NewFileHold::seconds = c.seconds;
                NewFileHold::started = false;
                WinFileCalls().MoveFileExW = &NewFileHold::Move;
            }
            failure = WriteWholeFile(path, saved.data(), saved.size());
            WinFileCalls() = FileCalls{};
            if (c.held == Held::NewFile) {
                ASSERT_TRUE(NewFileHold::started) << "hold_file.exe did not hold the new file";
            }
        }
        EXPECT_EQ(failure.cause, c.cause) << WriteFailureText(failure);
        const std::vector<std::uint8_t> after = ReadBytes(path);
        if (c.cause == WriteCause::None) {
            EXPECT_EQ(std::string(after.begin(), after.end()), saved);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(WriteFailureText(failure), "o arquivo está aberto em outro programa");
        }
        // Nothing left beside it. (A new file its holder would not let be deleted stays,
        // hidden: nothing else can be done with it.)
        if (c.held == Held::OldFile) {
            EXPECT_EQ(dir.Names(), std::vector<std::string>{"perfil.json"});
        }
    }
}

// Windows refuses to replace a read-only file (Wine does not; the refusal is scripted here):
// after the same attempts, a file that cannot be written at all is no file another program
// holds, and the message says so.
BOOL WINAPI RefuseAsForAReadOnlyFile(LPCWSTR, LPCWSTR, DWORD) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

TEST(HeldFileSave, ReadOnlyFileIsNoPermissionNotHeld) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.File("perfil.json");
    WriteBytes(path, {'a'});
    ASSERT_TRUE(::SetFileAttributesW(WideFromUtf8(path).c_str(), FILE_ATTRIBUTE_READONLY));
    WinFileCalls().MoveFileExW = &RefuseAsForAReadOnlyFile;
    const std::string saved = "novo";
    const WriteFailure failure = WriteWholeFile(path, saved.data(), saved.size());
    WinFileCalls() = FileCalls{};
    ::SetFileAttributesW(WideFromUtf8(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(failure.cause, WriteCause::NoPermission) << WriteFailureText(failure);
    EXPECT_EQ(ReadBytes(path), std::vector<std::uint8_t>{'a'});
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"perfil.json"});
}

}  // namespace
}  // namespace travo
