#include "clock/CalendarTime.h"

namespace travo {

bool ToLocalCalendar(std::time_t moment, std::tm& out) {
    return ::localtime_r(&moment, &out) != nullptr;
}

bool ToUtcCalendar(std::time_t moment, std::tm& out) {
    return ::gmtime_r(&moment, &out) != nullptr;
}

}  // namespace travo
