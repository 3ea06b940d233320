#include "files/RegularFile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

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

}  // namespace travo
