#pragma once

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <QtGlobal>
#include <string>

namespace travo::cli {

// Moments (milliseconds since 1970, UTC) as local times, for listings of many of them. The
// zone's offset from UTC is looked up once for each stretch between two of its transitions (a
// summer time beginning or ending) and kept while the moments stay inside it: a listing of
// 100 000 entries over years asks the zone a few times, not 100 000.
class LocalClock {
public:
    // The system's zone (TZ, or the computer's own).
    LocalClock();
    explicit LocalClock(const QTimeZone& zone);

    // Seconds east of UTC at `ms`.
    int OffsetAt(qint64 ms);
    // "14/12/2026 00:29:45"
    void AppendText(std::string& out, qint64 ms);
    // ISO 8601 with milliseconds and the offset: "2026-12-14T00:29:45.123-03:00".
    void AppendIso(std::string& out, qint64 ms);

    // The moment a local date and time name in this zone.
    qint64 MsOf(const QDate& date, const QTime& time) const;

private:
    QTimeZone zone_;
    // [from_, until_) is where offset_ holds; empty until the first look-up.
    qint64 from_ = 1;
    qint64 until_ = 0;
    int offset_ = 0;
};

}  // namespace travo::cli
