/*
 * Checks the trend pipeline from decoded records to drawable buckets. TrendSampleFrom turns status
 * readings into one float per series, using NaN for values that are unknown. TrendHistory keeps
 * samples in time order in a ring. DecimateTrend spreads a time range of the history over a fixed
 * number of buckets per series, each with first, last, minimum and maximum values and a flag where
 * the line must break. TrendSession feeds live or played-back records into the history. Records
 * come from the shared status fixture, edited at fixed offsets with Put.
 */
#include "diagnostics/TrendHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LogTestBytes.h"
#include "StatusRecordFixture.h"
#include "support/TempDir.h"
#include "diagnostics/LogReplay.h"
#include "diagnostics/TrendSession.h"

namespace travo {
namespace {

using test::Put;
using test::SampleStatusRecord;
using test::StatusBytes;
using S = TrendSeries;

// Marks an expected gap; ExpectValues checks it with isnan because NaN never equals itself.
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

// A failed decode fails the test but still returns default readings so the caller can go on.
StatusReadings ReadingsOf(const StatusBytes& record) {
    const auto view = DecodeDebugStatus(record.data(), record.size());
    EXPECT_TRUE(view.has_value());
    return view ? view->readings : StatusReadings{};
}

// Compares with NaN equal to NaN: a gap must be a gap, not a zero.
void ExpectValues(const TrendSample& sample, const std::array<float, kTrendSeriesCount>& want,
                  const char* what) {
    for (std::size_t s = 0; s < kTrendSeriesCount; ++s) {
        if (std::isnan(want[s])) {
            EXPECT_TRUE(std::isnan(sample.values[s])) << what << " series " << s;
        } else {
            EXPECT_FLOAT_EQ(sample.values[s], want[s]) << what << " series " << s;
        }
    }
}

TEST(TrendSampleFrom, SeriesOfDecodedRecords) {
    // The sample record: RSSI 17, 12.34 V and 4.05 V, GPRS state 5, no fix, speed 90, HDOP 12.
    StatusBytes noFix = SampleStatusRecord();
    StatusBytes fix = noFix;
    Put(fix, 101, {1});
    StatusBytes unknownRssi = fix;
    Put(unknownRssi, 11, {99});
    Put(unknownRssi, 37, {2});  // GPRS not registered
    StatusBytes zeroes{};
    Put(zeroes, 101, {1});  // a fix at standstill: zeros are values, not gaps

    struct Case {
        const char* what;
        StatusBytes record;
        std::array<float, kTrendSeriesCount> want;  // Rssi, Ext, Int, Speed, Hdop, Fix, Gprs
    };
    // Without a fix, speed and HDOP are gaps while the fix series reads 0; GPRS state 5 gives 1
    // and state 2 gives 0.
    const Case cases[] = {
        {"no fix", noFix, {17, 12.34f, 4.05f, kGap, kGap, 0, 1}},
        {"fix", fix, {17, 12.34f, 4.05f, 90, 12, 1, 1}},
        {"unknown rssi", unknownRssi, {kGap, 12.34f, 4.05f, 90, 12, 1, 0}},
        {"zeros", zeroes, {0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // The time argument becomes the sample time as given, whatever the record holds.
        const TrendSample sample = TrendSampleFrom(ReadingsOf(c.record), 1234);
        EXPECT_EQ(sample.timeMs, 1234);
        ExpectValues(sample, c.want, c.what);
    }
}

TEST(StatusReadings, CoordinatesAtFullPrecision) {
    StatusBytes record = SampleStatusRecord();
    const StatusReadings readings = ReadingsOf(record);
    // 81 67 5A 38 and 82 C7 91 5C: south and west, in millionths of a degree.
    EXPECT_DOUBLE_EQ(readings.latitude, -23.550520);
    EXPECT_DOUBLE_EQ(readings.longitude, -46.633308);
}

// Every series gets the same value, so any series can stand in for the others in the checks below.
TrendSample At(std::int64_t ms, float value) {
    TrendSample sample;
    sample.timeMs = ms;
    sample.values.fill(value);
    return sample;
}

TEST(TrendHistory, KeepsTheNewestSamplesUpToItsCapacity) {
    TrendHistory history(5);
    for (int k = 0; k < 12; ++k) {
        history.Add(At(1000 * k, static_cast<float>(k)));
    }
    // Twelve samples into five slots keep the newest five, at 7000 to 11000.
    ASSERT_EQ(history.size(), 5u);
    EXPECT_EQ(history.FirstTimeMs(), 7000);
    EXPECT_EQ(history.LastTimeMs(), 11000);
    for (std::size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i][S::Rssi], static_cast<float>(7 + i));
    }
    // Searching works across the ring's wrap.
    EXPECT_EQ(history.LowerBound(0), 0u);
    // LowerBound gives the index of the first sample at or after the time: 9000 is at index 2,
    // 9001 lands on 10000 at index 3, and a time past the end gives size().
    EXPECT_EQ(history.LowerBound(9000), 2u);
    EXPECT_EQ(history.LowerBound(9001), 3u);
    EXPECT_EQ(history.LowerBound(12000), 5u);
    history.Clear();
    EXPECT_TRUE(history.empty());
    // An empty history gives 0 for any time.
    EXPECT_EQ(history.LowerBound(0), 0u);
}

TEST(TrendHistory, ASampleFromAClockSetBackKeepsTheOrder) {
    TrendHistory history(10);
    history.Add(At(5000, 1));
    history.Add(At(3000, 2));
    history.Add(At(5500, 3));
    // All three are kept with 5000 and 5500 last, so the set-back sample sits first and times stay
    // sorted for LowerBound.
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[1].timeMs, 5000);
    EXPECT_EQ(history[2].timeMs, 5500);
}

TEST(DecimateTrend, EveryBucketKeepsItsMinimumAndMaximum) {
    // A day at 2 Hz with single-sample peaks, far more samples than buckets.
    TrendHistory history(kTrendCapacity);
    const std::size_t spike = 40001;
    const std::size_t dip = 150000;
    for (std::size_t k = 0; k < kTrendCapacity; ++k) {
        // Ordinary samples cycle through 10, 11 and 12, so every bucket without a peak spans 10 to
        // 12.
        const float value = k == spike ? 31.0f
                            : k == dip ? 2.0f
                                       : 10.0f + static_cast<float>(k % 3);
        history.Add(At(static_cast<std::int64_t>(k) * 500, value));
    }
    TrendBuckets buckets;
    const std::size_t count = 700;
    DecimateTrend(history, 0, static_cast<std::int64_t>(kTrendCapacity) * 500, count, buckets);
    const auto& rssi = buckets[IndexOf(S::Rssi)];
    ASSERT_EQ(rssi.size(), count);
    // Samples are evenly spaced over the range, so a sample's bucket is its index times count
    // divided by the total.
    const std::size_t spikeBucket = spike * count / kTrendCapacity;
    const std::size_t dipBucket = dip * count / kTrendCapacity;
    for (std::size_t b = 0; b < count; ++b) {
        ASSERT_TRUE(rssi[b].HasData()) << b;
        EXPECT_FALSE(rssi[b].breakBefore) << b;
        EXPECT_EQ(rssi[b].max, b == spikeBucket ? 31.0f : 12.0f) << b;
        EXPECT_EQ(rssi[b].min, b == dipBucket ? 2.0f : 10.0f) << b;
    }
}

TEST(DecimateTrend, OnlyTheRangeIsSpreadAndSparseDataLeavesEmptyBuckets) {
    TrendHistory history(100);
    for (int k = 0; k < 10; ++k) {
        history.Add(At(1000 * k, static_cast<float>(k)));
    }
    TrendBuckets buckets;
    // 2000 <= t < 6000 over 8 buckets of 500 ms: the samples land in every other bucket.
    DecimateTrend(history, 2000, 6000, 8, buckets);
    const auto& b = buckets[IndexOf(S::Speed)];
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(b[i].HasData(), i % 2 == 0) << i;
    }
    // Bucket 0 holds the sample at 2000 and bucket 6 the one at 5000; the sample at 6000 falls
    // outside the half-open range.
    EXPECT_EQ(b[0].first, 2.0f);
    EXPECT_EQ(b[6].last, 5.0f);

    // An empty or reversed range gives empty buckets, not a division by zero.
    DecimateTrend(history, 6000, 6000, 4, buckets);
    // The buckets are still sized to the count even when none gets data.
    EXPECT_EQ(buckets[0].size(), 4u);
    EXPECT_FALSE(buckets[0][0].HasData());
}

TEST(DecimateTrend, EachSampleLandsInTheBucketOfItsTime) {
    // Bucket of time t: floor((t - from) * count / (to - from)), also at the bucket edges.
    struct Case {
        std::int64_t spanMs;
        std::size_t count;
    };
    const Case cases[] = {{10000, 1}, {10000, 7}, {600000, 660}, {86400000, 661}, {999, 1000}};
    for (const Case& c : cases) {
        std::vector<std::int64_t> offsets = {0, c.spanMs - 1, c.spanMs / 2, c.spanMs / 3};
        for (std::size_t b = 1; b < c.count; b += std::max<std::size_t>(c.count / 13, 1)) {
            // edge is the first whole millisecond of bucket b, ceil(b x span / count): for span
            // 10000 and count 7, b = 1 gives 10006 / 7 = 1429, and 1429 x 7 / 10000 = 1 while 1428
            // gives 0.
            const std::int64_t edge =
                (static_cast<std::int64_t>(b) * c.spanMs + static_cast<std::int64_t>(c.count) - 1) /
                static_cast<std::int64_t>(c.count);
            offsets.push_back(edge - 1);
            offsets.push_back(edge);
        }
        for (std::int64_t offset : offsets) {
            // One sample per history, so the only bucket with data is the one its time fell in.
            TrendHistory history(4);
            history.Add(At(5000 + offset, 1.0f));
            TrendBuckets buckets;
            DecimateTrend(history, 5000, 5000 + c.spanMs, c.count, buckets);
            const auto want =
                static_cast<std::size_t>(offset * static_cast<std::int64_t>(c.count) / c.spanMs);
            for (std::size_t b = 0; b < c.count; ++b) {
                ASSERT_EQ(buckets[0][b].HasData(), b == want)
                    << "span " << c.spanMs << " count " << c.count << " offset " << offset;
            }
        }
    }
}

TEST(DecimateTrend, RecordsWithoutAFixAndPausesBreakTheLines) {
    TrendSession session(1000);
    StatusReadings readings;
    readings.rssi = 20;
    readings.speed = 50;
    std::int64_t ms = 0;
    auto add = [&](bool fix, std::int64_t stepMs) {
        readings.gpsFixValid = fix;
        readings.latitude = -23.5;
        readings.longitude = -46.6;
        ms += stepMs;
        session.Add(readings, ms, TrendSource::Live);
    };
    for (int k = 0; k < 4; ++k) add(true, 500);   // buckets 0 to 3
    for (int k = 0; k < 4; ++k) add(false, 500);  // 4 to 7: no fix
    for (int k = 0; k < 4; ++k) add(true, 500);   // 8 to 11
    add(true, 10000);                             // a pause of 10 s: bucket 31

    TrendBuckets buckets;
    // Samples start at 500 ms, so 500 ms buckets from there hold one record each; the last, at
    // 16000 ms, falls in bucket 31.
    DecimateTrend(session.history(), 500, 500 + 32 * 500, 32, buckets);
    const auto& speed = buckets[IndexOf(S::Speed)];
    const auto& rssi = buckets[IndexOf(S::Rssi)];
    const auto& fix = buckets[IndexOf(S::GpsFix)];
    for (std::size_t b = 4; b < 8; ++b) {
        EXPECT_FALSE(speed[b].HasData()) << "a gap, not a zero: " << b;
        EXPECT_TRUE(rssi[b].HasData()) << b;
        // The fix series keeps a value, 0, through the stretch without a fix.
        EXPECT_EQ(fix[b].max, 0.0f) << b;
    }
    // Only the series that had a gap break where the fix returns; RSSI and the fix strip stay
    // joined.
    EXPECT_TRUE(speed[8].breakBefore);
    EXPECT_FALSE(rssi[8].breakBefore);
    EXPECT_FALSE(fix[8].breakBefore);
    EXPECT_FALSE(speed[9].breakBefore);
    // A 10 s pause breaks every series, not just those tied to the fix.
    for (const auto* series : {&speed, &rssi, &fix}) {
        EXPECT_TRUE((*series)[31].HasData());
        EXPECT_TRUE((*series)[31].breakBefore);
    }
}

// A played log draws the times written in it, whatever the playback speed.
TEST(TrendSession, PlaybackUsesTheReceiveTimesOfTheLog) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const StatusBytes record = SampleStatusRecord();
    const test::Bytes payload(record.begin(), record.end());
    const std::uint64_t firstMs = 1796642435000;
    // The third entry, three zero bytes, does not decode, so its time slot is missing from the
    // expected times below.
    test::WriteBytes(dir.File("log.bin"),
                     test::LogOf({payload, payload, test::Bytes(3, 0), payload, payload}, firstMs));

    TrendSession session(100);
    StatusReadings live;
    // A live sample first, to show that playback replaces it.
    session.Add(live, 1900000000000, TrendSource::Live);
    DebugMonitorState state;
    LoadedLog log = LoadLogFile(dir.File("log.bin"));
    ASSERT_EQ(log.error, LogLoadError::None);
    StartReplay(state, std::move(log));
    AdvanceSpeed(state);
    AdvanceSpeed(state);  // 8x: the ticks come faster, the entries keep their times
    // Steps until StepReplay gives anything other than an entry, and each entry is added at its
    // recorded receive time.
    for (ReplayStep step = StepReplay(state); step.kind == ReplayStepKind::Entry;
         step = StepReplay(state)) {
        if (const auto view = DecodeDebugStatus(step.entry.payload, step.entry.length)) {
            session.Add(view->readings, static_cast<std::int64_t>(step.entry.receivedMs),
                        TrendSource::Playback);
        }
    }
    // The live record is gone, the short entry played nothing.
    const TrendHistory& history = session.history();
    ASSERT_EQ(history.size(), 4u);
    const std::int64_t want[] = {0, 1000, 3000, 4000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(history[i].timeMs, static_cast<std::int64_t>(firstMs) + want[i]);
    }
    // The view follows the newest played time, going back kDefaultTrendSpanMs from it.
    EXPECT_EQ(session.VisibleRange(),
              (TimeRange{static_cast<std::int64_t>(firstMs) + 4000 - kDefaultTrendSpanMs,
                         static_cast<std::int64_t>(firstMs) + 4000}));

    // Back on the line, the log's records go.
    session.Add(live, 1900000000500, TrendSource::Live);
    ASSERT_EQ(session.history().size(), 1u);
    EXPECT_EQ(session.history().FirstTimeMs(), 1900000000500);
}

}  // namespace
}  // namespace travo
