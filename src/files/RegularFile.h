#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "files/WriteFailure.h"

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

// Writing a file whole (AtomicFile) and standard output: the parts the platform does.

// What the last failed system call on a file to be written at `path` means; `path` tells a
// missing folder from one that takes no files.
WriteFailure LastWriteFailure(const std::string& path);

// A new file for writing in the folder of `target`, named after it and never one that exists,
// with the permissions of `target` when it exists (so replacing it changes none).
struct FileBeside {
    std::FILE* file = nullptr;  // owned by the caller
    std::string path;
    WriteFailure failure;
};
FileBeside CreateFileBeside(const std::string& target);

// Flushes `file`, has the system put it on the disk and closes it (closed on failure too).
WriteFailure SyncAndClose(std::FILE* file);

// Windows: whether another program holds `path` open sharing nothing, not even its deletion (a
// spreadsheet, a PDF viewer), after waiting up to `waitMs` for it to let go. A holder that lets
// others delete the file (an antivirus, the indexer) is not seen here: only MoveOver meets it.
// Elsewhere nothing holds a file that way: false at once.
bool FileHeldByAnotherProgram(const std::string& path, int waitMs);

// Puts `from` in the place of `to` in one step: whoever opens `to` finds one file or the other,
// whole. Windows: while another program holds either file (a spreadsheet, an antivirus or the
// indexer scanning it, a preview pane), tried again for up to two seconds; still held, the
// cause is InUse and `to` is as it was.
WriteFailure MoveOver(const std::string& from, const std::string& to);

// A standard stream that whoever started the program closed keeps its number taken, so no file
// or port opened later receives what is meant for it; writing to it fails as before.
void HoldClosedStandardStreams();

}  // namespace travo
