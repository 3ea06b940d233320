/*
 * Converts a moment to local time through localtime_s, refusing any moment that does not survive
 * narrowing to time_t.
 */
#include "clock/CalendarTime.h"

#include <time.h>

namespace travo {

bool ToLocalCalendar(std::int64_t moment, std::tm& out) {
    const auto narrowed = static_cast<std::time_t>(moment);
    if (static_cast<std::int64_t>(narrowed) != moment) {
        return false;
    }
    return ::localtime_s(&out, &narrowed) == 0;
}

}  // namespace travo
