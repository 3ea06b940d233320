#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/JsonText.h"
#include "config/ProfileRules.h"

// The profile file's text: a tracker's whole configuration as JSON, one object per record with
// readable field keys and the record's bytes in hex, plus where and when it was read. Made and
// read here for the configurator and the page alike, so a file saved by either opens in the
// other. See docs/profile-format.md.
namespace travo {

inline constexpr const char* kProfileFormat = "travo-configurador-perfil";
inline constexpr int kProfileVersion = 1;

struct TrackerIdentity {
    std::uint8_t model = 0;
    std::uint8_t version = 0;
    std::uint32_t serial = 0;
};

struct ProfileContent {
    std::vector<ProfileRecord> records;  // at most one per identifier, in table order
    std::optional<TrackerIdentity> tracker;
    std::string readAt;  // ISO 8601, UTC; none when empty
};

// The file's bytes: UTF-8 JSON, four spaces a level, keys sorted, a line break at the end.
std::string ProfileContentToJson(const ProfileContent& profile);

struct ProfileContentLoad {
    std::optional<ProfileContent> profile;
    std::string error;  // UTF-8; names the line, the record or the field
    // When the text is no JSON at all: what and where (a byte offset, and its line from 1), for
    // a front-end that words the reader's error in its own framework's texts.
    json::ParseError syntaxError = json::ParseError::NoError;
    std::size_t syntaxOffset = 0;
    int syntaxLine = 0;
};

// Accepts only our format and version, and only records whose fields pass the pages' rules and
// agree with their hex. A syntax error reads "O arquivo não é um perfil válido (linha 4: valor
// inválido)."
ProfileContentLoad ProfileContentFromJson(std::string_view json);

// The message of a syntax error at `line`, with the reader's text for it.
std::string ProfileSyntaxErrorText(int line, std::string_view readerText);

}  // namespace travo
