/*
 * Places time-axis ticks on round local times and resolves, zooms and pans the range the trend
 * charts show. ChooseTimeTicks picks the smallest table step that keeps the tick count within the
 * limit, and falls back to whole days past the table. TrendRange holds a mode, a follow span and a
 * frozen range. Zoom and Pan first resolve the range now shown, then store the result; Pan returns
 * to following once the range reaches the newest record.
 */
#include "diagnostics/TrendRange.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace travo {
namespace {

constexpr std::int64_t kDayMs = 86400000;
constexpr std::array<std::int64_t, 20> kTickSteps = {
    1000,     2000,     5000,     10000,    15000,     30000,    60000,
    120000,   300000,   600000,   900000,   1800000,   3600000,  7200000,
    10800000, 21600000, 43200000, 86400000, 172800000, 604800000};

// The first multiple of step (in local time) at or after fromMs, without overflowing.
std::int64_t FirstTick(std::int64_t fromMs, std::int64_t step, std::int64_t utcOffsetMs) {
    const std::int64_t local = fromMs + utcOffsetMs;
    // Division truncates towards zero, so the result can be below local only for a positive local.
    // For example, 1500 with step 1000 gives 1000, which is raised to 2000; -1500 gives -1000,
    // which is already at or after local.
    std::int64_t tick = (local / step) * step;
    if (tick < local) {
        tick += step;
    }
    return tick - utcOffsetMs;
}

}  // namespace

TimeTicks ChooseTimeTicks(const TimeRange& range, int maxTicks, std::int64_t utcOffsetMs) {
    TimeTicks ticks;
    const std::int64_t span = std::max<std::int64_t>(range.SpanMs(), 0);
    const std::int64_t most = std::max(maxTicks, 1);
    ticks.stepMs = 0;
    for (const std::int64_t candidate : kTickSteps) {
        // For example, a span of 600000 ms with at most 10 ticks fails every step below 60000 and
        // picks 60000, which gives 10 intervals.
        if (span / candidate <= most) {
            ticks.stepMs = candidate;
            break;
        }
    }
    if (ticks.stepMs == 0) {
        // Longer than the table reaches: whole days, enough of them per tick.
        const std::int64_t days = span / most / kDayMs + 1;
        ticks.stepMs = days * kDayMs;
    }
    ticks.firstMs = FirstTick(range.fromMs, ticks.stepMs, utcOffsetMs);
    // When no tick falls inside the range, count stays 0.
    if (ticks.firstMs > range.toMs) {
        return ticks;
    }
    const std::int64_t count = (range.toMs - ticks.firstMs) / ticks.stepMs + 1;
    // There can be most + 1 ticks, because a tick may fall on both fromMs and toMs.
    ticks.count = static_cast<int>(std::min(count, most + 1));
    return ticks;
}

TimeRange TrendRange::Resolve(std::int64_t firstMs, std::int64_t lastMs) const {
    switch (mode_) {
        case RangeMode::Follow:
            return {lastMs - followSpanMs_, lastMs};
        case RangeMode::Frozen:
            return frozen_;
        case RangeMode::Whole:
            break;
    }
    // Whole is at least kMinTrendSpanMs wide, so a session of one record, or none, still has a
    // width.
    return {firstMs, std::max(lastMs, firstMs + kMinTrendSpanMs)};
}

void TrendRange::Reset() {
    mode_ = RangeMode::Follow;
    followSpanMs_ = kDefaultTrendSpanMs;
}

void TrendRange::Zoom(double factor, std::int64_t anchorMs, std::int64_t firstMs,
                      std::int64_t lastMs) {
    const TimeRange now = Resolve(firstMs, lastMs);
    const auto span = static_cast<double>(now.SpanMs());
    const auto newSpan = std::clamp(static_cast<std::int64_t>(std::llround(span * factor)),
                                    kMinTrendSpanMs, kMaxTrendSpanMs);
    anchorMs = std::clamp(anchorMs, now.fromMs, now.toMs);
    // The anchor keeps its fraction of the width.
    const double fraction = span > 0 ? static_cast<double>(anchorMs - now.fromMs) / span : 1.0;
    const std::int64_t from =
        anchorMs - static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(newSpan)));
    frozen_ = {from, from + newSpan};
    // Following afterwards keeps the zoomed span.
    followSpanMs_ = newSpan;
    mode_ = RangeMode::Frozen;
}

void TrendRange::Pan(std::int64_t deltaMs, std::int64_t firstMs, std::int64_t lastMs) {
    const TimeRange now = Resolve(firstMs, lastMs);
    followSpanMs_ = now.SpanMs();
    // Reaching the newest record switches back to following with the current span and leaves
    // frozen_ untouched.
    if (now.toMs + deltaMs >= lastMs) {
        mode_ = RangeMode::Follow;
        return;
    }
    frozen_ = {now.fromMs + deltaMs, now.toMs + deltaMs};
    mode_ = RangeMode::Frozen;
}

}  // namespace travo
