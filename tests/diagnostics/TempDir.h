/*
 * Gives tests a private scratch directory and whole-file byte reading and writing. TempDir makes a
 * uniquely named directory with mkdtemp when constructed and deletes it with all its contents when
 * destroyed, so paths from File() are valid only while the object lives. If mkdtemp fails, the
 * path stays empty and ok() is false. ReadBytes and WriteBytes move a file's full contents to and
 * from a byte vector in binary mode.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace travo::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/travo-diag-XXXXXX";
        // mkdtemp overwrites the six X's of the buffer in place, so pattern holds the created path
        // only when the call succeeds.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) {
            // Owner permissions are added back first so remove_all can enter and delete the tree
            // even if its modes were narrowed; errors go into ignored because a destructor must
            // not throw.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(path_, ignored);
        }
    }

    bool ok() const { return !path_.empty(); }
    // If creation failed, path_ is empty and this gives just the bare name.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as an empty vector, since the iterators then yield nothing.
inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace travo::test
