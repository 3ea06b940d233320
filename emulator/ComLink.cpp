#include "emulator/ComLink.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/PortMap.h"

namespace travo::emu {
namespace {

std::string Describe(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::strerror(error);
}

std::optional<std::string> ReadLink(const std::filesystem::path& path) {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// A symlink whose target is gone: the remains of an emulator that could not clean up.
bool IsDanglingLink(const std::filesystem::path& path) {
    struct stat link {};
    struct stat target {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return false;
    }
    return ::stat(path.c_str(), &target) != 0 && errno == ENOENT;
}

// Holds an exclusive flock on the ports directory while a number is chosen, so two emulators
// never both reclaim the same dangling link.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& directory)
        : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    ~DirectoryLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

private:
    int fd_;
};

// Links to `target` other than those named COM<n> by someone alive are the remains of a port
// killed before it could remove its link, whose pseudo-terminal the system has now given to
// us: left in place, they would give our device a second, older number.
void RemoveLinksTo(const std::filesystem::path& directory, const std::string& target) {
    std::error_code ec;
    const std::filesystem::path ours = std::filesystem::canonical(target, ec);
    if (ec) {
        return;
    }
    std::filesystem::directory_iterator it(directory, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (!ComNumberFromName(it->path().filename().string())) {
            continue;
        }
        std::error_code entryError;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(it->path(), entryError))) {
            continue;
        }
        if (std::filesystem::canonical(it->path(), entryError) == ours && !entryError) {
            ::unlink(it->path().c_str());
        }
    }
}

}  // namespace

bool MakePrivateDirectories(const std::filesystem::path& path, std::string& error) {
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = Describe("cannot create", partial, errno);
            return false;
        }
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "not a directory: " + path.string();
        return false;
    }
    return true;
}

ComLink::ComLink(ComLink&& other) noexcept
    : number_(std::exchange(other.number_, 0)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)) {}

ComLink& ComLink::operator=(ComLink&& other) noexcept {
    if (this != &other) {
        Remove();
        number_ = std::exchange(other.number_, 0);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
    }
    return *this;
}

bool ComLink::Register(const std::filesystem::path& directory, const std::string& target,
                       std::optional<int> wanted, std::string& error) {
    Remove();
    error.clear();
    if (wanted && (*wanted < kMinComNumber || *wanted > kMaxComNumber)) {
        error = "COM number out of range 1..255: " + std::to_string(*wanted);
        return false;
    }
    if (!MakePrivateDirectories(directory, error)) {
        return false;
    }
    const DirectoryLock lock(directory);
    RemoveLinksTo(directory, target);
    const int first = wanted ? *wanted : kFirstAutomaticCom;
    const int last = wanted ? *wanted : kMaxComNumber;
    for (int number = first; number <= last; ++number) {
        const std::filesystem::path link = directory / ("COM" + std::to_string(number));
        if (TryTake(link, target, error)) {
            number_ = number;
            path_ = link;
            target_ = target;
            return true;
        }
        if (!error.empty()) {
            return false;
        }
    }
    error = wanted ? "COM" + std::to_string(*wanted) + " is taken"
                   : "no free COM number from " + std::to_string(kFirstAutomaticCom) + " to " +
                         std::to_string(kMaxComNumber);
    return false;
}

// True when taken; false with error left empty when the name belongs to someone else.
bool ComLink::TryTake(const std::filesystem::path& link, const std::string& target,
                      std::string& error) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::symlink(target.c_str(), link.c_str()) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            error = Describe("cannot create link", link, errno);
            return false;
        }
        // Taken. Reclaimed once if it is a dangling link.
        if (attempt > 0 || !IsDanglingLink(link) || ::unlink(link.c_str()) != 0) {
            return false;
        }
    }
    return false;
}

void ComLink::Remove() {
    if (number_ == 0) {
        return;
    }
    // Only our own link: if it has been replaced, the new one is someone else's.
    if (ReadLink(path_) == target_) {
        ::unlink(path_.c_str());
    }
    number_ = 0;
    path_.clear();
}

}  // namespace travo::emu
