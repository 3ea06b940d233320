/*
 * Checks where the port map directory is placed and which COM names give a port number.
 */
#include "platform/PortMap.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>

namespace travo {
namespace {

TEST(PortMap, DirectoryFollowsTheRuntimeDirectory) {
    // Copied into a string because a later setenv may invalidate the pointer getenv returned. It
    // is put back at the end only if it was set.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(PortMapDirectory(), "/run/user/1234/travo/ports");
    // An empty value is treated like an unset one: the directory falls back to /tmp with the
    // user's numeric id.
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(PortMapDirectory(), "/tmp/travo-" + std::to_string(getuid()) + "/ports");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(PortMapDirectory(), "/tmp/travo-" + std::to_string(getuid()) + "/ports");
    if (saved) {
        setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
    }
}

TEST(PortMap, ComNames) {
    const std::pair<const char*, int> good[] = {
        {"COM1", 1}, {"COM9", 9}, {"COM100", 100}, {"COM255", 255}};
    for (const auto& [name, number] : good) {
        EXPECT_EQ(ComNumberFromName(name), number) << name;
    }
    // Only COM1 to COM255 in upper case give a number: no leading zero, sign, space, prefix or
    // trailing character.
    for (const char* bad : {"COM0", "COM256", "COM01", "com1", "COM", "COM1a", "COM-1", "COM1000",
                            "XCOM1", "COM 1", ""}) {
        EXPECT_FALSE(ComNumberFromName(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace travo
