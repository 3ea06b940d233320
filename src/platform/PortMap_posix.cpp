#include "platform/PortMap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>

#include "platform/ComNumbering.h"

namespace travo {

std::filesystem::path PortMapDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] != '\0') {
        return std::filesystem::path(runtime) / "travo" / "ports";
    }
    return std::filesystem::path("/tmp") / ("travo-" + std::to_string(::getuid())) / "ports";
}

namespace {

// When a link was made: its own change time, not its target's.
std::pair<std::int64_t, std::int64_t> LinkTime(const std::filesystem::path& link) {
    struct stat info {};
    if (::lstat(link.c_str(), &info) != 0) {
        return {0, 0};
    }
    return {static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

std::vector<RegisteredPort> ReadPortMap(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    struct Found {
        RegisteredPort port;
        std::pair<std::int64_t, std::int64_t> made;
    };
    // By target: one device, one number.
    std::map<fs::path, Found> byTarget;
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto number = ComNumberFromName(it->path().filename().string());
        if (!number) {
            continue;
        }
        std::error_code entryError;
        if (!fs::is_symlink(fs::symlink_status(it->path(), entryError)) || entryError) {
            continue;
        }
        // canonical() fails for a dangling link: the port it named has gone.
        const fs::path target = fs::canonical(it->path(), entryError);
        if (entryError) {
            continue;
        }
        const Found found{{*number, target}, LinkTime(it->path())};
        const auto [place, inserted] = byTarget.emplace(target, found);
        // The newer link wins (the higher number if both were made in the same instant).
        if (!inserted && std::tie(found.made, found.port.number) >
                             std::tie(place->second.made, place->second.port.number)) {
            place->second = found;
        }
    }
    std::vector<RegisteredPort> ports;
    for (const auto& [target, found] : byTarget) {
        ports.push_back(found.port);
    }
    std::sort(ports.begin(), ports.end(),
              [](const RegisteredPort& a, const RegisteredPort& b) { return a.number < b.number; });
    return ports;
}

}  // namespace travo
