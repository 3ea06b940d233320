/*
 * Tests for ComLink, which names a device by a COM<n> symbolic link in a ports directory that
 * Register creates. Automatic numbers run from 200 to 255, and the lowest free one is taken.
 * Occupied names are skipped, while dangling links and stale links to the same device are
 * reclaimed. A wanted number is either taken or refused. The link goes away on Remove or
 * destruction, unless it now points elsewhere. Each test gets a fresh temporary directory and
 * three real target files from the fixture.
 */
#include "emulator/ComLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace travo::emu {
namespace {

namespace fs = std::filesystem;

class ComLinkTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp_.ok());
        // The ports directory sits three levels below the temporary root, so Register must create
        // the missing parents; DirectoriesAreCreatedPrivate checks the permissions of the last
        // two.
        dir_ = temp_.path() / "runtime" / "travo" / "ports";
        // Real files for the links to point to.
        for (const char* name : {"ttyA", "ttyB", "ttyC"}) {
            // The targets must exist, because links to missing files count as dangling and would
            // be reclaimed.
            std::ofstream(temp_.path() / name) << name;
        }
    }
    std::string Target(const char* name) const { return (temp_.path() / name).string(); }
    fs::path Link(int number) const { return dir_ / ("COM" + std::to_string(number)); }

    travo::test::TempDir temp_;
    fs::path dir_;
};

TEST_F(ComLinkTest, TakesNumbersFromTwoHundredUpAndGivesThemBack) {
    std::string error;
    ComLink a;
    ComLink b;
    ASSERT_TRUE(a.Register(dir_, Target("ttyA"), std::nullopt, error)) << error;
    ASSERT_TRUE(b.Register(dir_, Target("ttyB"), std::nullopt, error)) << error;
    // Numbers follow registration order: the first link gets 200, the next 201.
    EXPECT_EQ(a.number(), 200);
    EXPECT_EQ(b.number(), 201);
    EXPECT_EQ(fs::read_symlink(Link(200)).string(), Target("ttyA"));
    EXPECT_EQ(fs::read_symlink(Link(201)).string(), Target("ttyB"));

    a.Remove();
    EXPECT_FALSE(fs::is_symlink(Link(200)));
    EXPECT_FALSE(a.registered());
    a.Remove();  // twice is fine

    ComLink c;
    ASSERT_TRUE(c.Register(dir_, Target("ttyC"), std::nullopt, error)) << error;
    // Freed 200 is reused before 202, so the lowest free number wins.
    EXPECT_EQ(c.number(), 200);
    {
        // The move hands the link over, so the moved-from c must not delete it; the copy's
        // destructor removes it at the closing brace.
        const ComLink moved = std::move(c);
        EXPECT_EQ(moved.number(), 200);
        EXPECT_TRUE(fs::is_symlink(Link(200)));
    }
    // Going out of scope removes the link.
    EXPECT_FALSE(fs::is_symlink(Link(200)));
    // b still owns COM201 and is untouched by the removals of 200.
    EXPECT_TRUE(fs::is_symlink(Link(201)));
}

TEST_F(ComLinkTest, DirectoriesAreCreatedPrivate) {
    std::string error;
    ComLink link;
    ASSERT_TRUE(link.Register(dir_, Target("ttyA"), std::nullopt, error)) << error;
    for (const fs::path& d : {dir_, dir_.parent_path()}) {
        struct stat info {};
        ASSERT_EQ(::stat(d.c_str(), &info), 0);
        // Only the permission bits are compared: owner read, write and search, nothing for group
        // or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << d;
    }
}

TEST_F(ComLinkTest, OccupiedNamesAreSkippedDanglingLinksReclaimed) {
    fs::create_directories(dir_);
    std::ofstream(Link(200)) << "a file, not a link";      // occupied
    fs::create_symlink(Target("ttyC"), Link(201));         // live link
    fs::create_symlink(temp_.path() / "gone", Link(202));  // dangling
    fs::create_directory(Link(203));                       // occupied

    std::string error;
    ComLink first;
    ComLink second;
    ASSERT_TRUE(first.Register(dir_, Target("ttyA"), std::nullopt, error)) << error;
    ASSERT_TRUE(second.Register(dir_, Target("ttyB"), std::nullopt, error)) << error;
    // Trace: 200 is a file and 201 a live link, so both are skipped; 202 dangles and goes to
    // first; 203 is a directory, so second lands on 204.
    EXPECT_EQ(first.number(), 202);
    EXPECT_EQ(fs::read_symlink(Link(202)).string(), Target("ttyA"));
    EXPECT_EQ(second.number(), 204);
    EXPECT_EQ(fs::read_symlink(Link(201)).string(), Target("ttyC"));
    EXPECT_TRUE(fs::is_regular_file(Link(200)));
}

// A port killed before it removed its link left COM200 to a pseudo-terminal that the system
// has now given to us: registering removes it first, so our device has one number.
TEST_F(ComLinkTest, AStaleLinkToOurOwnDeviceIsRemoved) {
    fs::create_directories(dir_);
    fs::create_symlink(Target("ttyA"), Link(200));  // stale: ttyA is ours now
    fs::create_symlink(Target("ttyB"), Link(201));  // someone else's, alive
    // COM230 is removed even though it is not the number handed out, so ttyA ends up with exactly
    // one name.
    fs::create_symlink(Target("ttyA"), Link(230));  // stale too

    std::string error;
    ComLink link;
    ASSERT_TRUE(link.Register(dir_, Target("ttyA"), std::nullopt, error)) << error;
    EXPECT_EQ(link.number(), 200);
    EXPECT_EQ(fs::read_symlink(Link(200)).string(), Target("ttyA"));
    EXPECT_EQ(fs::read_symlink(Link(201)).string(), Target("ttyB"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link(230))));
}

TEST_F(ComLinkTest, WantedNumberIsTakenOrRefused) {
    std::string error;
    ComLink seven;
    ASSERT_TRUE(seven.Register(dir_, Target("ttyA"), 7, error)) << error;
    EXPECT_EQ(seven.number(), 7);
    EXPECT_EQ(fs::read_symlink(Link(7)).string(), Target("ttyA"));

    ComLink again;
    // A wanted number held by a live link fails outright rather than falling back, names COM7 in
    // the error, and leaves the existing link pointing at ttyA.
    EXPECT_FALSE(again.Register(dir_, Target("ttyB"), 7, error));
    EXPECT_NE(error.find("COM7"), std::string::npos) << error;
    EXPECT_FALSE(again.registered());
    EXPECT_EQ(fs::read_symlink(Link(7)).string(), Target("ttyA"));

    // Zero, 256 and a negative number are each refused with a non-empty message.
    for (const int bad : {0, 256, -3}) {
        error.clear();
        EXPECT_FALSE(again.Register(dir_, Target("ttyB"), bad, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(ComLinkTest, RunsOutOfNumbersAfterTwoHundredFiftyFive) {
    fs::create_directories(dir_);
    // Live links fill every automatic number from 200 to 255.
    for (int n = 200; n <= 255; ++n) {
        fs::create_symlink(Target("ttyC"), Link(n));
    }
    std::string error;
    ComLink link;
    EXPECT_FALSE(link.Register(dir_, Target("ttyA"), std::nullopt, error));
    // Running out is reported, and the search does not drop below 200.
    EXPECT_NE(error.find("255"), std::string::npos) << error;
    // Numbers below 200 are only for those who ask for them.
    EXPECT_FALSE(fs::exists(Link(199)));
}

TEST_F(ComLinkTest, RemoveLeavesSomeoneElsesLinkAlone) {
    std::string error;
    ComLink link;
    ASSERT_TRUE(link.Register(dir_, Target("ttyA"), std::nullopt, error)) << error;
    // Another program replaced the link meanwhile (say, after taking it for dangling).
    fs::remove(Link(200));
    fs::create_symlink(Target("ttyB"), Link(200));
    link.Remove();
    EXPECT_EQ(fs::read_symlink(Link(200)).string(), Target("ttyB"));
}

TEST_F(ComLinkTest, UnusableDirectoryIsReported) {
    const fs::path file = temp_.path() / "plain";
    std::ofstream(file) << "x";
    std::string error;
    ComLink link;
    // The parent path is a regular file, so the directory cannot be made and Register fails with a
    // message.
    EXPECT_FALSE(link.Register(file / "ports", Target("ttyA"), std::nullopt, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace travo::emu
