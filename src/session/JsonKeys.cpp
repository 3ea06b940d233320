#include "session/JsonKeys.h"

#include <algorithm>
#include <set>
#include <vector>

namespace travo {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads the string whose opening quote is at `at`; leaves `at` past its closing quote.
QString ReadString(const QByteArray& json, qsizetype& at) {
    QByteArray utf8;
    QString text;
    const auto flush = [&] {
        text += QString::fromUtf8(utf8);
        utf8.clear();
    };
    for (++at; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\' || at + 1 >= json.size()) {
            utf8 += json[at];
            continue;
        }
        const char escaped = json[++at];
        switch (escaped) {
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                char16_t unit = 0;
                for (int k = 0; k < 4 && at + 1 < json.size(); ++k) {
                    unit = static_cast<char16_t>(unit * 16 + std::max(HexDigit(json[++at]), 0));
                }
                flush();
                text += QChar(unit);
                break;
            }
            default:
                utf8 += escaped;
                break;  // '"', '\\', '/'
        }
    }
    ++at;
    flush();
    return text;
}

struct Level {
    bool object = false;
    bool expectKey = false;
    std::set<QString> keys;
};

}  // namespace

std::optional<RepeatedJsonKey> FindRepeatedJsonKey(const QByteArray& json) {
    std::vector<Level> levels;
    for (qsizetype at = 0; at < json.size();) {
        const char c = json[at];
        if (c == '"') {
            const qsizetype start = at;
            const QString text = ReadString(json, at);
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                levels.back().expectKey = false;
                if (!levels.back().keys.insert(text).second) {
                    return RepeatedJsonKey{text, start};
                }
            }
            continue;
        }
        if (c == '{' || c == '[') {
            levels.push_back({c == '{', c == '{', {}});
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        } else if (c == ',' && !levels.empty() && levels.back().object) {
            levels.back().expectKey = true;
        }
        ++at;
    }
    return std::nullopt;
}

}  // namespace travo
