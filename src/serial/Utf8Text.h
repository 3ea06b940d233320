#pragma once

#include <QString>
#include <string_view>

namespace travo {

// The core's texts (captions, messages, values) are UTF-8 in std::string and string literals;
// the windows and the command-line tools show them as QString.
inline QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace travo
