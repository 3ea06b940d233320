// Files written whole or not at all: a target that already holds a file keeps every byte of it
// whatever goes wrong, nothing is left beside it, and what is not a regular file is refused
// before anything is opened.
#include "files/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace travo {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::vector<std::uint8_t> kOld = {'o', 'l', 'd', '\n'};

std::vector<std::uint8_t> Bytes(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t k = 0; k < size; ++k) {
        bytes[k] = static_cast<std::uint8_t>(k * 7 + 1);
    }
    return bytes;
}

// Each way a write can fail, over what the target already is: the target is unchanged, the
// folder holds nothing new, and the cause is the one the technician is told.
TEST(AtomicFile, AFailedWriteLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        const char* target;  // inside the test's folder, or absolute
        void (*prepare)(const TempDir& dir);
        std::uint64_t sizeLimit;  // 0: none
        WriteCause cause;
    };
    const Case cases[] = {
        {"the disk takes only part of it", "old.bin",
         [](const TempDir& dir) { WriteBytes(dir.File("old.bin"), kOld); }, 4096,
         WriteCause::TooLarge},
        {"a folder", "folder.bin",
         [](const TempDir& dir) { fs::create_directory(dir.File("folder.bin")); }, 0,
         WriteCause::Folder},
        {"a FIFO without a reader", "pipe.bin",
         [](const TempDir& dir) { ASSERT_EQ(::mkfifo(dir.File("pipe.bin").c_str(), 0600), 0); }, 0,
         WriteCause::NotRegular},
        {"a missing folder", "missing/new.bin", [](const TempDir&) {}, 0,
         WriteCause::FolderMissing},
        {"a folder that takes no files", "/proc/new.bin", [](const TempDir&) {}, 0,
         WriteCause::FolderRefuses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        c.prepare(dir);
        const std::vector<std::string> before = dir.Names();
        const std::string target = c.target[0] == '/' ? c.target : dir.File(c.target);
        // Read only when regular: a FIFO would block the reader, a folder throws.
        const bool regular = fs::is_regular_file(target);
        const std::vector<std::uint8_t> old = regular ? ReadBytes(target) : kOld;
        const fs::file_type type = fs::symlink_status(target).type();
        const std::vector<std::uint8_t> data = Bytes(64 * 1024);
        WriteFailure failure;
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
                ASSERT_TRUE(limit->ok());
            }
            failure = WriteWholeFile(target, data.data(), data.size());
        }
        EXPECT_EQ(failure.cause, c.cause) << WriteFailureText(failure);
        EXPECT_EQ(dir.Names(), before);
        EXPECT_EQ(fs::symlink_status(target).type(), type);
        if (regular) {
            EXPECT_EQ(ReadBytes(target), old);
        }
    }
}

// A write that succeeds replaces the whole content at once, keeps the permissions of the file it
// replaces, and writes through a symbolic link to the file it names.
TEST(AtomicFile, AWholeWriteReplacesTheContentAndKeepsPermissionsAndLinks) {
    TempDir dir;
    const std::string real = dir.File("real.json");
    WriteBytes(real, Bytes(100 * 1024));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, dir.File("link.json"));

    const std::vector<std::uint8_t> data = {'{', '}', '\n'};
    ASSERT_FALSE(WriteWholeFile(dir.File("link.json"), data.data(), data.size()));
    EXPECT_EQ(ReadBytes(real), data);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.json")));
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.json", "real.json"}));

    // A new file, and an empty one.
    ASSERT_FALSE(WriteWholeFile(dir.File("empty"), nullptr, 0));
    EXPECT_TRUE(fs::is_regular_file(dir.File("empty")));
    EXPECT_EQ(fs::file_size(dir.File("empty")), 0u);
}

// Until it is committed the target is untouched; dropped without a commit, nothing is left.
TEST(AtomicFile, UncommittedWritesNeverReachTheTarget) {
    TempDir dir;
    const std::string target = dir.File("track.gpx");
    WriteBytes(target, kOld);
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_EQ(std::fflush(file.file()), 0);
        EXPECT_EQ(ReadBytes(target), kOld);
        EXPECT_EQ(dir.Names().size(), 2u);  // the target and the new file beside it
    }
    EXPECT_EQ(ReadBytes(target), kOld);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"track.gpx"});

    AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_FALSE(file.Commit());  // once only
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"track.gpx"});
}

}  // namespace
}  // namespace travo
