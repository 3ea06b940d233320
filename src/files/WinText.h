#pragma once

#include <string>
#include <string_view>

// Windows only: our texts and paths are UTF-8, the Win32 "W" functions take UTF-16. Converted
// here, at the platform boundary, and nowhere else. Invalid input gives an empty result.
namespace travo {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace travo
