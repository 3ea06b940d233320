#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagnostics/BoundedRing.h"
#include "diagnostics/DebugStatus.h"

// The trend charts' data: every status record as one sample of a few series over time, kept
// in a bounded ring, and the decimation that turns any stretch of it into a fixed number of
// buckets for drawing, whatever the length of the session.
namespace travo {

enum class TrendSeries : std::uint8_t {
    Rssi,        // the RSSI byte; no value for 99 (unknown)
    ExtVoltage,  // volts
    IntVoltage,  // volts
    Speed,       // km/h; no value without a valid fix
    Hdop,        // the raw byte; no value without a valid fix
    GpsFix,      // 1 valid, 0 not
    Gprs,        // 1 registered, 0 not
};
inline constexpr std::size_t kTrendSeriesCount = 7;

constexpr std::size_t IndexOf(TrendSeries series) {
    return static_cast<std::size_t>(series);
}

// One record: its receive time and a value per series, NaN where the record has none.
struct TrendSample {
    std::int64_t timeMs = 0;  // milliseconds since 1970-01-01 00:00:00 UTC
    std::array<float, kTrendSeriesCount> values{};

    float operator[](TrendSeries series) const { return values[IndexOf(series)]; }
};

TrendSample TrendSampleFrom(const StatusReadings& readings, std::int64_t timeMs);

// 24 hours of records at two a second: about 7 MB, taken once.
inline constexpr std::size_t kTrendCapacity = 24 * 3600 * 2;
// A pause between two records longer than this breaks the lines: ten missed replies.
inline constexpr std::int64_t kTrendJoinGapMs = 5000;

class TrendHistory {
public:
    explicit TrendHistory(std::size_t capacity = kTrendCapacity) : samples_(capacity) {}

    // Samples are kept in time order: one older than the newest (the computer's clock set
    // back, or a log continued after such a change) is kept at the newest sample's time.
    void Add(TrendSample sample);
    void Clear() { samples_.Clear(); }

    std::size_t size() const { return samples_.size(); }
    std::size_t capacity() const { return samples_.capacity(); }
    bool empty() const { return samples_.empty(); }
    const TrendSample& operator[](std::size_t index) const { return samples_[index]; }
    std::int64_t FirstTimeMs() const { return empty() ? 0 : samples_.front().timeMs; }
    std::int64_t LastTimeMs() const { return empty() ? 0 : samples_.back().timeMs; }

    // The index of the first sample at or after `timeMs` (size() when there is none).
    std::size_t LowerBound(std::int64_t timeMs) const;

private:
    BoundedRing<TrendSample> samples_;
};

// One bucket of a decimated series. min and max are the extremes of the valid values that
// fell into it, so a short peak survives however many samples share a pixel; first and last
// are its first and last valid values, for joining it to its neighbours.
struct TrendBucket {
    float min;
    float max;
    float first;
    float last;
    // The line from the previous bucket with data must not be drawn: a record without a
    // value or a pause in the records lies between them.
    bool breakBefore = false;

    bool HasData() const { return !std::isnan(min); }  // NaN when no valid value fell in
};

using TrendBuckets = std::array<std::vector<TrendBucket>, kTrendSeriesCount>;

// Spreads the samples with fromMs <= time < toMs over `count` buckets of equal time, for
// every series in one pass. `out` is resized to `count` per series and reused between calls.
void DecimateTrend(const TrendHistory& history, std::int64_t fromMs, std::int64_t toMs,
                   std::size_t count, TrendBuckets& out);

}  // namespace travo
