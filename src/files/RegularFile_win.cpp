#include "files/RegularFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "files/FileCalls_win.h"
#include "files/WinText.h"

// The same promises as on POSIX, from the Win32 file functions: paths arrive as UTF-8 and are
// opened as UTF-16; pipes, consoles, devices (NUL, COM ports) and folders are refused before a
// byte is read or written.
namespace travo {

namespace {

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

RegularFileOpen OpenRegularFile(const std::string& path, FileOpenMode mode) {
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    int crtFlags = _O_BINARY;
    const char* stdioMode = "rb";
    switch (mode) {
        case FileOpenMode::Read:
            crtFlags |= _O_RDONLY;
            break;
        case FileOpenMode::Append:
            access = FILE_APPEND_DATA | SYNCHRONIZE;
            disposition = OPEN_ALWAYS;
            crtFlags |= _O_WRONLY | _O_APPEND;
            stdioMode = "ab";
            break;
        case FileOpenMode::CreateNew:
            access = GENERIC_WRITE;
            disposition = CREATE_NEW;
            crtFlags |= _O_WRONLY;
            stdioMode = "wb";
            break;
        case FileOpenMode::Truncate:
            access = GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            crtFlags |= _O_WRONLY;
            stdioMode = "wb";
            break;
    }
    RegularFileOpen result;
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) {
        result.refusal = path.empty() ? FileOpenRefusal::NotFound : FileOpenRefusal::CannotOpen;
        return result;
    }
    HANDLE handle = ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        result.refusal = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                             ? FileOpenRefusal::NotFound
                         : (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                             ? FileOpenRefusal::Exists
                         : IsFolder(wide) ? FileOpenRefusal::NotRegular
                                          : FileOpenRefusal::CannotOpen;
        return result;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::CloseHandle(handle);
        result.refusal = FileOpenRefusal::NotRegular;
        return result;
    }
    // Emptied only now that it is known to be a regular file.
    if (mode == FileOpenMode::Truncate && !::SetEndOfFile(handle)) {
        ::CloseHandle(handle);
        return result;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), crtFlags);
    if (fd < 0) {
        ::CloseHandle(handle);
        return result;
    }
    result.file = ::_fdopen(fd, stdioMode);
    if (result.file == nullptr) {
        ::_close(fd);
        return result;
    }
    result.refusal = FileOpenRefusal::None;
    return result;
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    if (file == nullptr) {
        return std::nullopt;
    }
    return IdentityOfHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))));
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    const std::wstring wide = WideFromUtf8(path);
    if (wide.empty()) {
        return std::nullopt;
    }
    HANDLE handle =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = IdentityOfHandle(handle);
    ::CloseHandle(handle);
    return identity;
}

namespace {

// The folder part of a UTF-8 path, with its separator ("C:\a\" of "C:\a\b.json"); empty for a
// bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

WriteFailure FromSystemError(DWORD code, const std::string& path) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return {WriteCause::DiskFull, {}};
        case ERROR_ACCESS_DENIED:
            if (!path.empty() && IsFolder(WideFromUtf8(path))) {
                return {WriteCause::Folder, {}};
            }
            return {WriteCause::NoPermission, {}};
        case ERROR_WRITE_PROTECT:
            return {WriteCause::ReadOnlyDisk, {}};
        case ERROR_PATH_NOT_FOUND:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return {WriteCause::FolderMissing, {}};
        case ERROR_FILE_TOO_LARGE:
            return {WriteCause::TooLarge, {}};
        case ERROR_INVALID_HANDLE:
            return {WriteCause::Closed, {}};
        default: {
            wchar_t* text = nullptr;
            const DWORD length =
                ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
            std::string message = length > 0 ? Utf8FromWide(std::wstring_view(text, length)) : "";
            if (text != nullptr) {
                ::LocalFree(text);
            }
            while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                        message.back() == '.' || message.back() == ' ')) {
                message.pop_back();
            }
            return {WriteCause::Other, message.empty() ? "erro " + std::to_string(code) : message};
        }
    }
}

}  // namespace

WriteFailure LastWriteFailure(const std::string& path) {
    // The Win32 functions (and Qt's file engine, which calls them) leave their cause in the
    // thread's last error; the C library's write functions leave theirs in errno as well.
    const DWORD code = ::GetLastError();
    const int cause = errno;
    if (code != ERROR_SUCCESS) {
        return FromSystemError(code, path);
    }
    // The folder of a file that could not be created is missing; the rest as everywhere.
    return cause == ENOENT ? WriteFailure{WriteCause::FolderMissing, {}}
                           : WriteFailureFromErrno(cause);
}

FileBeside CreateFileBeside(const std::string& target) {
    const std::string folder = FolderOf(target);
    // Room for the dot and the suffix within the longest name a folder takes.
    const std::string name = target.substr(folder.size()).substr(0, 200);
    std::random_device seed;
    std::mt19937 random(seed());
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    FileBeside result;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& letter : suffix) {
            letter = kLetters[pick(random)];
        }
        const std::string path = folder + "." + name + "." + suffix;
        HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
                continue;
            }
            result.failure = FromSystemError(code, target);
            return result;
        }
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        result.file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
        if (result.file == nullptr) {
            result.failure = LastWriteFailure(target);
            if (fd >= 0) {
                ::_close(fd);
            } else {
                ::CloseHandle(handle);
            }
            ::DeleteFileW(WideFromUtf8(path).c_str());
            return result;
        }
        result.path = path;
        return result;
    }
    result.failure = {WriteCause::Other, "no temporary name was free"};
    return result;
}

WriteFailure SyncAndClose(std::FILE* file) {
    WriteFailure failure;
    ::SetLastError(ERROR_SUCCESS);
    errno = 0;
    if (std::fflush(file) != 0 || std::ferror(file) != 0 ||
        !::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file))))) {
        failure = LastWriteFailure({});
    }
    if (std::fclose(file) != 0 && !failure) {
        failure = LastWriteFailure({});
    }
    return failure;
}

namespace {

// How often a save tries again to put its file in the place of one another program holds.
constexpr DWORD kHeldFileIntervalMs = 100;
// How long MoveOver keeps trying.
constexpr DWORD kHeldFileRetryMs = 2000;

// Opens `path` with `access`, sharing everything, and closes it again: ERROR_SUCCESS, or why
// not.
DWORD ProbeOpen(const std::wstring& path, DWORD access) {
    HANDLE probe = ::CreateFileW(path.c_str(), access,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return ::GetLastError();
    }
    ::CloseHandle(probe);
    return ERROR_SUCCESS;
}

// The codes of a file another program has open in a way that stops this use of it.
bool HolderCode(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// What another program's handle on either file makes a replacement fail with. Defender, the
// search indexer and preview panes open a file they have just seen change (the new file as soon
// as it is closed, the old one as well) for a moment, most of them letting others delete it:
// Windows still refuses to replace a file that is open, with "access denied".
bool MayBeHeld(DWORD code) {
    return code == ERROR_ACCESS_DENIED || HolderCode(code);
}

// Whether `path` can be opened for writing: a file that can, and still could not be replaced,
// is held by another program; one that cannot (read-only, not this account's) is not ours to
// replace. A sharing or lock violation is a holder as well.
bool OpensForWriting(const std::wstring& path) {
    // Windows refuses to open a read-only file for writing (Wine lets its root account do it).
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    const DWORD code = ProbeOpen(path, GENERIC_WRITE);
    return code == ERROR_SUCCESS || HolderCode(code);
}

// Whether another program has `target` open sharing nothing, not even its deletion (a
// spreadsheet, a PDF viewer): opening it for deleting it meets a sharing or lock violation. A
// folder, a read-only file or a file that is not there is no such case; nor is a holder that
// lets others delete the file (an antivirus, the indexer), which only a replacement shows.
bool HeldNow(const std::wstring& target) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return false;
    }
    return HolderCode(ProbeOpen(target, DELETE));
}

}  // namespace

bool FileHeldByAnotherProgram(const std::string& path, int waitMs) {
    const std::wstring target = WideFromUtf8(path);
    const DWORD start = ::GetTickCount();
    while (HeldNow(target)) {
        if (::GetTickCount() - start >= static_cast<DWORD>(std::max(waitMs, 0))) {
            return true;
        }
        ::Sleep(kHeldFileIntervalMs);
    }
    return false;
}

FileCalls& WinFileCalls() {
    static FileCalls calls;
    return calls;
}

WriteFailure MoveOver(const std::string& from, const std::string& to) {
    const std::wstring source = WideFromUtf8(from);
    const std::wstring target = WideFromUtf8(to);
    // The replaced file's attributes go with it; the new one is no longer hidden.
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The replacement itself is tried again while another program may hold either file: no
    // probe beforehand tells a scanner that lets others delete the file from one that has let go.
    // Until it succeeds, `to` is the old file, whole.
    const DWORD start = ::GetTickCount();
    DWORD code = ERROR_SUCCESS;
    for (;;) {
        if (WinFileCalls().MoveFileExW(source.c_str(), target.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        code = ::GetLastError();
        if (!MayBeHeld(code) || ::GetTickCount() - start >= kHeldFileRetryMs) {
            break;
        }
        ::Sleep(kHeldFileIntervalMs);
    }
    if (HolderCode(code)) {
        return {WriteCause::InUse, {}};
    }
    if (code == ERROR_ACCESS_DENIED && !IsFolder(target)) {
        // The old file when there is one, else the new one (a new name in a folder that takes
        // files): writable, it was only held.
        const bool exists = ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (OpensForWriting(exists ? target : source)) {
            return {WriteCause::InUse, {}};
        }
    }
    return FromSystemError(code, to);
}

void HoldClosedStandardStreams() {
    // Serial ports are opened as handles here, never as C file descriptors, so nothing opened
    // later can take the number of a closed standard stream.
}

}  // namespace travo
