/*
 * Runs the real port scan on this machine with XDG_RUNTIME_DIR pointed at a temporary directory,
 * where a registered COM201 links to a plain file. It checks the list's general rules, and that
 * the registered entry comes last with its canonical target.
 */
#include "platform/PortScan.h"

#include "platform/PortMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "FakeSysfs.h"

namespace travo {
namespace {

namespace fs = std::filesystem;

TEST(PortScan, ThisMachinePlusARegisteredPort) {
    test::TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    // The variable is set before PortMapDirectory() is called, so the COM201 link is made with the
    // temporary directory in place.
    setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    test::WriteFile(tmp.path() / "pts" / "3", "");
    fs::create_directories(PortMapDirectory());
    fs::create_symlink(tmp.path() / "pts" / "3", PortMapDirectory() / "COM201");

    std::vector<ComPortEntry> entries;
    EXPECT_NO_THROW(entries = ListComPorts());

    // Restored before the first ASSERT, which would return early and leave the variable naming a
    // directory about to be removed.
    if (saved) {
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    std::set<int> numbers;
    for (const ComPortEntry& entry : entries) {
        EXPECT_GE(entry.number, 1);
        EXPECT_LE(entry.number, entry.registered ? 255 : 199);
        EXPECT_TRUE(numbers.insert(entry.number).second) << "COM" << entry.number << " twice";
    }
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.number < b.number; }));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().number, 201);
    EXPECT_TRUE(entries.back().registered);
    EXPECT_EQ(entries.back().devicePath, fs::canonical(tmp.path() / "pts" / "3").string());
}

}  // namespace
}  // namespace travo
