#include "emulator/LinePacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace travo::emu {
namespace {

using Clock = LinePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kT0 = Clock::time_point(seconds(1000));

TEST(LinePacerTest, BytesArriveOneByteTimeApart) {
    // 9600 baud, 10 bits a byte: 960 bytes a second, a byte every 1041.67 us.
    LinePacer line(9600);
    line.Hand(100, kT0);
    struct Step {
        microseconds at;
        std::size_t arrivedSoFar;
    };
    const Step steps[] = {
        {microseconds(0), 0},       {microseconds(1041), 0},     {microseconds(1042), 1},
        {microseconds(10416), 9},   {microseconds(10417), 10},   {microseconds(50000), 48},
        {microseconds(104166), 99}, {microseconds(104167), 100}, {microseconds(900000), 100},
    };
    std::size_t total = 0;
    for (const Step& step : steps) {
        total += line.Take(kT0 + step.at);
        EXPECT_EQ(total, step.arrivedSoFar) << step.at.count() << " us";
    }
    EXPECT_EQ(line.inFlight(), 0u);
    EXPECT_EQ(line.MillisecondsUntilNext(kT0 + seconds(1)), -1);
}

TEST(LinePacerTest, WaitUntilNextByteIsRoundedUp) {
    LinePacer line(1000);  // 100 bytes a second: one every 10 ms
    EXPECT_EQ(line.MillisecondsUntilNext(kT0), -1);
    line.Hand(3, kT0);
    EXPECT_EQ(line.MillisecondsUntilNext(kT0), 10);
    EXPECT_EQ(line.MillisecondsUntilNext(kT0 + microseconds(500)), 10);  // 9.5 ms -> 10
    EXPECT_EQ(line.Take(kT0 + milliseconds(10)), 1u);
    EXPECT_EQ(line.MillisecondsUntilNext(kT0 + milliseconds(10)), 10);
    // Not taken in time: the byte that is due is due now.
    EXPECT_EQ(line.MillisecondsUntilNext(kT0 + milliseconds(25)), 0);
}

TEST(LinePacerTest, BytesHandedWhileTheLineIsBusyQueueBehind) {
    LinePacer line(1000);
    line.Hand(2, kT0);
    line.Hand(2, kT0 + milliseconds(5));  // the line is still carrying the first two
    EXPECT_EQ(line.Take(kT0 + milliseconds(39)), 3u);
    EXPECT_EQ(line.Take(kT0 + milliseconds(40)), 1u);
}

TEST(LinePacerTest, AnIdleLineStartsAfreshWhenBytesAreHanded) {
    LinePacer line(1000);
    line.Hand(1, kT0);
    EXPECT_EQ(line.Take(kT0 + milliseconds(10)), 1u);
    // Idle for a second: the next bytes take their full time from the moment they are handed.
    const Clock::time_point later = kT0 + seconds(1);
    line.Hand(2, later);
    EXPECT_EQ(line.Take(later + milliseconds(19)), 1u);
    EXPECT_EQ(line.Take(later + milliseconds(20)), 1u);
}

TEST(LinePacerTest, DroppedBytesFreeTheLine) {
    LinePacer line(1000);
    line.Hand(50, kT0);
    EXPECT_EQ(line.Take(kT0 + milliseconds(100)), 10u);
    line.Drop();
    EXPECT_EQ(line.inFlight(), 0u);
    line.Hand(1, kT0 + milliseconds(100));
    EXPECT_EQ(line.Take(kT0 + milliseconds(110)), 1u);
}

TEST(LinePacerTest, ALongBusyStretchKeepsExactTime) {
    // An hour of back-to-back bytes at 115200 baud, handed and taken a little at a time: the
    // last byte arrives exactly when the line would have carried it, not a byte early or late.
    constexpr std::uint32_t kBaud = 115200;
    constexpr std::uint64_t kBytes = 11520ull * 3600;  // one hour's worth
    LinePacer line(kBaud);
    std::uint64_t handed = 0;
    std::uint64_t taken = 0;
    Clock::time_point now = kT0;
    while (taken < kBytes) {
        if (handed < kBytes && line.inFlight() < 1000) {
            line.Hand(1000, now);
            handed += 1000;
        }
        now += milliseconds(50);
        taken += line.Take(now);
        ASSERT_LE(taken, handed);
    }
    // The stretch never paused, so the last byte arrived at kT0 + 3600 s exactly.
    EXPECT_EQ(now - kT0, seconds(3600));
}

}  // namespace
}  // namespace travo::emu
