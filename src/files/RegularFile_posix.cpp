/*
 * POSIX side of the platform file calls: opening only regular files without blocking, reading file
 * identity, and the steps of an atomic save. OpenRegularFile opens with O_NONBLOCK, checks the
 * type with fstat, and only then truncates, restores blocking and wraps the descriptor in a FILE.
 * AtomicFile runs CreateFileBeside, SyncAndClose and MoveOver in that order. Each of them turns
 * errno into a WriteFailure through LastWriteFailure.
 */
#include "files/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

RegularFileOpen OpenRegularFile(const std::string& path, FileOpenMode mode) {
    // O_NONBLOCK keeps the open itself from waiting on a FIFO or a device. O_NOCTTY keeps a
    // terminal from becoming the controlling one. O_CLOEXEC keeps the descriptor from being
    // inherited by child programs.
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
            // There is no O_TRUNC here, so nothing is emptied before fstat below proves the file
            // regular.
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
    // The check runs on the descriptor, not the path, so it judges exactly what was opened even if
    // the path changed in between.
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
    // With the type known, blocking mode is restored so stdio reads and writes wait as usual.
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

WriteFailure LastWriteFailure(const std::string& path) {
    const int cause = errno;
    switch (cause) {
        case EISDIR:
            return {WriteCause::Folder, {}};
        case ENXIO:  // a FIFO without a reader, a device without its hardware
            return {WriteCause::NotRegular, {}};
        case ENOENT:
        case ENOTDIR: {
            std::error_code error;
            // For "logs/run.txt" this is the absolute path's parent. If that folder exists it
            // refused the file; otherwise it is missing.
            const std::filesystem::path folder =
                std::filesystem::absolute(path, error).parent_path();
            return {std::filesystem::is_directory(folder, error) ? WriteCause::FolderRefuses
                                                                 : WriteCause::FolderMissing,
                    {}};
        }
        case EDQUOT:
            return {WriteCause::DiskFull, {}};
        default:
            return WriteFailureFromErrno(cause);
    }
}

FileBeside CreateFileBeside(const std::string& target) {
    const std::filesystem::path targetPath(target);
    // Room for the dot and the suffix within the longest name a folder takes.
    const std::string name = targetPath.filename().string().substr(0, 200);
    struct stat existing {};
    // Only an existing regular file has permissions to carry over; otherwise the new file gets the
    // default mode.
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    std::random_device seed;
    std::mt19937 random(seed());
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // sizeof counts the terminating null, so the highest index is sizeof - 2, which covers the 62
    // letters.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    FileBeside result;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(6, 'x');
        for (char& letter : suffix) {
            letter = kLetters[pick(random)];
        }
        // The name is in the target's folder so the rename stays on one filesystem. The leading
        // dot hides it from plain listings.
        const std::string path = (targetPath.parent_path() / ("." + name + "." + suffix)).string();
        // Private until it holds the replaced file's permissions; a new file gets the usual
        // ones (the umask applies).
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              replacing ? 0600 : 0666);
        if (fd < 0) {
            // Only a name collision tries a new suffix, up to 100 times. Any other refusal is
            // reported against the target's path.
            if (errno == EEXIST) {
                continue;
            }
            result.failure = LastWriteFailure(target);
            return result;
        }
        // All mode bits, including setuid, setgid and sticky, are copied. On failure the half-made
        // file is closed and unlinked.
        if ((replacing && ::fchmod(fd, existing.st_mode & 07777) != 0) ||
            (result.file = ::fdopen(fd, "wb")) == nullptr) {
            result.failure = LastWriteFailure(target);
            ::close(fd);
            ::unlink(path.c_str());
            return result;
        }
        result.path = path;
        return result;
    }
    result.failure = {WriteCause::Other, std::strerror(EEXIST)};
    return result;
}

WriteFailure SyncAndClose(std::FILE* file) {
    WriteFailure failure;
    // fflush empties the stdio buffer, ferror catches an earlier failed write, and fsync puts the
    // bytes on the disk.
    if (std::fflush(file) != 0 || std::ferror(file) != 0 || ::fsync(::fileno(file)) != 0) {
        failure = LastWriteFailure({});
    }
    // The stream is closed even after a failure, and the first cause found is the one kept.
    if (std::fclose(file) != 0 && !failure) {
        failure = LastWriteFailure({});
    }
    return failure;
}

WriteFailure MoveOver(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return LastWriteFailure(to);
    }
    return {};
}

bool FileHeldByAnotherProgram(const std::string&, int) {
    return false;
}

void HoldClosedStandardStreams() {
    for (int stream = 0; stream <= 2; ++stream) {
        // Lower numbers are filled first, so the lowest free number at this point is `stream`
        // itself.
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // Read-only: the lowest free number is `stream` itself, and writes to it fail.
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd >= 0 && fd != stream) {
                ::close(fd);
            }
        }
    }
}

}  // namespace travo
