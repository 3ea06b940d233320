/*
 * Recognises the one plain-text settings command and splits it into three fields: IsApnCommand
 * only checks the prefix, and ParseApnCommand then enforces the exact shape and limits. The
 * returned settings are views into the given line.
 */
#include "emulator/ApnCommand.h"

#include <array>

namespace travo::emu {
namespace {

constexpr std::string_view kApnCommand = "AT+CFG#apn";

}  // namespace

bool IsApnCommand(std::string_view line) {
    return line.substr(0, kApnCommand.size()) == kApnCommand;
}

std::optional<ApnSettings> ParseApnCommand(std::string_view line) {
    if (!IsApnCommand(line)) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(kApnCommand.size());
    if (rest.empty() || rest.front() != ',' || rest.back() != '#') {
        return std::nullopt;
    }
    rest = rest.substr(1, rest.size() - 2);  // between the first comma and the closing '#'
    std::array<std::string_view, 3> fields;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::size_t comma = rest.find(',');
        const bool last = k + 1 == fields.size();
        // The first two fields must each end at a comma and the last must have none. For example,
        // "a,b" fails at the second field, and "a,b,c,d" fails at the third.
        if (last != (comma == std::string_view::npos)) {
            return std::nullopt;  // too few or too many fields
        }
        fields[k] = rest.substr(0, comma);
        rest = last ? std::string_view() : rest.substr(comma + 1);
    }
    for (const std::string_view field : fields) {
        if (field.size() > kApnTextMax ||
            field.find_first_of(std::string_view("#\0", 2)) != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // Only the APN must be non-empty; an empty user name or password is accepted.
    if (fields[0].empty()) {
        return std::nullopt;
    }
    return ApnSettings{fields[0], fields[1], fields[2]};
}

}  // namespace travo::emu
