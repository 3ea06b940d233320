#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace travo::test {

// A fresh directory under $TMPDIR (or /tmp; %TEMP% on Windows), removed with everything in it at
// the end, even where a test took away the write or search permission of something inside.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // The names of what the directory holds, sorted: shows a file left behind.
    std::vector<std::string> Names() const;

private:
    std::filesystem::path path_;
};

// A whole file as bytes (empty when it cannot be read), and a file made of exactly `bytes`.
std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace travo::test
