#pragma once

#include <ctime>

// The C library's calendar conversions, thread-safe, on every platform (localtime_r and
// gmtime_r where POSIX has them, localtime_s and gmtime_s on Windows).
namespace travo {

// The moment as local time (the process's time zone); false when it cannot be represented.
bool ToLocalCalendar(std::time_t moment, std::tm& out);
// The moment in UTC; false when it cannot be represented.
bool ToUtcCalendar(std::time_t moment, std::tm& out);

}  // namespace travo
