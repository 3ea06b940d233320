/*
 * Tests that TrackerModel, given an identity, a seed and a start time, turns each call to
 * Status(t) into a 160-byte record whose fields sit at fixed offsets and describe a plausible
 * drive round a circular loop. The helpers decode the big-endian sign-and-magnitude coordinates
 * back to degrees and measure flat-earth distances and bearings, so that successive records can be
 * compared with each other and with the loop's centre and radius. Each test builds its own model.
 * All of them call Status with times one second apart or sampled forward, except the last, which
 * jumps backwards and far ahead.
 */
#include "emulator/TrackerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "link/ByteOrder.h"

namespace travo::emu {
namespace {

namespace st = status;

constexpr std::int64_t kStart = 1700000000;  // 2023-11-14 22:13:20 UTC
// Metres in one degree of arc on a sphere of radius 6371000 m: 6371000 × π / 180 ≈ 111195 m, used
// directly for latitude and, scaled by cos(latitude), for longitude.
constexpr double kMetresPerDegree = 6371000.0 * std::numbers::pi / 180.0;

// Undoes EncodeCoordinate: bit 31 is the sign and the low 31 bits are millionths of a degree, so
// 0x80000000 | 23550000 gives -23.55.
double DecodeCoordinate(std::uint32_t value) {
    const double magnitude = static_cast<double>(value & 0x7FFFFFFFu) / 1e6;
    return (value & 0x80000000u) != 0 ? -magnitude : magnitude;
}

struct Position {
    double lat;
    double lon;
};

// Latitude and longitude are read as big-endian 32-bit words from their own record offsets.
Position PositionOf(const StatusRecord& r) {
    return {DecodeCoordinate(GetU32BE(&r[st::kLatitude])),
            DecodeCoordinate(GetU32BE(&r[st::kLongitude]))};
}

// Local flat-earth offsets in metres, good over a few kilometres.
double NorthMetres(Position from, Position to) {
    return (to.lat - from.lat) * kMetresPerDegree;
}
double EastMetres(Position from, Position to) {
    // A degree of longitude shrinks with the cosine of the starting latitude; at -23.55° it is
    // about 111195 × 0.917 ≈ 101900 m.
    return (to.lon - from.lon) * kMetresPerDegree * std::cos(from.lat * std::numbers::pi / 180.0);
}
double Distance(Position a, Position b) {
    return std::hypot(NorthMetres(a, b), EastMetres(a, b));
}

// Smallest angle between two headings, so 359° and 1° are fmod(358, 360) = 358 → min(358, 2) = 2°
// apart.
double AngleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// A default identity must give exactly this payload, and other identity values must pass through
// with the serial written high byte first.
TEST(TrackerModelTest, IdentificationIsModelVersionAndBigEndianSerial) {
    const TrackerModel standard({}, 1, kStart);
    EXPECT_EQ(standard.Identification(),
              (IdentificationPayload{0x3D, 0x12, 0x00, 0x12, 0xD6, 0x87}));
    const TrackerModel other({0x07, 0xA1, 0xFFFFFFFEu}, 1, kStart);
    EXPECT_EQ(other.Identification(), (IdentificationPayload{0x07, 0xA1, 0xFF, 0xFF, 0xFF, 0xFE}));
}

// The table covers both signs, zero, the smallest negative step, ±180 and rounding: 12.3456785° is
// 12345678.5 millionths and must encode as 12345679, rounded rather than truncated.
TEST(TrackerModelTest, CoordinatesAreSignAndMagnitudeInMillionths) {
    const struct {
        double degrees;
        std::uint32_t encoded;
    } cases[] = {
        {-23.55, 0x80000000u | 23550000u},
        {-46.63, 0x80000000u | 46630000u},
        {46.63, 46630000u},
        {0.0, 0u},
        {-0.000001, 0x80000001u},
        {180.0, 180000000u},
        {-180.0, 0x80000000u | 180000000u},
        {12.3456785, 12345679u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(EncodeCoordinate(c.degrees), c.encoded);
    }
}

TEST(TrackerModelTest, StatusRecordLayout) {
    TrackerModel model({0x3D, 0x12, 0x01020304u}, 42, kStart);
    const std::int64_t now = kStart + 95;
    const StatusRecord r = model.Status(now);
    // The remaining checks are offsets into a record of exactly this size, so a size change fails
    // here before any indexing.
    ASSERT_EQ(r.size(), 160u);
    EXPECT_EQ(r[0], 0x3D);
    EXPECT_EQ(r[1], 0x12);
    EXPECT_EQ((std::vector<std::uint8_t>(&r[2], &r[6])), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // The time is written twice, at offset 6 and at 104, and both must equal the requested time.
    EXPECT_EQ(GetU32BE(&r[6]), static_cast<std::uint32_t>(now));
    EXPECT_EQ(GetU32BE(&r[104]), static_cast<std::uint32_t>(now));
    EXPECT_EQ(r[10], 0);  // connection Ok
    EXPECT_EQ((std::vector<std::uint8_t>(&r[14], &r[18])),
              (std::vector<std::uint8_t>{'7', '2', '4', 0}));
    EXPECT_EQ((std::vector<std::uint8_t>(&r[18], &r[22])),
              (std::vector<std::uint8_t>{'0', '5', 0, 0}));
    EXPECT_EQ(r[36], 1);   // GSM registered
    EXPECT_EQ(r[37], 1);   // GPRS registered
    EXPECT_EQ(r[101], 1);  // fix valid
    EXPECT_EQ(r[130], 1);  // ignition
    EXPECT_EQ(r[132], 1);  // external battery ok
    EXPECT_EQ(r[137], 0);  // unblocked

    // South and west, within the loop's radius of its centre.
    const std::uint32_t lat = GetU32BE(&r[108]);
    const std::uint32_t lon = GetU32BE(&r[112]);
    // Both sign bits set means south latitude and west longitude.
    EXPECT_NE(lat & 0x80000000u, 0u);
    EXPECT_NE(lon & 0x80000000u, 0u);
    const Position centre{kLoopCentreLatitude, kLoopCentreLongitude};
    EXPECT_NEAR(Distance(centre, PositionOf(r)), kLoopRadiusMetres, 2.0);

    // Unused bytes stay zero: a field written one byte off lands in one of them.
    const std::vector<std::pair<std::size_t, std::size_t>> unused = {
        {12, 2}, {22, 10}, {49, 18}, {76, 2}, {84, 16}, {102, 1}, {131, 1}, {138, 22}};
    // Each pair is an offset and a byte count, so {22, 10} covers bytes 22 to 31.
    for (const auto& [offset, count] : unused) {
        for (std::size_t k = offset; k < offset + count; ++k) {
            EXPECT_EQ(r[k], 0) << "byte " << k;
        }
    }
}

TEST(TrackerModelTest, FirstRecordStartsAtTheNorthOfTheLoopHeadingEastFromAStop) {
    TrackerModel model({}, 1, kStart);
    const StatusRecord r = model.Status(kStart);
    const Position p = PositionOf(r);
    // At the start time the model stands due north of the centre: one radius, turned into degrees
    // of latitude, above it on the same longitude.
    EXPECT_NEAR(p.lat, kLoopCentreLatitude + kLoopRadiusMetres / kMetresPerDegree, 2e-6);
    EXPECT_NEAR(p.lon, kLoopCentreLongitude, 2e-6);
    EXPECT_EQ(GetU16BE(&r[120]), 0);   // speed
    EXPECT_EQ(GetU16BE(&r[122]), 90);  // heading east
    EXPECT_EQ(GetU32BE(&r[116]), kStartOdometerMetres);
}

TEST(TrackerModelTest, MovementAgreesWithSpeedHeadingAndOdometer) {
    TrackerModel model({}, 3, kStart);
    StatusRecord previous = model.Status(kStart);
    int checked = 0;
    // Steps through 900 seconds, comparing each record with the one a second before.
    for (std::int64_t t = kStart + 1; t <= kStart + 900; ++t) {
        const StatusRecord current = model.Status(t);
        const Position from = PositionOf(previous);
        const Position to = PositionOf(current);
        const double moved = Distance(from, to);
        const auto odometerDelta = static_cast<double>(GetU32BE(&current[116])) -
                                   static_cast<double>(GetU32BE(&previous[116]));
        SCOPED_TRACE(t - kStart);
        // One second apart: the odometer grows by the distance moved (each rounded to a metre)
        // and the speed matches it (the speed itself changes by under 2 km/h a second).
        EXPECT_NEAR(odometerDelta, moved, 1.5);
        // Speed is in km/h, so metres moved in one second × 3.6: 12.5 m gives 45 km/h. The 6.5
        // tolerance covers rounding and the change of speed within the second.
        EXPECT_NEAR(GetU16BE(&previous[120]), moved * 3.6, 6.5);
        // Over very short moves the millionth-of-a-degree rounding of the coordinates (about 0.1
        // m) swamps the bearing, so only moves over 10 m, i.e. above 36 km/h, are checked.
        if (moved > 10.0) {
            const double bearing =
                std::atan2(EastMetres(from, to), NorthMetres(from, to)) * 180.0 / std::numbers::pi;
            EXPECT_LT(AngleBetween(GetU16BE(&previous[122]), bearing), 3.0);
            ++checked;
        }
        previous = current;
    }
    // Guards against the heading check passing only because it never ran: more than 400 of the 900
    // seconds must qualify.
    EXPECT_GT(checked, 400);
}

TEST(TrackerModelTest, AnHourOfDrivingStaysInRangeAndCoversTheRanges) {
    TrackerModel model({}, 99, kStart);
    const Position centre{kLoopCentreLatitude, kLoopCentreLongitude};
    int minSpeed = 1000, maxSpeed = -1;
    std::set<int> quadrants;
    std::set<int> rssiSeen;
    std::set<int> extSeen;
    std::set<int> intSeen;
    std::uint32_t odometer = 0;
    std::uint16_t sequence = 0;
    // One record per second for an hour, each checked against the fixed ranges before the ranges
    // seen are gathered.
    for (std::int64_t t = kStart; t < kStart + 3600; ++t) {
        const StatusRecord r = model.Status(t);
        SCOPED_TRACE(t - kStart);
        const int speed = GetU16BE(&r[120]);
        const int heading = GetU16BE(&r[122]);
        const int rssi = r[11];
        const int ext = GetU16BE(&r[133]);
        const int internal = GetU16BE(&r[135]);
        ASSERT_LE(speed, 90);
        ASSERT_LE(heading, 359);
        ASSERT_TRUE((rssi >= kRssiLow && rssi <= kRssiHigh) || rssi == kRssiUnknown) << rssi;
        ASSERT_GE(ext, kExtBatteryLow);
        ASSERT_LE(ext, kExtBatteryHigh);
        ASSERT_GE(internal, kIntBatteryLow);
        ASSERT_LE(internal, kIntBatteryHigh);
        // Odometer and sequence number may stay level between seconds but never go down.
        ASSERT_GE(GetU32BE(&r[116]), odometer);
        ASSERT_GE(GetU16BE(&r[78]), sequence);
        ASSERT_NEAR(Distance(centre, PositionOf(r)), kLoopRadiusMetres, 2.0);
        odometer = GetU32BE(&r[116]);
        sequence = GetU16BE(&r[78]);
        minSpeed = std::min(minSpeed, speed);
        maxSpeed = std::max(maxSpeed, speed);
        // heading / 90 gives quadrant 0 to 3 (359 / 90 = 3); seeing all four means the heading has
        // gone all the way round.
        quadrants.insert(heading / 90);
        rssiSeen.insert(rssi);
        extSeen.insert(ext);
        intSeen.insert(internal);
    }
    EXPECT_EQ(minSpeed, 0);
    EXPECT_EQ(maxSpeed, 90);
    EXPECT_EQ(quadrants.size(), 4u);
    // An hour at 45 km/h on average is 45 km, several laps of the loop.
    EXPECT_NEAR(odometer - kStartOdometerMetres, 45000.0, 500.0);
    EXPECT_GT(sequence, 100);
    // The drifting values do drift.
    EXPECT_GE(rssiSeen.size(), 5u);
    EXPECT_GE(extSeen.size(), 10u);
    EXPECT_GE(intSeen.size(), 5u);
}

// Identical seeds must give identical records. A different seed keeps the same latitude at every
// sampled time, yet at least one record must differ somewhere.
TEST(TrackerModelTest, SameSeedSameRecordsOtherSeedOtherDrift) {
    TrackerModel a({}, 7, kStart);
    TrackerModel b({}, 7, kStart);
    TrackerModel c({}, 8, kStart);
    bool differs = false;
    for (std::int64_t t = kStart; t < kStart + 600; t += 10) {
        const StatusRecord ra = a.Status(t);
        EXPECT_EQ(ra, b.Status(t));
        const StatusRecord rc = c.Status(t);
        // The route does not depend on the seed.
        EXPECT_EQ(GetU32BE(&ra[108]), GetU32BE(&rc[108]));
        // Any one differing record is enough; once set, the flag stays true.
        differs = differs || ra != rc;
    }
    EXPECT_TRUE(differs);
}

TEST(TrackerModelTest, ClockGoingBackOrJumpingFarAheadIsHarmless) {
    TrackerModel model({}, 5, kStart);
    // The times go back a little, back before the start, far ahead, and to zero. kStart +
    // 400000000 is 2100000000, which still fits the 32-bit time field.
    const std::int64_t times[] = {kStart + 100, kStart + 50, kStart - 1000, kStart + 400000000LL,
                                  0};
    for (const std::int64_t t : times) {
        SCOPED_TRACE(t);
        const StatusRecord r = model.Status(t);
        // The time field is the requested time cast to 32 bits, whatever order the calls come in.
        EXPECT_EQ(GetU32BE(&r[6]), static_cast<std::uint32_t>(t));
        EXPECT_LE(GetU16BE(&r[120]), 90);
        EXPECT_LE(GetU16BE(&r[122]), 359);
        EXPECT_GE(GetU16BE(&r[133]), kExtBatteryLow);
        EXPECT_LE(GetU16BE(&r[133]), kExtBatteryHigh);
    }
}

}  // namespace
}  // namespace travo::emu
