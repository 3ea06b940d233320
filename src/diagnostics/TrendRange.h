#pragma once

#include <cstdint>

// Which stretch of time the trend charts show. By default the last ten minutes, following new
// records; once the technician scrolls or zooms the range stays where it was put, until the
// chart is asked to follow again or is scrolled back to the newest record. The whole session
// is the third choice.
namespace travo {

enum class RangeMode : std::uint8_t {
    Follow,  // the last spanMs(), ending at the newest record
    Frozen,  // a fixed range, set by scrolling or zooming
    Whole,   // from the oldest to the newest record
};

struct TimeRange {
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
    std::int64_t SpanMs() const { return toMs - fromMs; }
    bool operator==(const TimeRange&) const = default;
};

inline constexpr std::int64_t kDefaultTrendSpanMs = 10 * 60 * 1000;
inline constexpr std::int64_t kMinTrendSpanMs = 10 * 1000;
inline constexpr std::int64_t kMaxTrendSpanMs = 48LL * 3600 * 1000;

// Where the time axis puts its ticks: on multiples of `stepMs` of local time, `count` of them
// from `firstMs`. Never more than the axis has room for, however long the range.
struct TimeTicks {
    std::int64_t stepMs = 0;
    std::int64_t firstMs = 0;
    int count = 0;
    std::int64_t At(int k) const { return firstMs + stepMs * k; }
};

// The ticks for `range`, at most `maxTicks` (at least 1), on round times of a clock that is
// `utcOffsetMs` ahead of UTC: seconds to days, then a week; past that, whole days as many as
// keep the count within `maxTicks`, so a range of centuries costs no more than an hour.
TimeTicks ChooseTimeTicks(const TimeRange& range, int maxTicks, std::int64_t utcOffsetMs);

class TrendRange {
public:
    RangeMode mode() const { return mode_; }
    // The span that following keeps: ten minutes, or what zooming and scrolling last left.
    std::int64_t followSpanMs() const { return followSpanMs_; }

    // The range to draw for records from firstMs to lastMs (both 0 when there are none).
    TimeRange Resolve(std::int64_t firstMs, std::int64_t lastMs) const;

    // Back to following the newest record with the span in use.
    void Follow() { mode_ = RangeMode::Follow; }
    // Back to the last ten minutes, following.
    void Reset();
    void ShowWhole() { mode_ = RangeMode::Whole; }

    // Zooms the range now on view by `factor` (below 1 zooms in) about `anchorMs`, keeping
    // the anchor at the same place on screen; the range then stays put.
    void Zoom(double factor, std::int64_t anchorMs, std::int64_t firstMs, std::int64_t lastMs);
    // Moves the range now on view by deltaMs (positive: towards newer records). Moving past the
    // newest record follows it again.
    void Pan(std::int64_t deltaMs, std::int64_t firstMs, std::int64_t lastMs);

private:
    RangeMode mode_ = RangeMode::Follow;
    std::int64_t followSpanMs_ = kDefaultTrendSpanMs;
    TimeRange frozen_;
};

}  // namespace travo
