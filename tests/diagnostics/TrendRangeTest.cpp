/*
 * Checks TrendRange, which turns the first and last sample times into the time range on view. It
 * follows the newest time with a fixed span by default, shows the whole session after ShowWhole,
 * and stays put once frozen by zooming or panning. Zoom and Pan change span and position within
 * set limits and switch modes, and Resolve takes the current first and last times on every call.
 * ChooseTimeTicks picks round tick times for the axis within a given number of ticks, optionally
 * shifted to local time.
 */
#include "diagnostics/TrendRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace travo {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kFirst = 1000 * kMinute;

TEST(TrendRange, FollowsTheLastTenMinutesByDefault) {
    TrendRange range;
    EXPECT_EQ(range.mode(), RangeMode::Follow);
    // The default span is ten minutes ending at the last time.
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 60 * kMinute),
              (TimeRange{kFirst + 50 * kMinute, kFirst + 60 * kMinute}));
    // New records move it along.
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 61 * kMinute),
              (TimeRange{kFirst + 51 * kMinute, kFirst + 61 * kMinute}));
}

TEST(TrendRange, ZoomingFreezesTheRangeAboutTheAnchor) {
    TrendRange range;
    const std::int64_t last = kFirst + 60 * kMinute;
    // Halve the span about the middle of the ten minutes on view.
    range.Zoom(0.5, last - 5 * kMinute, kFirst, last);
    EXPECT_EQ(range.mode(), RangeMode::Frozen);
    // The anchor keeps its place: 5 minutes each side halves to 2.5, giving last minus 7.5 minutes
    // to last minus 2.5 minutes.
    const TimeRange zoomed{last - 7 * kMinute - kMinute / 2, last - 2 * kMinute - kMinute / 2};
    EXPECT_EQ(range.Resolve(kFirst, last), zoomed);
    // New records do not move a frozen range.
    EXPECT_EQ(range.Resolve(kFirst, last + 30 * kMinute), zoomed);
    // Following again keeps the zoomed span.
    range.Follow();
    EXPECT_EQ(range.Resolve(kFirst, last), (TimeRange{last - 5 * kMinute, last}));
    // Reset brings back the default ten-minute span.
    range.Reset();
    EXPECT_EQ(range.Resolve(kFirst, last).SpanMs(), 10 * kMinute);
}

TEST(TrendRange, ZoomStaysWithinItsLimits) {
    TrendRange range;
    const std::int64_t last = kFirst + 60 * kMinute;
    for (int k = 0; k < 20; ++k) {
        // Twenty zooms by 0.1 about the last time would shrink the span far below the floor; it
        // stops at kMinTrendSpanMs, and zooming out stops at kMaxTrendSpanMs.
        range.Zoom(0.1, last, kFirst, last);
    }
    EXPECT_EQ(range.Resolve(kFirst, last).SpanMs(), kMinTrendSpanMs);
    for (int k = 0; k < 20; ++k) {
        range.Zoom(10.0, last, kFirst, last);
    }
    EXPECT_EQ(range.Resolve(kFirst, last).SpanMs(), kMaxTrendSpanMs);
}

TEST(TrendRange, ScrollingBackFreezesAndScrollingToTheNewestFollows) {
    TrendRange range;
    std::int64_t last = kFirst + 60 * kMinute;
    range.Pan(-20 * kMinute, kFirst, last);
    EXPECT_EQ(range.mode(), RangeMode::Frozen);
    EXPECT_EQ(range.Resolve(kFirst, last), (TimeRange{last - 30 * kMinute, last - 20 * kMinute}));
    last += kMinute;
    range.Pan(15 * kMinute, kFirst, last);
    EXPECT_EQ(range.mode(), RangeMode::Frozen);
    // The first pan ends the range at the old last minus 5 minutes, still before the new last; the
    // second would pass the newest record, so following resumes.
    range.Pan(15 * kMinute, kFirst, last);
    EXPECT_EQ(range.mode(), RangeMode::Follow);
    EXPECT_EQ(range.Resolve(kFirst, last), (TimeRange{last - 10 * kMinute, last}));
}

TEST(TrendRange, TheWholeSessionGrowsWithIt) {
    TrendRange range;
    range.ShowWhole();
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 300 * kMinute),
              (TimeRange{kFirst, kFirst + 300 * kMinute}));
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 301 * kMinute),
              (TimeRange{kFirst, kFirst + 301 * kMinute}));
    // A session of one record still has a width to draw in.
    EXPECT_EQ(range.Resolve(kFirst, kFirst), (TimeRange{kFirst, kFirst + kMinTrendSpanMs}));
    // Zooming the whole session freezes the zoomed part.
    range.Zoom(0.5, kFirst, kFirst, kFirst + 100 * kMinute);
    // Half of 100 minutes anchored at the start gives kFirst to kFirst + 50 minutes, and later
    // records no longer widen it.
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 200 * kMinute),
              (TimeRange{kFirst, kFirst + 50 * kMinute}));
}

// The time axis's ticks: round times, within the room the axis has, whatever the span.
TEST(TrendRange, TimeTicksStayWithinTheRoomWhateverTheSpan) {
    constexpr std::int64_t kHour = 3600 * 1000;
    constexpr std::int64_t kDay = 24 * kHour;
    struct Case {
        const char* name;
        TimeRange range;
        int maxTicks;
        std::int64_t offsetMs;
        std::int64_t step;
        std::int64_t first;
        int count;
    };
    // In the first case the first whole minute at or after 90 s is 120 s, and minutes up to 660 s
    // give ten ticks. With offsetMs of -3 hours, local midnight is at 3 hours on this clock, so
    // the 12-hour ticks start there.
    const Case cases[] = {
        {"ten minutes, minutes", {90'000, 690'000}, 12, 0, 60'000, 120'000, 10},
        {"a minute on a second past", {1'500, 61'500}, 6, 0, 10'000, 10'000, 6},
        {"a day in hours", {0, kDay}, 8, 0, 3 * kHour, 0, 9},
        {"local time three hours behind", {0, kDay}, 8, -3 * kHour, 3 * kHour, 0, 9},
        {"local midnight and noon", {kHour, kDay}, 1, -3 * kHour, 12 * kHour, 3 * kHour, 2},
        {"sixty days, a week apart", {0, 60 * kDay}, 10, 0, 7 * kDay, 0, 9},
        {"a year, whole days", {0, 365 * kDay}, 10, 0, 37 * kDay, 0, 10},
        // 16 log entries 10^15 ms apart: ten ticks, not millions.
        {"15 x 10^15 ms", {0, 15'000'000'000'000'000}, 10, 0, 17'361'112 * kDay, 0, 10},
        {"half the clock each way",
         {INT64_MIN / 2, INT64_MAX / 2},
         10,
         0,
         10'675'199'117 * kDay,
         -4 * 10'675'199'117 * kDay,
         9},
        {"no room still gives one or two", {0, 3 * kDay}, 0, 0, 2 * kDay, 0, 2},
        {"empty", {5'000, 5'000}, 4, 0, 1'000, 5'000, 1},
    };
    for (const Case& c : cases) {
        const TimeTicks ticks = ChooseTimeTicks(c.range, c.maxTicks, c.offsetMs);
        EXPECT_EQ(ticks.stepMs, c.step) << c.name;
        EXPECT_EQ(ticks.firstMs, c.first) << c.name;
        EXPECT_EQ(ticks.count, c.count) << c.name;
        // Never more than one tick beyond the room given, with no room counted as one.
        EXPECT_LE(ticks.count, std::max(c.maxTicks, 1) + 1) << c.name;
        if (ticks.count > 0) {
            // Every tick lies inside the range.
            EXPECT_GE(ticks.At(0), c.range.fromMs) << c.name;
            EXPECT_LE(ticks.At(ticks.count - 1), c.range.toMs) << c.name;
        }
    }
}

}  // namespace
}  // namespace travo
