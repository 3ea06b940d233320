#include "diagnostics/TrendRange.h"

#include <gtest/gtest.h>

namespace travo {
namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kFirst = 1000 * kMinute;

TEST(TrendRange, FollowsTheLastTenMinutesByDefault) {
    TrendRange range;
    EXPECT_EQ(range.mode(), RangeMode::Follow);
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
    const TimeRange zoomed{last - 7 * kMinute - kMinute / 2, last - 2 * kMinute - kMinute / 2};
    EXPECT_EQ(range.Resolve(kFirst, last), zoomed);
    // New records do not move a frozen range.
    EXPECT_EQ(range.Resolve(kFirst, last + 30 * kMinute), zoomed);
    // Following again keeps the zoomed span.
    range.Follow();
    EXPECT_EQ(range.Resolve(kFirst, last), (TimeRange{last - 5 * kMinute, last}));
    range.Reset();
    EXPECT_EQ(range.Resolve(kFirst, last).SpanMs(), 10 * kMinute);
}

TEST(TrendRange, ZoomStaysWithinItsLimits) {
    TrendRange range;
    const std::int64_t last = kFirst + 60 * kMinute;
    for (int k = 0; k < 20; ++k) {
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
    EXPECT_EQ(range.Resolve(kFirst, kFirst + 200 * kMinute),
              (TimeRange{kFirst, kFirst + 50 * kMinute}));
}

}  // namespace
}  // namespace travo
