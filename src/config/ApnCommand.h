#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The APN, user name and password go to the tracker as one text line, not as a record.
namespace travo {

// "AT+CFG#apn,<apn>,<user>,<password>#\r", an empty user name or password leaving its place
// between the separators empty. Texts are single-byte Latin-1, copied as given.
std::string BuildApnCommand(std::string_view apn, std::string_view userName,
                            std::string_view password);

// The first byte of `latin1` that an APN field may not hold, or npos: ',' and '#' would shift
// the command's fields on the tracker, and a control character (a carriage return above all)
// would cut the line short.
std::size_t FindRefusedApnByte(std::string_view latin1);

}  // namespace travo
