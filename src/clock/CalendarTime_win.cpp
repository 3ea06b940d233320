#include "clock/CalendarTime.h"

#include <time.h>

namespace travo {

bool ToLocalCalendar(std::time_t moment, std::tm& out) {
    return ::localtime_s(&out, &moment) == 0;
}

bool ToUtcCalendar(std::time_t moment, std::tm& out) {
    return ::gmtime_s(&out, &moment) == 0;
}

}  // namespace travo
