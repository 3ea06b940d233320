/*
 * Drives ScanSysfsTty over FakeSysfs trees and checks which ttys it lists, the identity and
 * description it builds for each, and how it copes with dangling, looping, unreadable or stray
 * entries. Most tests pass DevNodeKind::AnyFile, so the empty regular files FakeSysfs writes in
 * dev count as nodes; RealDevNeedsACharacterDevice and ThisMachine rely on the default kind, which
 * wants character devices. One test watches dev with inotify to show the scan opens no node, and
 * the last runs on the host's own sysfs.
 */
#include "platform/SysfsTtyScan.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "FakeSysfs.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;

// AnyFile is needed because FakeSysfs makes each dev node an empty regular file.
std::vector<TtyDevice> Scan(const FakeSysfs& sys) {
    return ScanSysfsTty(sys.ClassTty(), sys.Dev(), DevNodeKind::AnyFile);
}

std::vector<std::string> Names(const std::vector<TtyDevice>& devices) {
    std::vector<std::string> names;
    for (const TtyDevice& device : devices) {
        names.push_back(device.kernelName);
    }
    return names;
}

// The pointer points into `devices`, so it is valid only while that vector lives unchanged;
// nullptr when no entry has the name.
const TtyDevice* Find(const std::vector<TtyDevice>& devices, const std::string& name) {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const TtyDevice& d) { return d.kernelName == name; });
    return it == devices.end() ? nullptr : &*it;
}

TEST(SysfsTtyScan, ListsSerialHardwareAndNothingElse) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    sys.AddAcm("ttyACM0", sys.AddUsbDevice("1-1.3", kArduino), 0);
    sys.AddPnp8250(0, 4);                  // 16550A
    sys.AddPlatform8250(1, 0);             // empty slot
    sys.AddPlatform8250(2, std::nullopt);  // no type attribute, 8250 driver: cannot tell
    sys.AddSerialBase8250(3, "dw-apb-uart", std::nullopt);  // a SoC UART driver
    for (const char* name : {"tty", "tty0", "tty1", "tty63", "console", "ptmx"}) {
        sys.AddVirtual(name);
    }
    // Registered in sysfs, but udev has not made (or already removed) its node.
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.4", kCh340), 0);
    fs::remove(sys.DevNode("ttyUSB1"));

    const auto devices = Scan(sys);

    // The result is ordered by kernel name, not by the order of adding. ttyS1 and ttyS2 drop out
    // as empty or unknowable serial8250 slots, the consoles because they have no device link, and
    // ttyUSB1 because it has no node.
    EXPECT_EQ(Names(devices), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS3", "ttyUSB0"}));
    for (const TtyDevice& device : devices) {
        // Each path lies under the dev directory handed to the scan, not under the real /dev.
        EXPECT_EQ(device.devicePath, sys.DevNode(device.kernelName).string());
    }
}

TEST(SysfsTtyScan, EmptyEightTwoFiftySlotsAreLeftOut) {
    struct Case {
        const char* layout;
        std::optional<int> type;
        bool listed;
    };
    // A type of 0 always hides the slot. A missing type hides it only when the UART's driver is
    // serial8250; pnp's "serial" driver and dw-apb-uart are listed without one. For serial-base,
    // the port and ctrl drivers are walked past to reach the UART's driver.
    const Case cases[] = {
        {"platform", 4, true},
        {"platform", 0, false},
        {"platform", std::nullopt, false},
        {"pnp", 4, true},
        {"pnp", 0, false},
        {"pnp", std::nullopt, true},  // the driver is 8250_pnp ("serial"), not serial8250
        {"serial-base 8250", 4, true},
        {"serial-base 8250", 0, false},
        {"serial-base 8250", std::nullopt, false},  // port/ctrl are looked through
        {"serial-base dw-apb-uart", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // A fresh tree for each case, so ttyS5 from an earlier case cannot add to the count.
        FakeSysfs sys;
        const std::string layout = c.layout;
        if (layout == "platform") {
            sys.AddPlatform8250(5, c.type);
        } else if (layout == "pnp") {
            sys.AddPnp8250(5, c.type);
        } else if (layout == "serial-base 8250") {
            sys.AddSerialBase8250(5, "serial8250", c.type);
        } else {
            sys.AddSerialBase8250(5, "dw-apb-uart", c.type);
        }
        EXPECT_EQ(Scan(sys).size(), c.listed ? 1u : 0u)
            << layout << " type " << (c.type ? std::to_string(*c.type) : "missing");
    }
}

TEST(SysfsTtyScan, IdentitiesComeFromTheDevice) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    // Two identical adapters without a serial number, in two sockets.
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.3", kCh340), 0);
    sys.AddUsbSerial("ttyUSB2", sys.AddUsbDevice("1-1.4", kCh340), 0);
    // A dual-port chip: one USB device, two interfaces.
    const auto dual = sys.AddUsbDevice("1-1.5", {"0403", "6010", "FT9XK2", "FTDI", "Dual RS232"});
    sys.AddUsbSerial("ttyUSB3", dual, 0);
    sys.AddUsbSerial("ttyUSB4", dual, 1);
    sys.AddAcm("ttyACM0", sys.AddUsbDevice("1-1.6", kArduino), 0);
    sys.AddPnp8250(0, 4);
    // Some other driver's tty on a USB interface (name chosen by the driver).
    sys.AddTty("ttyXRUSB0", FakeSysfs::AddInterface(sys.AddUsbDevice("1-1.7", kCh340), 2));

    const auto devices = Scan(sys);

    // Identity is usb:vendor:product:serial:interface, with the interface as two digits (ttyUSB4
    // is interface 1, so it ends in 01). Without a serial, path= plus the bus path takes its
    // place, which keeps the two CH340s apart. The description is manufacturer and product joined
    // by a space, or whichever one is present. A non-USB tty gets tty:name and an empty
    // description.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"ttyUSB0", {"usb:0403:6001:A50285BI:00", "FTDI FT232R USB UART"}},
        {"ttyUSB1", {"usb:1a86:7523:path=1-1.3:00", "USB Serial"}},
        {"ttyUSB2", {"usb:1a86:7523:path=1-1.4:00", "USB Serial"}},
        {"ttyUSB3", {"usb:0403:6010:FT9XK2:00", "FTDI Dual RS232"}},
        {"ttyUSB4", {"usb:0403:6010:FT9XK2:01", "FTDI Dual RS232"}},
        {"ttyACM0", {"usb:2341:0043:75833353035351C0E1A1:00", "Arduino (www.arduino.cc)"}},
        {"ttyS0", {"tty:ttyS0", ""}},
        {"ttyXRUSB0", {"usb:1a86:7523:path=1-1.7:02", "USB Serial"}},
    };
    // Checking the size first shows that nothing beyond these eight was listed, such as the hubs
    // above the adapters.
    ASSERT_EQ(devices.size(), expected.size());
    for (const auto& [name, identityAndDescription] : expected) {
        const TtyDevice* device = Find(devices, name);
        ASSERT_NE(device, nullptr) << name;
        EXPECT_EQ(device->identity, identityAndDescription.first) << name;
        EXPECT_EQ(device->description, identityAndDescription.second) << name;
    }
}

TEST(SysfsTtyScan, IdentityIgnoresKernelNameAndScanOrder) {
    // The same adapters enumerated in the opposite order get swapped kernel names, but each
    // keeps its identity.
    FakeSysfs first;
    first.AddUsbSerial("ttyUSB0", first.AddUsbDevice("1-1.2", kCh340), 0);
    first.AddUsbSerial("ttyUSB1", first.AddUsbDevice("1-1.3", kFtdi), 0);
    FakeSysfs second;
    second.AddUsbSerial("ttyUSB0", second.AddUsbDevice("1-1.3", kFtdi), 0);
    second.AddUsbSerial("ttyUSB1", second.AddUsbDevice("1-1.2", kCh340), 0);

    std::set<std::string> a;
    std::set<std::string> b;
    for (const auto& d : Scan(first)) {
        a.insert(d.identity);
    }
    for (const auto& d : Scan(second)) {
        b.insert(d.identity);
    }
    EXPECT_EQ(a, b);
    // Two distinct identities show the adapters were not merged, and equal sets show that the
    // kernel name took no part.
    EXPECT_EQ(a.size(), 2u);
}

TEST(SysfsTtyScan, RealDevNeedsACharacterDevice) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);  // plain file in dev
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.3", kCh340), 0);
    fs::remove(sys.DevNode("ttyUSB1"));
    fs::create_symlink("/dev/null", sys.DevNode("ttyUSB1"));  // a character device

    // With the default kind, ttyUSB0's empty regular file is left out, while ttyUSB1's link to
    // /dev/null, a character device, is accepted.
    const auto devices = ScanSysfsTty(sys.ClassTty(), sys.Dev());

    EXPECT_EQ(Names(devices), std::vector<std::string>{"ttyUSB1"});
}

TEST(SysfsTtyScan, NeverOpensDeviceNodes) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    sys.AddAcm("ttyACM0", sys.AddUsbDevice("1-1.3", kArduino), 0);
    sys.AddPnp8250(0, 4);
    sys.AddPlatform8250(1, 0);

    // Non-blocking, so the read loop below ends with -1 once the queue is drained, instead of
    // waiting.
    const int watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(inotify_add_watch(watcher, sys.Dev().c_str(), IN_OPEN), 0);

    // Three, not four: ttyS1 has type 0 and is an empty slot.
    EXPECT_EQ(Scan(sys).size(), 3u);
    // Proves the watch reports opens at all.
    WriteFile(sys.Dev() / "probe", "");

    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    while ((got = read(watcher, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            opened.emplace_back(event->len > 0 ? event->name : "");
            // Each record is a fixed header followed by `len` bytes of name, so the next record
            // starts after both.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watcher);
    EXPECT_EQ(opened, std::vector<std::string>{"probe"});
}

TEST(SysfsTtyScan, BrokenEntriesAreSkippedNotThrown) {
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    // Unplugged while scanning: the class entry's target is gone.
    fs::create_symlink("../../devices/pci0000:00/gone/ttyUSB7", sys.ClassTty() / "ttyUSB7");
    // The device link leads nowhere, or in a circle.
    const fs::path ghost = sys.Sys() / "devices" / "ghost";
    fs::create_directories(ghost / "tty" / "ttyGH0");
    fs::create_symlink("../../../nothing", ghost / "tty" / "ttyGH0" / "device");
    RelativeLink(ghost / "tty" / "ttyGH0", sys.ClassTty() / "ttyGH0");
    fs::create_directories(ghost / "tty" / "ttyGH1");
    // A device link that points at itself makes a loop, which the scan must survive.
    fs::create_symlink("device", ghost / "tty" / "ttyGH1" / "device");
    RelativeLink(ghost / "tty" / "ttyGH1", sys.ClassTty() / "ttyGH1");
    // Not even a directory.
    WriteFile(sys.ClassTty() / "stray", "x");
    // A USB interface whose device has lost its ids: still listed, by name.
    const auto stripped = sys.AddUsbDevice("1-1.3", kCh340);
    sys.AddUsbSerial("ttyUSB1", stripped, 0);
    fs::remove(stripped / "idVendor");
    fs::remove(stripped / "idProduct");

    std::vector<TtyDevice> devices;
    ASSERT_NO_THROW(devices = Scan(sys));
    // ttyGH0, ttyGH1, ttyUSB7 and stray are all left out without an exception.
    EXPECT_EQ(Names(devices), (std::vector<std::string>{"ttyUSB0", "ttyUSB1"}));
    // Without its own ids, the walk must not borrow the hub's.
    EXPECT_EQ(Find(devices, "ttyUSB1")->identity, "tty:ttyUSB1");

    // A class directory that does not exist, or is a plain file, gives an empty list.
    EXPECT_TRUE(ScanSysfsTty(sys.Root() / "no-such-dir", sys.Dev()).empty());
    EXPECT_TRUE(ScanSysfsTty(sys.ClassTty() / "stray", sys.Dev()).empty());
}

TEST(SysfsTtyScan, UnreadableEntriesAreSkipped) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads everything";
    }
    FakeSysfs sys;
    sys.AddUsbSerial("ttyUSB0", sys.AddUsbDevice("1-1.2", kFtdi), 0);
    sys.AddUsbSerial("ttyUSB1", sys.AddUsbDevice("1-1.3", kCh340), 0);
    const fs::path locked = fs::canonical(sys.ClassTty() / "ttyUSB1");
    // The permissions go on the tty directory that the class entry resolves to, since permissions
    // set through a symlink would reach the target anyway.
    fs::permissions(locked, fs::perms::none);

    std::vector<TtyDevice> devices;
    EXPECT_NO_THROW(devices = Scan(sys));
    // Restored straight after the scan so the tree can be removed at the end, whatever the checks
    // find.
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(Names(devices), std::vector<std::string>{"ttyUSB0"});

    // With the class directory itself unreadable, nothing can be listed, and still nothing is
    // thrown.
    fs::permissions(sys.ClassTty(), fs::perms::none);
    EXPECT_NO_THROW(devices = Scan(sys));
    fs::permissions(sys.ClassTty(), fs::perms::owner_all);
    EXPECT_TRUE(devices.empty());
}

TEST(SysfsTtyScan, ThisMachine) {
    std::vector<TtyDevice> devices;
    ASSERT_NO_THROW(devices = ScanSysfsTty());
    for (const TtyDevice& device : devices) {
        // Every entry from the real /sys must name an existing character device and carry a
        // non-empty identity.
        struct stat info {};
        EXPECT_EQ(stat(device.devicePath.c_str(), &info), 0) << device.devicePath;
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << device.devicePath;
        EXPECT_FALSE(device.identity.empty()) << device.devicePath;
    }
}

}  // namespace
}  // namespace travo::test
