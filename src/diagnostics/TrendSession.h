#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/TrackProjection.h"
#include "diagnostics/TrendHistory.h"
#include "diagnostics/TrendRange.h"

// What the trend charts and the track view draw from: the records of one session, live from
// the tracker or played back from a log, at their receive times.
namespace travo {

enum class TrendSource : std::uint8_t { Live, Playback };

class TrendSession {
public:
    explicit TrendSession(std::size_t capacity = kTrendCapacity)
        : history_(capacity), track_(capacity) {}

    // A decoded record with its receive time: the computer's clock for a live record, the
    // time written in the log for a played one. A record from the other source than the
    // previous one starts a new session, so a log is never drawn on the live time axis or
    // the other way round.
    void Add(const StatusReadings& readings, std::int64_t receivedMs, TrendSource source);
    // Forgets every record; the charts follow the last ten minutes again.
    void Clear();

    const TrendHistory& history() const { return history_; }
    const TrackProjection& track() const { return track_; }
    TrendRange& range() { return range_; }
    const TrendRange& range() const { return range_; }
    TimeRange VisibleRange() const {
        return range_.Resolve(history_.FirstTimeMs(), history_.LastTimeMs());
    }
    bool empty() const { return history_.empty(); }

private:
    TrendHistory history_;
    TrackProjection track_;
    TrendRange range_;
    TrendSource source_ = TrendSource::Live;
};

}  // namespace travo
