#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace travo {

// Virtual ports (such as the tracker emulator's pseudo-terminal) offer themselves to the tool
// as COM<n> through a symlink named "COM<n>" in this directory, pointing to their tty.
//   $XDG_RUNTIME_DIR/travo/ports      when XDG_RUNTIME_DIR is set and not empty
//   /tmp/travo-<uid>/ports            otherwise
// Linux only (PortMap_posix.cpp): on Windows a virtual port registers in the system's own port
// list (HARDWARE\DEVICEMAP\SERIALCOMM), which the port scan reads, and keeps the COM number
// Windows gave it.
std::filesystem::path PortMapDirectory();

inline constexpr int kMinComNumber = 1;
inline constexpr int kMaxComNumber = 255;

// "COM7" gives 7; anything that is not COM followed by a number from 1 to 255 gives nothing.
std::optional<int> ComNumberFromName(const std::string& name);

}  // namespace travo
