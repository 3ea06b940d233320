#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace travo {

// One serial device found in sysfs.
struct TtyDevice {
    std::string devicePath;   // "/dev/ttyUSB0"
    std::string kernelName;   // "ttyUSB0"
    std::string identity;     // "usb:0403:6001:A50285BI:00", "usb:1a86:7523:path=1-1.2:00",
                              // "tty:ttyS0"
    std::string description;  // "FTDI FT232R USB UART"; empty when the device says nothing
};

// What counts as the device's node in the /dev directory. The real /dev holds character
// devices; test trees use plain files.
enum class DevNodeKind { CharacterDevice, AnyFile };

// Lists the serial devices that exist, busy ones included, sorted by kernel name.
//
// Nothing is ever opened except sysfs attribute files (regular files): opening a tty raises DTR,
// which resets some attached devices. A tty counts when its sysfs entry has a `device` link and
// its node exists in `devDir`. Unused 8250 slots (ttyS<k> whose UART type reads 0) are left out.
// Entries that cannot be read, or vanish while the scan runs, are skipped; the scan never throws
// on filesystem errors.
std::vector<TtyDevice> ScanSysfsTty(const std::filesystem::path& sysClassTty = "/sys/class/tty",
                                    const std::filesystem::path& devDir = "/dev",
                                    DevNodeKind nodeKind = DevNodeKind::CharacterDevice);

}  // namespace travo
