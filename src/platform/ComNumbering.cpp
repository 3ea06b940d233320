/*
 * Gives serial devices and registered virtual ports COM numbers that do not depend on list order.
 * AssignComNumbers first places registered links at their own numbers, then walks the devices in
 * identity order. A device reached through a link only lends its description to the link's entry,
 * ttySk takes COM k+1 while that number is free, and the rest are hashed into 33..199 with linear
 * probing. A shared taken table keeps each number to one entry.
 */
#include "platform/ComNumbering.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>

#include "platform/PortMap.h"

namespace travo {

namespace fs = std::filesystem;

namespace {

// 167 numbers, from 33 to 199.
constexpr int kHashedComCount = kLastHashedCom - kFirstHashedCom + 1;

// ttyS<k> gives k; other names give nothing.
std::optional<int> TtySIndex(std::string_view name) {
    constexpr std::string_view kPrefix = "ttyS";
    // The size check leaves at least one character after the prefix, so *first below is readable.
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    const char* first = name.data() + kPrefix.size();
    const char* last = name.data() + name.size();
    int index = 0;
    const auto [end, error] = std::from_chars(first, last, index);
    // from_chars accepts a leading minus sign, so the digit check on the first character refuses
    // "ttyS-1". end != last refuses trailing text such as "ttyS1a", and a value out of int range
    // sets error.
    if (error != std::errc() || end != last || *first < '0' || *first > '9') {
        return std::nullopt;
    }
    return index;
}

// The path a device is known by when comparing it with link targets.
std::string CanonicalOrSame(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    // A path that canonical() cannot resolve is only normalised lexically, so it can still be
    // matched and deduplicated.
    return ec ? fs::path(path).lexically_normal().string() : canonical.string();
}

}  // namespace

std::uint32_t Fnv1a32(std::string_view bytes) {
    // Standard FNV-1a 32-bit offset basis and prime; the unsigned multiplication wraps modulo
    // 2^32.
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

int HashedComNumber(std::string_view identity) {
    // For example, remainder 0 gives COM33 and remainder 166 gives COM199.
    return kFirstHashedCom + static_cast<int>(Fnv1a32(identity) % kHashedComCount);
}

std::vector<ComPortEntry> AssignComNumbers(const std::vector<TtyDevice>& devices,
                                           const std::vector<RegisteredPort>& registered) {
    // Indexed by COM number, 0 to 255; index 0 is never set.
    std::array<bool, kMaxComNumber + 1> taken{};
    std::vector<ComPortEntry> entries;

    // Registered ports first: they keep their numbers. Sorting makes a (malformed) list with a
    // number twice resolve the same way whatever its order.
    std::vector<RegisteredPort> links = registered;
    std::sort(links.begin(), links.end(), [](const RegisteredPort& a, const RegisteredPort& b) {
        return std::tie(a.number, a.target) < std::tie(b.number, b.target);
    });
    std::map<std::string, std::vector<std::size_t>> linkEntriesByTarget;
    for (const RegisteredPort& link : links) {
        // Out-of-range numbers are dropped. Of two links with one number, only the first in sort
        // order (smaller target) keeps it.
        if (link.number < kMinComNumber || link.number > kMaxComNumber || taken[link.number]) {
            continue;
        }
        taken[link.number] = true;
        const std::string target = link.target.string();
        // A list that repeats a target under several numbers gives it several entries, hence a
        // vector of entry indices.
        linkEntriesByTarget[target].push_back(entries.size());
        entries.push_back({link.number, target, "link:" + target, "", true});
    }

    // Devices in identity order, so that probing gives the same answer whatever order the
    // directory listed them in.
    struct Candidate {
        const TtyDevice* device;
        std::string canonicalPath;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(devices.size());
    for (const TtyDevice& device : devices) {
        candidates.push_back({&device, CanonicalOrSame(device.devicePath)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.device->identity, a.device->kernelName, a.canonicalPath) <
               std::tie(b.device->identity, b.device->kernelName, b.canonicalPath);
    });

    std::set<std::string> seenPaths;
    std::vector<const TtyDevice*> hashed;
    for (const Candidate& candidate : candidates) {
        // Of devices sharing a canonical path, only the first in sort order is kept.
        if (!seenPaths.insert(candidate.canonicalPath).second) {
            continue;
        }
        // A device reached through a registered link is shown once, under the link's number.
        if (const auto linked = linkEntriesByTarget.find(candidate.canonicalPath);
            linked != linkEntriesByTarget.end()) {
            for (const std::size_t index : linked->second) {
                entries[index].description = candidate.device->description;
            }
            continue;
        }
        const auto ttyS = TtySIndex(candidate.device->kernelName);
        // ttyS32 and above, or a ttySk whose COM k+1 a registered link already holds, falls
        // through to hashing.
        if (ttyS && *ttyS < kTtySComCount && !taken[*ttyS + 1]) {
            taken[*ttyS + 1] = true;
            entries.push_back({*ttyS + 1, candidate.device->devicePath, candidate.device->identity,
                               candidate.device->description, false});
            continue;
        }
        hashed.push_back(candidate.device);
    }

    for (const TtyDevice* device : hashed) {
        const int home = HashedComNumber(device->identity);
        for (int step = 0; step < kHashedComCount; ++step) {
            // Probing wraps inside the hashed range: with home 198 the tries are 198, 199, then
            // 33.
            const int number = kFirstHashedCom + (home - kFirstHashedCom + step) % kHashedComCount;
            if (!taken[number]) {
                taken[number] = true;
                entries.push_back(
                    {number, device->devicePath, device->identity, device->description, false});
                break;
            }
        }
        // No number left: the device is not listed.
    }

    // Numbers are unique through taken, so sorting by number alone gives one fixed order.
    std::sort(entries.begin(), entries.end(),
              [](const ComPortEntry& a, const ComPortEntry& b) { return a.number < b.number; });
    return entries;
}

}  // namespace travo
