#pragma once

#include <filesystem>
#include <string>

// Our paths are UTF-8 strings. std::filesystem::path takes a narrow string in the system's code
// page, which on Windows is not UTF-8; through char8_t it is UTF-8 on every platform.
namespace travo {

inline std::filesystem::path PathFromUtf8(const std::string& utf8) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace travo
