#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "StatusRecordFixture.h"

// A known 20-minute drive as the tracker reports it, two status records a second: parked in a
// garage with a weak signal and no fix, the engine start that sags the battery, a tunnel that
// loses the fix and GPRS, a single record whose position jumps 900 m, 30 s without replies, a
// stop at a light, and back into a garage where the signal goes and the RSSI turns unknown.
namespace travo::test {

struct DriveRecord {
    std::int64_t receivedMs = 0;
    StatusBytes bytes{};
};

// The times of the drive's events, in seconds from its start.
namespace drive {
inline constexpr double kFirstFix = 40;
inline constexpr double kEngineStart = 60;
inline constexpr double kTunnelFrom = 400;
inline constexpr double kTunnelTo = 430;
inline constexpr double kJumpAt = 700;
inline constexpr double kSilenceFrom = 800;
inline constexpr double kSilenceTo = 830;
inline constexpr double kStopFrom = 900;
inline constexpr double kStopTo = 960;
inline constexpr double kFixLostAtEnd = 1150;
inline constexpr double kRssiUnknownFrom = 1170;
inline constexpr double kEnd = 1200;
inline constexpr double kStartLatitude = -23.561;
inline constexpr double kStartLongitude = -46.656;
inline constexpr double kJumpMetres = 900;
}  // namespace drive

inline void PutU16(StatusBytes& r, std::size_t offset, unsigned value) {
    Put(r, offset, {static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

inline void PutU32(StatusBytes& r, std::size_t offset, std::uint32_t value) {
    Put(r, offset,
        {static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xFF),
         static_cast<int>((value >> 8) & 0xFF), static_cast<int>(value & 0xFF)});
}

// Sign bit and magnitude in millionths of a degree.
inline std::uint32_t RawCoordinate(double degrees) {
    const auto magnitude = static_cast<std::uint32_t>(std::llround(std::abs(degrees) * 1e6));
    return degrees < 0 ? (magnitude | 0x80000000u) : magnitude;
}

inline double Ramp(double t, double t0, double t1, double v0, double v1) {
    if (t <= t0) {
        return v0;
    }
    if (t >= t1) {
        return v1;
    }
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

inline double DriveSpeed(double t) {
    using namespace drive;
    if (t < 90) {
        return 0;
    }
    if (t < 150) {
        return Ramp(t, 90, 150, 0, 40);
    }
    if (t < 830) {
        return 55 + 12 * std::sin(t / 41.0);
    }
    if (t < kStopFrom) {
        return Ramp(t, 830, kStopFrom, 50, 0);
    }
    if (t < kStopTo) {
        return 0;
    }
    if (t < 1100) {
        return Ramp(t, kStopTo, 990, 0, 40) + 8 * std::sin(t / 17.0) * (t > 990 ? 1 : 0);
    }
    return Ramp(t, 1100, 1140, 40, 0);
}

inline double DriveHeadingDegrees(double t) {
    if (t < 200)
        return 90;
    if (t < 260)
        return Ramp(t, 200, 260, 90, 10);
    if (t < 500)
        return 10 + 20 * std::sin(t / 60.0);
    if (t < 560)
        return Ramp(t, 500, 560, 30, 160);
    if (t < 900)
        return 160 + 15 * std::sin(t / 50.0);
    if (t < 1000)
        return Ramp(t, 960, 1000, 170, 265);
    return 265 - 30 * std::sin((t - 1000) / 40.0);
}

inline double DriveRssi(double t) {
    using namespace drive;
    if (t < 90)
        return 9;
    if (t < 150)
        return Ramp(t, 90, 150, 9, 22);
    if (t >= kTunnelFrom && t < kTunnelTo)
        return 4;
    if (t < 1100)
        return 19 + 5 * std::sin(t / 37.0) + 2 * std::sin(t / 5.0);
    if (t < 1140)
        return Ramp(t, 1100, 1140, 22, 3);
    return 3;
}

inline double DriveExtVolts(double t) {
    using namespace drive;
    if (t < kEngineStart)
        return 12.62;
    if (t < kEngineStart + 2)
        return 10.85;  // the starter motor
    if (t < kEngineStart + 3)
        return 12.3;
    if (t >= kStopFrom && t < kStopTo)
        return 13.82;
    if (t >= 1140)
        return 12.58;
    return 14.12 + 0.04 * std::sin(t / 13.0);
}

// The records of the drive from `startMs`, 500 ms apart, none during the silence.
inline std::vector<DriveRecord> DemoDrive(std::int64_t startMs) {
    using namespace drive;
    std::vector<DriveRecord> records;
    double latitude = kStartLatitude;
    double longitude = kStartLongitude;
    constexpr double kMetresPerDegree = 111195.08;
    constexpr double kRad = std::numbers::pi / 180.0;
    for (int k = 0; k < static_cast<int>(kEnd * 2); ++k) {
        const double t = k / 2.0;
        const double speed = DriveSpeed(t);
        const double heading = DriveHeadingDegrees(t) * kRad;
        const double metres = speed / 3.6 * 0.5;
        latitude += metres * std::cos(heading) / kMetresPerDegree;
        longitude += metres * std::sin(heading) / (kMetresPerDegree * std::cos(latitude * kRad));
        if (t >= kSilenceFrom && t < kSilenceTo) {
            continue;
        }
        const bool fix =
            t >= kFirstFix && !(t >= kTunnelFrom && t < kTunnelTo) && t < kFixLostAtEnd;
        const bool gprs = t >= 20 && !(t >= kTunnelFrom + 5 && t < kTunnelTo + 10) && t < 1160;
        const bool ignition = t >= kEngineStart && t < 1140;

        DriveRecord record;
        record.receivedMs = startMs + k * 500;
        StatusBytes& r = record.bytes;
        r = SampleStatusRecord();
        Put(r, 11, {t >= kRssiUnknownFrom ? 99 : static_cast<int>(std::lround(DriveRssi(t)))});
        Put(r, 37, {gprs ? 1 : 0});
        Put(r, 101, {fix ? 1 : 0});
        const double hdop =
            t < 70 ? Ramp(t, kFirstFix, 70, 35, 10)
                   : 10 + 3 * std::sin(t / 23.0) + (std::abs(t - kTunnelTo) < 10 ? 15 : 0);
        Put(r, 103, {fix ? static_cast<int>(std::lround(hdop)) : 99});
        PutU32(r, 104, static_cast<std::uint32_t>(record.receivedMs / 1000));
        // One record lands 900 m east of the road: a reflection, then back.
        const double shown =
            t == kJumpAt ? kJumpMetres / (kMetresPerDegree * std::cos(latitude * kRad)) : 0.0;
        PutU32(r, 108, fix ? RawCoordinate(latitude) : 0);
        PutU32(r, 112, fix ? RawCoordinate(longitude + shown) : 0);
        PutU16(r, 120, fix ? static_cast<unsigned>(std::lround(speed)) : 0);
        PutU16(r, 122, static_cast<unsigned>(std::lround(DriveHeadingDegrees(t))) % 360);
        Put(r, 130, {ignition ? 1 : 0});
        Put(r, 132, {1});
        PutU16(r, 133, static_cast<unsigned>(std::lround(DriveExtVolts(t) * 100)));
        PutU16(r, 135, static_cast<unsigned>(std::lround(405 + 7 * t / kEnd)));
        records.push_back(record);
    }
    return records;
}

}  // namespace travo::test
