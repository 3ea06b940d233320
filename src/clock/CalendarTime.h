#pragma once

#include <cstdint>
#include <ctime>

// Calendar conversions, thread-safe, on every platform.
namespace travo {

// The moment (seconds since 1970-01-01 00:00:00 UTC) as local time, in the process's time zone,
// through the C library (localtime_r where POSIX has it, localtime_s on Windows); false when it
// cannot be represented, also where the C library's time_t is too narrow for it (32 bits in
// the WebAssembly build).
bool ToLocalCalendar(std::int64_t moment, std::tm& out);
// The moment in UTC, computed here from the proleptic Gregorian calendar rather than by the C
// library, so that every build gives the same dates for any 64-bit moment whose year fits an
// int; false beyond.
bool ToUtcCalendar(std::int64_t moment, std::tm& out);

}  // namespace travo
