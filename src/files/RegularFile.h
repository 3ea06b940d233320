#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// Files the technician names (logs, tracks, firmware images) are opened here, and only when they
// are regular files: a FIFO or a device would block the window inside the open or feed it
// endless bytes. This is the one place where core calls the operating system (POSIX in
// RegularFile_posix.cpp, Win32 in RegularFile_win.cpp), for what the standard library cannot
// say: the type of what was actually opened, and the identity of an open file. Paths are UTF-8.
namespace travo {

enum class FileOpenMode : std::uint8_t {
    Read,       // "rb"
    Append,     // "ab": an existing regular file (or a new one)
    CreateNew,  // "wbx": a new file, never one that appeared since the check
    Truncate,   // "wb": a new file, or an existing regular file emptied
};

enum class FileOpenRefusal : std::uint8_t {
    None,
    NotFound,
    NotRegular,  // a directory, FIFO, device or socket: never opened for use
    Exists,      // CreateNew found a file there
    CannotOpen,  // permission, disk, anything else the system refused
};

struct RegularFileOpen {
    std::FILE* file = nullptr;  // owned by the caller
    FileOpenRefusal refusal = FileOpenRefusal::CannotOpen;
};

// Opens without blocking: a FIFO without a writer or a device that waits for carrier never holds
// the caller, and anything that is not a regular file is closed again before a byte is read.
RegularFileOpen OpenRegularFile(const std::string& path, FileOpenMode mode);

// Device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(std::FILE* file);
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace travo
