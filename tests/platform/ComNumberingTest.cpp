/*
 * Tests how serial devices get COM numbers. Each device's identity string is hashed with FNV-1a
 * into COM33..COM199, while ttyS0..ttyS31 keep index plus one. Collisions take the next free
 * number in identity order, wrapping at the top. COM links in a port-map directory reserve their
 * numbers ahead of any device. FakeSysfs builds the sysfs and /dev trees that ScanSysfsTty reads,
 * and AssignComNumbers returns entries sorted by number.
 */
#include "platform/ComNumbering.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "FakeSysfs.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

// Builds a device under a fake /dev path, with the given name and identity and the last field left
// empty.
TtyDevice Device(const std::string& name, const std::string& identity) {
    return {"/travo-test/dev/" + name, name, identity, ""};
}

// number -> identity, the part of the result a technician relies on.
std::vector<std::pair<int, std::string>> Numbers(const std::vector<ComPortEntry>& entries) {
    // Drops paths and descriptions, leaving (number, identity) pairs in the result's order, which
    // is ascending by number.
    std::vector<std::pair<int, std::string>> numbers;
    for (const ComPortEntry& entry : entries) {
        numbers.emplace_back(entry.number, entry.identity);
    }
    return numbers;
}

// An identity starting with `prefix` whose first choice is `home`. Prefixes fix the order in
// which the numbering sees the identities.
std::string IdentityWithHome(int home, const std::string& prefix) {
    // Brute-force search: appends 0, 1, 2… to the prefix until the hash lands on `home`. After a
    // million tries without a hit it fails the test and returns an empty string.
    for (int i = 0; i < 1000000; ++i) {
        std::string identity = prefix + std::to_string(i);
        if (HashedComNumber(identity) == home) {
            return identity;
        }
    }
    ADD_FAILURE() << "no identity found for COM" << home;
    return {};
}

TEST(ComNumbering, HashIsPinned) {
    // Published FNV-1a test vectors.
    EXPECT_EQ(Fnv1a32(""), 0x811c9dc5u);
    EXPECT_EQ(Fnv1a32("a"), 0xe40c292cu);
    EXPECT_EQ(Fnv1a32("foobar"), 0xbf9cf968u);
    // Numbers technicians have written down: they must not move between releases.
    const std::pair<const char*, int> pinned[] = {
        {"usb:0403:6001:A50285BI:00", 177},
        {"usb:1a86:7523:path=1-1.2:00", 35},
        {"usb:1a86:7523:path=1-1.3:00", 58},
        {"tty:ttyS32", 98},
    };
    for (const auto& [identity, number] : pinned) {
        EXPECT_EQ(HashedComNumber(identity), number) << identity;
    }
}

// 20000 distinct identities reach every value in the range: 199 - 33 + 1 = 167 numbers, none
// outside it.
TEST(ComNumbering, HashedNumbersCoverExactlyThirtyThreeToOneNinetyNine) {
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        seen.insert(HashedComNumber("usb:0403:6001:S" + std::to_string(i) + ":00"));
    }
    EXPECT_EQ(seen.size(), 167u);
    EXPECT_EQ(*seen.begin(), 33);
    EXPECT_EQ(*seen.rbegin(), 199);
}

TEST(ComNumbering, ScannedDevicesGetStableNumbers) {
    FakeSysfs sys;
    // ttyS0 and ttyS3 take 1 and 4 by index. ttyS1 from AddPlatform8250(1, 0) gets no entry, as
    // the expected list shows.
    sys.AddPnp8250(0, 4);
    sys.AddPlatform8250(1, 0);
    sys.AddPnp8250(3, 4);
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.4", kFtdi), 0);
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.2", kCh340), 0);
    sys.AddUsbSerial("ttyUSB2", sys.AddUsbDevice("1-1.3", kCh340), 0);
    sys.AddAcm("ttyACM0", sys.AddUsbDevice("1-1.5", kArduino), 0);
    const auto scan = [](const FakeSysfs& s) {
        return AssignComNumbers(ScanSysfsTty(s.ClassTty(), s.Dev(), DevNodeKind::AnyFile), {});
    };

    // The USB numbers match the pinned hashes. The CH340s are told apart by their path=1-1.2 and
    // path=1-1.3, and the FTDI and Arduino by their serials.
    const auto entries = scan(sys);

    const std::vector<std::pair<int, std::string>> expected = {
        {1, "tty:ttyS0"},
        {4, "tty:ttyS3"},
        {35, "usb:1a86:7523:path=1-1.2:00"},
        {58, "usb:1a86:7523:path=1-1.3:00"},
        {177, "usb:0403:6001:A50285BI:00"},
        {193, "usb:2341:0043:75833353035351C0E1A1:00"},
    };
    EXPECT_EQ(Numbers(entries), expected);
    for (const ComPortEntry& entry : entries) {
        // Scanned devices are never registered, and each path points at a node FakeSysfs created.
        EXPECT_FALSE(entry.registered);
        EXPECT_TRUE(fs::exists(entry.devicePath)) << entry.devicePath;
    }
    // Index 4 is COM177, the FTDI adapter, which sits on ttyUSB0 in this boot.
    EXPECT_EQ(entries[4].devicePath, sys.DevNode("ttyUSB0").string());
    EXPECT_EQ(entries[4].description, "FTDI FT232R USB UART");
    // A second scan of the same tree gives identical entries, descriptions and paths included.
    EXPECT_EQ(scan(sys), entries);

    // Next boot: everything enumerated the other way round, so the kernel names differ.
    FakeSysfs reboot;
    reboot.AddAcm("ttyACM0", reboot.AddUsbDevice("1-1.5", kArduino), 0);
    reboot.AddUsbSerial("ttyUSB0", reboot.AddUsbDevice("1-1.3", kCh340), 0);
    reboot.AddUsbSerial("ttyUSB1", reboot.AddUsbDevice("1-1.2", kCh340), 0);
    reboot.AddUsbSerial("ttyUSB2", reboot.AddUsbDevice("1-1.4", kFtdi), 0);
    reboot.AddPnp8250(3, 4);
    reboot.AddPnp8250(0, 4);
    // Identities come from USB paths and serials rather than kernel names, so the reversed
    // enumeration yields the same numbers.
    EXPECT_EQ(Numbers(scan(reboot)), expected);
}

TEST(ComNumbering, TtySKeepsItsClassicNumber) {
    // Covers the edges of the classic range. ttyS31 gives 32, while ttyS32, ttyS100 and ttySAC0
    // fall back to hashing; the pinned test shows ttyS32 hashing to 98.
    const std::vector<TtyDevice> devices = {
        Device("ttyS0", "tty:ttyS0"),     Device("ttyS9", "tty:ttyS9"),
        Device("ttyS31", "tty:ttyS31"),   Device("ttyS32", "tty:ttyS32"),
        Device("ttyS100", "tty:ttyS100"), Device("ttySAC0", "tty:ttySAC0"),
    };
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "tty:ttyS0"},    {10, "tty:ttyS9"},  {32, "tty:ttyS31"},
        {49, "tty:ttySAC0"}, {98, "tty:ttyS32"}, {114, "tty:ttyS100"},
    };
    EXPECT_EQ(Numbers(AssignComNumbers(devices, {})), expected);
}

TEST(ComNumbering, CollisionsTakeTheNextFreeNumberInIdentityOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> identities;
        std::vector<int> numbers;  // for each identity
    };
    // The number is taken from the hash of each identity. The prefixes fix the sort order a, b, c,
    // so whichever sorts first wins a contested number and later ones step forward from it.
    const Case cases[] = {
        {"two on one number, then a third whose number was taken by the second",
         {IdentityWithHome(100, "usb:a:"), IdentityWithHome(100, "usb:b:"),
          IdentityWithHome(101, "usb:c:")},
         {100, 101, 102}},
        {"the one sorted first keeps its own number",
         {IdentityWithHome(101, "usb:0:"), IdentityWithHome(100, "usb:a:"),
          IdentityWithHome(100, "usb:b:")},
         {101, 100, 102}},
        {"past COM199 the search wraps to COM33",
         {IdentityWithHome(199, "usb:d:"), IdentityWithHome(199, "usb:e:"),
          IdentityWithHome(33, "usb:f:")},
         {199, 33, 34}},
    };
    for (const Case& c : cases) {
        std::vector<TtyDevice> devices;
        for (std::size_t k = 0; k < c.identities.size(); ++k) {
            devices.push_back(Device("ttyUSB" + std::to_string(k), c.identities[k]));
        }
        std::vector<std::pair<int, std::string>> expected;
        for (std::size_t k = 0; k < c.identities.size(); ++k) {
            expected.emplace_back(c.numbers[k], c.identities[k]);
        }
        // Expected pairs are sorted by number because the result comes out in that order.
        std::sort(expected.begin(), expected.end());

        // Whatever order the devices were listed in.
        for (std::size_t turn = 0; turn < devices.size(); ++turn) {
            std::rotate(devices.begin(), devices.begin() + 1, devices.end());
            EXPECT_EQ(Numbers(AssignComNumbers(devices, {})), expected) << c.what;
            std::reverse(devices.begin(), devices.end());
            EXPECT_EQ(Numbers(AssignComNumbers(devices, {})), expected) << c.what;
        }
    }
}

TEST(ComNumbering, MoreDevicesThanNumbers) {
    const fs::path target = fs::canonical(fs::temp_directory_path());
    // COM50 is registered to an existing directory, taking one of the 167 hashed numbers and
    // leaving 166 for devices.
    const std::vector<RegisteredPort> registered = {{50, target}};
    std::vector<TtyDevice> devices;
    std::vector<std::string> identities;
    for (int i = 0; i < 200; ++i) {
        identities.push_back("usb:0403:6001:S" + std::to_string(i) + ":00");
        devices.push_back(Device("ttyUSB" + std::to_string(i), identities.back()));
    }
    // ttyS40 lies beyond the classic range, so it competes for a hashed number with the 200 USB
    // devices: 201 devices for 166 numbers.
    devices.push_back(Device("ttyS40", "tty:ttyS40"));

    const auto entries = AssignComNumbers(devices, registered);

    // 166 free numbers in COM33..COM199; they go to the first devices in identity order.
    identities.push_back("tty:ttyS40");
    std::sort(identities.begin(), identities.end());
    // The 166 identities that sort first are the ones expected to receive numbers; the other 35
    // are left out of the result.
    identities.resize(166);
    std::set<std::string> listed;
    std::set<int> numbers;
    for (const ComPortEntry& entry : entries) {
        numbers.insert(entry.number);
        if (!entry.registered) {
            listed.insert(entry.identity);
            EXPECT_GE(entry.number, 33);
            EXPECT_LE(entry.number, 199);
        }
    }
    EXPECT_EQ(listed, std::set<std::string>(identities.begin(), identities.end()));
    EXPECT_EQ(numbers.size(), entries.size());
    // 166 numbered devices plus the registered COM50 make 167 entries, all with distinct numbers.
    EXPECT_EQ(entries.size(), 167u);

    std::reverse(devices.begin(), devices.end());
    // Reversing the input changes nothing, including which devices are left without a number.
    EXPECT_EQ(AssignComNumbers(devices, registered), entries);
}

// A port-map directory next to a fake /dev.
class PortMapLinks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.ok()); }
    fs::path Dir() const { return tmp_.path() / "ports"; }
    fs::path Dev() const { return tmp_.path() / "dev"; }

    fs::path MakeNode(const std::string& name) {
        WriteFile(Dev() / name, "");
        return fs::canonical(Dev() / name);
    }
    void Link(const std::string& name, const fs::path& target) {
        fs::create_directories(Dir());
        fs::create_symlink(target, Dir() / name);
    }

    TempDir tmp_;
};

// Names must be COM1..COM255 exactly: no zero, no leading zero, uppercase, no suffix. A link must
// also resolve to an existing target, and a regular file is ignored.
TEST_F(PortMapLinks, OnlyComLinksToExistingTargetsCount) {
    const fs::path pts5 = MakeNode("pts/5");
    const fs::path pts6 = MakeNode("pts/6");
    const fs::path pts7 = MakeNode("pts/7");
    const fs::path pts8 = MakeNode("pts/8");
    Link("COM5", pts5);
    Link("COM100", pts6);
    Link("COM255", pts7);
    // A relative target is resolved from the port-map directory, so ../dev/pts/8 reaches the fake
    // /dev.
    Link("COM201", "../dev/pts/8");     // relative to the port-map directory
    Link("COM7", Dev() / "pts" / "9");  // its emulator has exited
    for (const char* bad : {"COM0", "COM256", "COM05", "com3", "COMX", "COM12.bak", "ttyUSB0"}) {
        Link(bad, pts5);
    }
    WriteFile(Dir() / "COM9", "not a link");

    const auto ports = ReadPortMap(Dir());

    std::vector<std::pair<int, fs::path>> got;
    for (const RegisteredPort& port : ports) {
        got.emplace_back(port.number, port.target);
    }
    // The result is ordered by number, and each target is the canonical resolved path.
    EXPECT_EQ(got, (std::vector<std::pair<int, fs::path>>{
                       {5, pts5}, {100, pts6}, {201, pts8}, {255, pts7}}));

    // With no devices, every registered port becomes an entry whose identity is "link:" plus its
    // target path.
    const auto entries = AssignComNumbers({}, ports);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].number, 100);
    EXPECT_EQ(entries[1].devicePath, pts6.string());
    EXPECT_EQ(entries[1].identity, "link:" + pts6.string());
    EXPECT_TRUE(entries[1].registered);
    EXPECT_EQ(entries[3].number, 255);

    // A missing directory yields no ports rather than an error.
    EXPECT_TRUE(ReadPortMap(tmp_.path() / "no-such-dir").empty());
}

// A port killed before it removed its link leaves that link to a pseudo-terminal the system
// then gives to a new port, which registers a number of its own: the newer link wins, whatever
// the numbers, and the device is listed once.
TEST_F(PortMapLinks, TwoLinksToOneDeviceListTheNewerOnly) {
    const fs::path pts4 = MakeNode("pts/4");
    const fs::path pts6 = MakeNode("pts/6");
    Link("COM204", pts4);
    Link("COM203", pts4);
    Link("COM220", pts6);
    Link("COM210", pts6);
    // COM204 made a minute after COM203; COM210 a minute after COM220.
    const auto age = [this](const char* name, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (Dir() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    age("COM203", 1700000000);
    age("COM204", 1700000060);
    age("COM220", 1700000000);
    age("COM210", 1700000060);

    std::vector<std::pair<int, fs::path>> got;
    for (const RegisteredPort& port : ReadPortMap(Dir())) {
        got.emplace_back(port.number, port.target);
    }
    // The newer link wins in both pairs, whether it has the higher number (COM204) or the lower
    // one (COM210).
    EXPECT_EQ(got, (std::vector<std::pair<int, fs::path>>{{204, pts4}, {210, pts6}}));
}

TEST_F(PortMapLinks, RegisteredNumbersWin) {
    const std::string ftdi = "usb:0403:6001:A50285BI:00";  // COM177 on its own
    const std::vector<TtyDevice> devices = {Device("ttyS0", "tty:ttyS0"), Device("ttyUSB0", ftdi)};
    const fs::path pts5 = MakeNode("pts/5");
    const fs::path pts6 = MakeNode("pts/6");
    Link("COM1", pts5);
    Link("COM177", pts6);

    // COM1 takes ttyS0's classic number, so ttyS0 falls back to its hash, 132. COM177 takes the
    // FTDI's hashed number, which moves it to the next free one, 178.
    const auto entries = AssignComNumbers(devices, ReadPortMap(Dir()));

    const std::vector<std::pair<int, std::string>> expected = {
        {1, "link:" + pts5.string()},
        {132, "tty:ttyS0"},  // HashedComNumber("tty:ttyS0")
        {177, "link:" + pts6.string()},
        {178, ftdi},
    };
    EXPECT_EQ(Numbers(entries), expected);
    EXPECT_TRUE(entries[0].registered);
    EXPECT_FALSE(entries[1].registered);
}

TEST_F(PortMapLinks, DeviceBehindALinkIsListedOnce) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.3", kCh340), 0);
    // Registered through a by-id style link, so only the resolved paths match.
    const fs::path byId = sys.Dev() / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI";
    fs::create_directories(byId.parent_path());
    fs::create_symlink("../../ttyUSB0", byId);
    Link("COM7", byId);

    const auto entries = AssignComNumbers(
        ScanSysfsTty(sys.ClassTty(), sys.Dev(), DevNodeKind::AnyFile), ReadPortMap(Dir()));

    const std::string ttyUSB0 = fs::canonical(sys.DevNode("ttyUSB0")).string();
    ASSERT_EQ(entries.size(), 2u);
    // The device is listed once, under the registered number and link identity, while its
    // description still comes from sysfs.
    EXPECT_EQ(entries[0].number, 7);
    EXPECT_TRUE(entries[0].registered);
    EXPECT_EQ(entries[0].devicePath, ttyUSB0);
    EXPECT_EQ(entries[0].identity, "link:" + ttyUSB0);
    EXPECT_EQ(entries[0].description, "FTDI FT232R USB UART");
    // The unlinked CH340 keeps its pinned hash number, 58.
    EXPECT_EQ(entries[1].number, 58);
    EXPECT_EQ(entries[1].identity, "usb:1a86:7523:path=1-1.3:00");
}

}  // namespace
}  // namespace travo::test
