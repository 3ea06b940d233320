#pragma once

#include <cstdint>
#include <string>

// Why a file (or standard output) could not be written, in terms a technician can act on. The
// platform's file code tells the cause; the texts are the same on every platform.
namespace travo {

enum class WriteCause : std::uint8_t {
    None,
    Folder,         // the name is a folder's
    NotRegular,     // a FIFO, a device or a socket: never written to
    FolderMissing,  // the folder of the file does not exist
    FolderRefuses,  // the folder exists but takes no new files (a kernel tree such as /proc)
    NoPermission,
    ReadOnlyDisk,
    DiskFull,
    TooLarge,  // larger than the disk (or the process) allows one file to be
    Closed,    // standard output was closed by whoever started the program, or its reader left
    InUse,     // another program holds the file (Windows: Excel, an antivirus, a preview pane)
    Other,     // the system's own words in `systemText`
};

struct WriteFailure {
    WriteCause cause = WriteCause::None;
    std::string systemText;

    explicit operator bool() const { return cause != WriteCause::None; }
};

// "disco cheio", "sem permissão de escrita", "é uma pasta"…: UTF-8, to be put in brackets after
// the file's name.
std::string WriteFailureText(const WriteFailure& failure);

// The causes the C library's errno values tell the same way on every platform; the platform's
// file code (LastWriteFailure) handles its own values first and hands the rest on here.
WriteFailure WriteFailureFromErrno(int cause);

}  // namespace travo
