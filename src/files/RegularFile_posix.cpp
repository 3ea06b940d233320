#include "files/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

RegularFileOpen OpenRegularFile(const std::string& path, FileOpenMode mode) {
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const char* stdioMode = "rb";
    switch (mode) {
        case FileOpenMode::Read:
            flags |= O_RDONLY;
            stdioMode = "rb";
            break;
        case FileOpenMode::Append:
            flags |= O_WRONLY | O_APPEND | O_CREAT;
            stdioMode = "ab";
            break;
        case FileOpenMode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            stdioMode = "wb";
            break;
        case FileOpenMode::Truncate:
            flags |= O_WRONLY | O_CREAT;
            stdioMode = "wb";
            break;
    }
    RegularFileOpen result;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        result.refusal = errno == ENOENT   ? FileOpenRefusal::NotFound
                         : errno == EEXIST ? FileOpenRefusal::Exists
                         // A FIFO opened for writing without a reader.
                         : errno == ENXIO ? FileOpenRefusal::NotRegular
                                          : FileOpenRefusal::CannotOpen;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        result.refusal = FileOpenRefusal::NotRegular;
        return result;
    }
    // Emptied only now that it is known to be a regular file.
    if (mode == FileOpenMode::Truncate && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return result;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return result;
    }
    result.file = ::fdopen(fd, stdioMode);
    if (result.file == nullptr) {
        ::close(fd);
        return result;
    }
    result.refusal = FileOpenRefusal::None;
    return result;
}

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    struct stat info {};
    if (file == nullptr || ::fstat(::fileno(file), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace travo
