#include "support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace travo::test {
namespace {

namespace fs = std::filesystem;

// Gives the owner full access to every directory below `dir`, so that removing it cannot fail
// on a directory a test made read-only.
void RestoreAccess(const fs::path& dir) {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::directory_iterator it(dir, ignored), end; it != end; it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            RestoreAccess(it->path());
        }
    }
}

}  // namespace

TempDir::TempDir() {
    // create_directory() says whether it made the directory: a name taken by someone else is
    // never shared, as with mkdtemp, on every platform.
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) {
        return;
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("travo-test-" + std::to_string(random() % 1000000007));
        if (fs::create_directory(candidate, ec)) {
            fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        RestoreAccess(path_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (fs::directory_iterator it(path_, ignored), end; it != end; it.increment(ignored)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace travo::test
