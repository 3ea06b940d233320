#pragma once

#include <optional>
#include <string_view>

#include "emulator/SettingsStore.h"

namespace travo::emu {

// The one settings change the tool sends as plain text instead of a frame:
//   AT+CFG#apn,<apn>,<user>,<password>#
// (the '\r' already taken off by the line parser). User name and password may be empty.

// True for every text command that starts "AT+CFG#apn", well-formed or not: those are the
// tracker's to answer, with an acknowledgement or a rejection.
bool IsApnCommand(std::string_view line);

// The three fields of a well-formed APN command, as views into `line`; nothing when the line is
// not exactly the prefix "AT+CFG#apn,", three comma-separated fields and a closing '#'. The APN
// must not be empty, no field may be longer than kApnTextMax bytes or hold a ',', a '#' or a
// zero byte. Other bytes (Latin-1 letters included) are taken as they are.
std::optional<ApnSettings> ParseApnCommand(std::string_view line);

}  // namespace travo::emu
