#include "app/cli/LocalClock.h"

#include <QDateTime>
#include <charconv>
#include <limits>

namespace travo::cli {

namespace {

struct Civil {
    qint64 year;
    int month;
    int day;
};

// The calendar date of a day counted from 1970-01-01 (Howard Hinnant's days-to-civil, for the
// proleptic Gregorian calendar).
constexpr Civil CivilOf(qint64 days) {
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shifted = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
    const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}
static_assert(CivilOf(0).year == 1970 && CivilOf(0).month == 1 && CivilOf(0).day == 1);
static_assert(CivilOf(-1).year == 1969 && CivilOf(-1).month == 12 && CivilOf(-1).day == 31);
static_assert(CivilOf(11016).year == 2000 && CivilOf(11016).month == 2 && CivilOf(11016).day == 29);

qint64 FloorDiv(qint64 value, qint64 by) {
    const qint64 quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

// Fixed-width decimal digits written into a buffer; returns the end.
char* Digits(char* at, qint64 value, int width) {
    if (value < 0 || (width == 4 && value > 9999)) {
        // A year outside 0 to 9999: as it is.
        return std::to_chars(at, at + 24, value).ptr;
    }
    for (int k = width - 1; k >= 0; --k) {
        at[k] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// A moment's local fields: the date, and the milliseconds into the day.
struct LocalFields {
    Civil date;
    qint64 msOfDay;
};

LocalFields FieldsOf(qint64 localMs) {
    constexpr qint64 kMsPerDay = 86'400'000;
    const qint64 days = FloorDiv(localMs, kMsPerDay);
    return {CivilOf(days), localMs - days * kMsPerDay};
}

// "HH:mm:ss"
char* Clock(char* at, qint64 msOfDay) {
    at = Digits(at, msOfDay / 3'600'000, 2);
    *at++ = ':';
    at = Digits(at, msOfDay / 60'000 % 60, 2);
    *at++ = ':';
    return Digits(at, msOfDay / 1000 % 60, 2);
}

}  // namespace

LocalClock::LocalClock() : LocalClock(QTimeZone::systemTimeZone()) {}

LocalClock::LocalClock(const QTimeZone& zone) : zone_(zone.isValid() ? zone : QTimeZone::utc()) {}

int LocalClock::OffsetAt(qint64 ms) {
    if (ms >= from_ && ms < until_) {
        return offset_;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    offset_ = zone_.offsetFromUtc(at);
    // The stretch runs from the last transition at or before `ms` to the next one after it; a
    // zone without transitions (UTC) holds its offset for ever.
    const QTimeZone::OffsetData previous = zone_.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData next = zone_.nextTransition(at);
    from_ = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch()
                                     : std::numeric_limits<qint64>::min();
    until_ =
        next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    if (from_ > ms || until_ <= ms) {
        // Transitions the zone does not place around `ms` as expected: this moment alone.
        from_ = ms;
        until_ = ms + 1;
    }
    return offset_;
}

void LocalClock::AppendText(std::string& out, qint64 ms) {
    const LocalFields local = FieldsOf(ms + qint64{OffsetAt(ms)} * 1000);
    char text[64];
    char* at = Digits(text, local.date.day, 2);
    *at++ = '/';
    at = Digits(at, local.date.month, 2);
    *at++ = '/';
    at = Digits(at, local.date.year, 4);
    *at++ = ' ';
    at = Clock(at, local.msOfDay);
    out.append(text, static_cast<std::size_t>(at - text));
}

void LocalClock::AppendIso(std::string& out, qint64 ms) {
    const int offset = OffsetAt(ms);
    const LocalFields local = FieldsOf(ms + qint64{offset} * 1000);
    char text[64];
    char* at = Digits(text, local.date.year, 4);
    *at++ = '-';
    at = Digits(at, local.date.month, 2);
    *at++ = '-';
    at = Digits(at, local.date.day, 2);
    *at++ = 'T';
    at = Clock(at, local.msOfDay);
    *at++ = '.';
    at = Digits(at, local.msOfDay % 1000, 3);
    *at++ = offset < 0 ? '-' : '+';
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    at = Digits(at, minutes / 60, 2);
    *at++ = ':';
    at = Digits(at, minutes % 60, 2);
    out.append(text, static_cast<std::size_t>(at - text));
}

qint64 LocalClock::MsOf(const QDate& date, const QTime& time) const {
    return QDateTime(date, time, zone_).toMSecsSinceEpoch();
}

}  // namespace travo::cli
