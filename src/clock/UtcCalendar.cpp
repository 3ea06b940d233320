/*
 * Converts seconds since 1970 into a UTC std::tm with integer arithmetic only. The moment is split
 * into a floored day count and a second of the day. The day count is then split into 400-year eras
 * whose years start in March, so each leap day falls at the end of its year. Month, day, year,
 * weekday and day of the year all come from that day count.
 */
#include <climits>

#include "clock/CalendarTime.h"

namespace travo {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity, unlike the / operator. FloorDiv(-1, 86400) is -1, so moment -1
// falls on day -1 at second 86399, which is 23:59:59 on 1969-12-31.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

constexpr bool IsLeap(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

bool ToUtcCalendar(std::int64_t moment, std::tm& out) {
    // Beyond some 292 billion years the day count below would overflow; years that far out do
    // not fit tm_year anyway.
    constexpr std::int64_t kLimit = std::int64_t{1} << 55;
    if (moment > kLimit || moment < -kLimit) {
        return false;
    }
    const std::int64_t days = FloorDiv(moment, kSecondsPerDay);
    const std::int64_t secondOfDay = moment - days * kSecondsPerDay;
    // Days to year, month and day, counted in 400-year eras from 0000-03-01.
    const std::int64_t shifted = days + 719468;
    // Worked for moment 0: shifted is 719468, era is 4, dayOfEra is 135080, yearOfEra is 369,
    // dayOfYear is 306, monthFromMarch is 10 and day is 1. That gives month 1 and year 369 + 1600
    // + 1 = 1970.
    const std::int64_t era = FloorDiv(shifted, 146097);
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    // Indexes 10 and 11, counted from March, are January and February. They belong to the next
    // calendar year, hence the +1 below.
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // tm_year holds the year minus 1900 in an int.
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN) {
        return false;
    }
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    out = std::tm{};
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_mday = static_cast<int>(day);
    out.tm_hour = static_cast<int>(secondOfDay / 3600);
    out.tm_min = static_cast<int>(secondOfDay / 60 % 60);
    out.tm_sec = static_cast<int>(secondOfDay % 60);
    // 1970-01-01 was a Thursday.
    out.tm_wday = static_cast<int>(days - FloorDiv(days + 4, 7) * 7 + 4);
    // tm_wday above is (days + 4) floored mod 7: day 0 gives 4 (Thursday) and day -1 gives 3.
    // kDaysBefore assumes a common year, so one day is added after February in leap years.
    out.tm_yday = kDaysBefore[month - 1] + static_cast<int>(day) - 1 +
                  (month > 2 && IsLeap(year) ? 1 : 0);
    out.tm_isdst = 0;
    return true;
}

}  // namespace travo
