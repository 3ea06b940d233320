/*
 * Converts a moment to local time through localtime_r, refusing any moment that time_t cannot hold
 * unchanged.
 */
#include "clock/CalendarTime.h"

namespace travo {

bool ToLocalCalendar(std::int64_t moment, std::tm& out) {
    const auto narrowed = static_cast<std::time_t>(moment);
    if (static_cast<std::int64_t>(narrowed) != moment) {
        return false;
    }
    return ::localtime_r(&narrowed, &out) != nullptr;
}

}  // namespace travo
