#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysfsTtyScan.h"

namespace travo {

// The COM numbers the tool shows, and who gets which:
//   COM1..COM32     ttyS0..ttyS31 (COM1 = ttyS0)
//   COM33..COM199   every other device, numbered from a hash of its identity
//   COM200..COM255  never given automatically: kept for registered virtual ports
// A port registered in the port-map directory keeps its own number, whatever range it is in.
inline constexpr int kTtySComCount = 32;
inline constexpr int kFirstHashedCom = 33;
inline constexpr int kLastHashedCom = 199;
inline constexpr int kFirstVirtualCom = 200;

struct ComPortEntry {
    int number = 0;
    std::string devicePath;   // "/dev/ttyUSB0"; for a registered port, its link's resolved target
    std::string identity;     // TtyDevice::identity; for a registered port "link:<target>"
    std::string description;  // may be empty
    bool registered = false;  // comes from the port-map directory
    // Windows: a serial port over a Bluetooth link. Opening an outgoing one makes Windows try
    // to reach the paired device for many seconds.
    bool bluetooth = false;
    // Windows: a device the system could not start (no driver, a problem code): listed, but
    // it will not open.
    bool notStarted = false;

    // Whether an automatic search (every port of the machine) tries this port.
    bool searchable() const { return !bluetooth && !notStarted; }

    friend bool operator==(const ComPortEntry&, const ComPortEntry&) = default;
};

// A "COM<n>" symlink in the port-map directory.
struct RegisteredPort {
    int number = 0;
    std::filesystem::path target;  // canonical
};

// Reads the port-map directory (Linux, PortMap_posix.cpp): symlinks named COM1..COM255 whose
// target exists, sorted by number. Dangling links, other names and anything that is not a
// symlink are skipped; a missing or unreadable directory gives an empty list. Two links to one
// device (a virtual port killed before it could remove its link, its pseudo-terminal given to
// a new one): the newer link wins, the older is left out.
std::vector<RegisteredPort> ReadPortMap(const std::filesystem::path& dir);

// FNV-1a, 32 bits. The COM numbers technicians note down depend on it: never change it.
std::uint32_t Fnv1a32(std::string_view bytes);

// Where a device with this identity goes first: 33 + Fnv1a32(identity) % 167.
int HashedComNumber(std::string_view identity);

// Numbers the devices and the registered ports; the result is sorted by number, one entry per
// number. The result depends only on the contents of the two lists, not on their order.
std::vector<ComPortEntry> AssignComNumbers(const std::vector<TtyDevice>& devices,
                                           const std::vector<RegisteredPort>& registered);

}  // namespace travo
