/*
 * Checks the track geometry used by the diagnostics. LocalProjection turns latitude and longitude
 * into metres east and north of an origin, and GroundDistanceMetres measures between two fixes.
 * AllowedMoveMetres bounds how far a fix may move in a given time. TrackProjection projects each
 * usable fix, marks as jumps the moves beyond that bound, and starts a new line after rejected
 * fixes or pauses. It keeps the newest points in a ring of fixed capacity. Every expected distance
 * comes from kMetresPerDegree, a sphere of the mean radius.
 */
#include "diagnostics/TrackProjection.h"

#include <gtest/gtest.h>

#include <vector>

namespace travo {
namespace {

// One degree of latitude on a sphere of the mean radius: 6371008.8 m x pi / 180.
constexpr double kMetresPerDegree = 111195.0802;

TEST(LocalProjection, MetresEastAndNorthOfTheOrigin) {
    // At 60 degrees the cosine is exactly one half: a degree of longitude is half a degree of
    // latitude.
    const LocalProjection north({60.0, 10.0});
    struct Case {
        GeoPoint point;
        double x;
        double y;
    };
    // The last case is 0.01 degree south and 0.02 degree west: 0.02 of longitude times cos 60
    // equals 0.01 of latitude, so x and y come out equal and negative.
    const Case cases[] = {
        {{60.0, 10.0}, 0.0, 0.0},
        {{60.01, 10.0}, 0.0, 0.01 * kMetresPerDegree},
        {{60.0, 10.01}, 0.005 * kMetresPerDegree, 0.0},
        {{59.99, 9.98}, -0.01 * kMetresPerDegree, -0.01 * kMetresPerDegree},
    };
    for (const Case& c : cases) {
        const LocalPoint p = north.Project(c.point);
        EXPECT_NEAR(p.x, c.x, 0.001) << c.point.latitude << " " << c.point.longitude;
        EXPECT_NEAR(p.y, c.y, 0.001) << c.point.latitude << " " << c.point.longitude;
    }
    // South and west: cos(23.55 degrees) = 0.916712.
    const LocalProjection saoPaulo({-23.55, -46.63});
    const LocalPoint p = saoPaulo.Project({-23.551, -46.629});
    // x is positive because -46.629 is 0.001 degree east of -46.63; y is negative because -23.551
    // lies south.
    EXPECT_NEAR(p.x, 0.001 * kMetresPerDegree * 0.9167118, 0.001);
    EXPECT_NEAR(p.y, -0.001 * kMetresPerDegree, 0.001);
    // Across the date line the short way.
    const LocalProjection pacific({0.0, 179.999});
    // From 179.999 to -179.999 is taken as 0.002 degree east across the date line, not 359.998
    // west; at the equator the cosine is 1.
    EXPECT_NEAR(pacific.Project({0.0, -179.999}).x, 0.002 * kMetresPerDegree, 0.001);
}

TEST(GroundDistanceMetres, AlongAMeridianAndTheEquator) {
    EXPECT_NEAR(GroundDistanceMetres({0.0, 0.0}, {1.0, 0.0}), kMetresPerDegree, 0.001);
    EXPECT_NEAR(GroundDistanceMetres({0.0, 0.0}, {0.0, -1.0}), kMetresPerDegree, 0.001);
    EXPECT_NEAR(GroundDistanceMetres({-23.5, -46.6}, {-23.6, -46.6}), 0.1 * kMetresPerDegree,
                0.001);
    // The same point must give exactly zero, not a rounding residue.
    EXPECT_EQ(GroundDistanceMetres({-23.5, -46.6}, {-23.5, -46.6}), 0.0);
}

TEST(AllowedMoveMetres, SpeedTimesTimeWithMargin) {
    // 36 km/h is 10 m/s: 1.5 x 10 m/s x 1 s + 50 m.
    EXPECT_DOUBLE_EQ(AllowedMoveMetres(36, 0, 1000), 65.0);
    EXPECT_DOUBLE_EQ(AllowedMoveMetres(0, 36, 1000), 65.0);
    // The faster speed counts: 72 km/h is 20 m/s, and 1.5 x 20 x 10 s + 50 = 350.
    EXPECT_DOUBLE_EQ(AllowedMoveMetres(72, 36, 10000), 350.0);
    EXPECT_DOUBLE_EQ(AllowedMoveMetres(0, 0, 60000), 50.0);
    // A negative elapsed time counts as none, leaving only the 50 m margin.
    EXPECT_DOUBLE_EQ(AllowedMoveMetres(100, 100, -5000), 50.0);
}

// Readings with a valid fix at the given place and speed; all other fields keep their defaults.
StatusReadings Fix(double latitude, double longitude, std::uint16_t speed) {
    StatusReadings readings;
    readings.gpsFixValid = true;
    readings.latitude = latitude;
    readings.longitude = longitude;
    readings.speed = speed;
    return readings;
}

// The latitude `metres` north of -23.5 degrees.
double North(double metres) {
    return -23.5 + metres / kMetresPerDegree;
}

TEST(TrackProjection, AJumpIsAMoveFartherThanTheSpeedAllows) {
    struct Case {
        double metres;
        std::uint16_t speedBefore;
        std::uint16_t speedAfter;
        std::int64_t elapsedMs;
        bool jump;
    };
    const Case cases[] = {
        {60, 36, 36, 1000, false},   {70, 36, 36, 1000, true},    // 65 m allowed
        {45, 0, 0, 500, false},      {55, 0, 0, 500, true},       // standing: 50 m
        {60, 0, 36, 1000, false},                                 // starting off
        {340, 72, 36, 10000, false}, {360, 72, 36, 10000, true},  // 350 m allowed
    };
    for (const Case& c : cases) {
        // A fresh track per case, so each sees exactly two fixes and a jump count starting at
        // zero.
        TrackProjection track(10);
        track.Add(Fix(North(0), -46.6, c.speedBefore), 1000);
        track.Add(Fix(North(c.metres), -46.6, c.speedAfter), 1000 + c.elapsedMs);
        ASSERT_EQ(track.size(), 2u);
        EXPECT_FALSE(track[0].jump);
        EXPECT_EQ(track[1].jump, c.jump) << c.metres << " m in " << c.elapsedMs << " ms";
        EXPECT_EQ(track.jumpCount(), c.jump ? 1u : 0u);
        // A jump still gets its projected position, due north of the first fix.
        EXPECT_NEAR(track[1].at.y, c.metres, 0.01);
        EXPECT_NEAR(track[1].at.x, 0.0, 1e-6);
    }
}

TEST(TrackProjection, RecordsWithoutAUsableFixLeaveAGap) {
    TrackProjection track(10);
    track.Add(Fix(-23.5, -46.6, 0), 0);
    EXPECT_TRUE(track.lastRecordHadFix());
    StatusReadings noFix = Fix(-23.6, -46.6, 0);
    noFix.gpsFixValid = false;
    // Each is rejected: fix flag off, the 0,0 position, latitude past 90, longitude past 180.
    const StatusReadings implausible[] = {noFix, Fix(0.0, 0.0, 0), Fix(91.0, -46.6, 0),
                                          Fix(-23.5, 180.5, 0)};
    std::int64_t ms = 0;
    for (const StatusReadings& readings : implausible) {
        track.Add(readings, ms += 500);
        EXPECT_FALSE(track.lastRecordHadFix());
    }
    EXPECT_EQ(track.size(), 1u);
    track.Add(Fix(North(10), -46.6, 0), ms += 500);
    track.Add(Fix(North(20), -46.6, 0), ms += 500);
    // A pause in the records breaks the line too.
    track.Add(Fix(North(30), -46.6, 0), ms += 6000);
    ASSERT_EQ(track.size(), 4u);
    // The first fix after the rejected records starts a new line; the one 500 ms later continues
    // it, and the one after 6 s starts another.
    EXPECT_TRUE(track[1].afterGap);
    EXPECT_FALSE(track[2].afterGap);
    EXPECT_TRUE(track[3].afterGap);
    // Steps of 10 m stay within the 50 m standing margin, so a broken line is not counted as a
    // jump.
    EXPECT_EQ(track.jumpCount(), 0u);
}

TEST(TrackProjection, TheOriginIsTheFirstFixAndStaysWhileTheRingTurns) {
    TrackProjection track(3);
    EXPECT_FALSE(track.projection().has_value());
    const double metres[] = {0, 10, 500, 510, 520, 1500};  // jumps at 500 and 1500 m
    std::int64_t ms = 0;
    for (double m : metres) {
        track.Add(Fix(North(m), -46.6, 0), ms += 500);
    }
    ASSERT_TRUE(track.projection().has_value());
    EXPECT_DOUBLE_EQ(track.projection()->origin().latitude, -23.5);
    ASSERT_EQ(track.size(), 3u);
    // Six fixes through a ring of three leave 510, 520 and 1500 m, oldest first, all measured from
    // the first fix's origin.
    EXPECT_NEAR(track[0].at.y, 510, 0.01);
    // The jump to 500 m has left the ring; the one to 1500 m is kept.
    EXPECT_EQ(track.jumpCount(), 1u);
    const TrackBounds bounds = track.Bounds();
    EXPECT_NEAR(bounds.minY, 510, 0.01);
    EXPECT_NEAR(bounds.maxY, 1500, 0.01);
    EXPECT_NEAR(bounds.minX, 0, 1e-6);

    // Clear also drops the origin, so the next fix becomes the new origin at zero.
    track.Clear();
    EXPECT_TRUE(track.empty());
    EXPECT_EQ(track.jumpCount(), 0u);
    track.Add(Fix(-22.9, -43.2, 0), 0);
    EXPECT_DOUBLE_EQ(track.projection()->origin().latitude, -22.9);
    EXPECT_NEAR(track[0].at.y, 0.0, 1e-9);
}

}  // namespace
}  // namespace travo
