/*
 * Builds the simulated tracker's replies: a six-byte identification and a 160-byte status record.
 * Each status call first advances the random drift of signal strength and battery voltages for the
 * seconds since the previous call. It then places the vehicle on its drive loop from the seconds
 * since construction, and writes fixed cellular and server fields, a message sequence number, the
 * encoded position and the drifted values into big-endian fields. No clock is read here, so a
 * given seed, start time and sequence of `now` values repeat the same records.
 */
#include "emulator/TrackerModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "link/ByteOrder.h"

namespace travo::emu {
namespace {

// Metres in one degree of latitude on a sphere of radius 6371 km, about 111195 m.
constexpr double kMetresPerDegree = 6371000.0 * std::numbers::pi / 180.0;
constexpr double kCentreAltitude = 760.0;
// Caps the drift loop, so a long gap between records costs at most an hour's worth of random
// steps.
constexpr std::int64_t kMaxDriftSteps = 3600;
constexpr std::int64_t kSecondsPerMessage = 30;

// Speed follows 45 (1 - cos(2 pi t / T)) km/h; the distance is its integral.
double DistanceAt(double t) {
    const double omega = 2.0 * std::numbers::pi / kSpeedCycleSeconds;
    // The mean speed is half the top speed: 45 km/h, or 12.5 m/s. After one full cycle (t = 180)
    // the sine is 0 and the distance is 12.5 × 180 = 2250 m.
    const double meanMetresPerSecond = kTopSpeedKmh / 2.0 / 3.6;
    return meanMetresPerSecond * (t - std::sin(omega * t) / omega);
}

double SpeedAt(double t) {
    const double omega = 2.0 * std::numbers::pi / kSpeedCycleSeconds;
    // Zero at t = 0 and t = 180; at t = 90, cos(pi) = -1 gives the top speed of 90 km/h.
    return kTopSpeedKmh / 2.0 * (1.0 - std::cos(omega * t));
}

std::uint16_t ClampU16(double value) {
    // Rounds to the nearest integer and pins it to 0..65535, so negative or oversized values
    // saturate instead of wrapping.
    return static_cast<std::uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

}  // namespace

VehicleFix DriveLoopAt(double elapsedSeconds) {
    // A time before the start is treated as the start, which gives the northernmost point at rest.
    const double t = std::max(0.0, elapsedSeconds);
    VehicleFix fix;
    fix.distanceMetres = DistanceAt(t);
    fix.speedKmh = SpeedAt(t);
    // Bearing of the vehicle seen from the centre; clockwise travel heads 90 degrees past it.
    const double bearing = fix.distanceMetres / kLoopRadiusMetres;
    // Bearing 0 is due north and grows towards east, so a rising distance moves the vehicle
    // clockwise.
    const double north = kLoopRadiusMetres * std::cos(bearing);
    const double east = kLoopRadiusMetres * std::sin(bearing);
    const double centreRadians = kLoopCentreLatitude * std::numbers::pi / 180.0;
    fix.latitude = kLoopCentreLatitude + north / kMetresPerDegree;
    // A degree of longitude shrinks with the cosine of the centre latitude (about 0.917 at
    // -23.55), so the east offset is divided by the shorter length.
    fix.longitude = kLoopCentreLongitude + east / (kMetresPerDegree * std::cos(centreRadians));
    // The distance is never negative for t >= 0, so fmod gives a result in [0, 360). At the start,
    // bearing 0 gives heading 90 (east).
    fix.headingDegrees = std::fmod(bearing * 180.0 / std::numbers::pi + 90.0, 360.0);
    // Altitude swings 18 m either side of 760 m, highest at the eastern point of the loop.
    fix.altitudeMetres = kCentreAltitude + 18.0 * std::sin(bearing);
    return fix;
}

std::uint32_t EncodeCoordinate(double degrees) {
    // Millionths of a degree, capped at 2^31 - 1 so they fit below the sign bit. For example,
    // -23.55 becomes 23550000 with bit 31 set.
    const double millionths = std::min(std::fabs(degrees) * 1e6, 2147483647.0);
    std::uint32_t value = static_cast<std::uint32_t>(std::llround(millionths));
    if (degrees < 0) {
        value |= 0x80000000u;
    }
    return value;
}

TrackerModel::TrackerModel(const TrackerIdentity& identity, std::uint64_t seed,
                           std::int64_t startTime)
    : identity_(identity), random_(seed), startTime_(startTime), driftedTo_(startTime) {}

IdentificationPayload TrackerModel::Identification() const {
    IdentificationPayload payload{};
    payload[0] = identity_.model;
    payload[1] = identity_.version;
    PutU32BE(&payload[2], identity_.serial);
    return payload;
}

void TrackerModel::Drift(std::int64_t now) {
    // An equal or earlier `now` gives zero steps, and driftedTo_ never moves back. A gap over 3600
    // s still moves driftedTo_ to `now`, so the extra seconds are dropped.
    const std::int64_t steps = std::clamp<std::int64_t>(now - driftedTo_, 0, kMaxDriftSteps);
    driftedTo_ = std::max(driftedTo_, now);
    for (std::int64_t k = 0; k < steps; ++k) {
        // The order of the three draws in each step fixes the random stream; reordering them
        // changes every later record for a given seed.
        rssi_ = std::clamp(rssi_ + random_.Between(-1, 1), kRssiLow, kRssiHigh);
        extBattery_ =
            std::clamp(extBattery_ + random_.Between(-3, 3), kExtBatteryLow, kExtBatteryHigh);
        intBattery_ =
            std::clamp(intBattery_ + random_.Between(-1, 1), kIntBatteryLow, kIntBatteryHigh);
    }
}

StatusRecord TrackerModel::Status(std::int64_t now) {
    Drift(now);
    const std::int64_t elapsed = std::max<std::int64_t>(0, now - startTime_);
    const VehicleFix fix = DriveLoopAt(static_cast<double>(elapsed));
    // Truncated to 32 bits; the same value fills both the CPU clock and the GPS time fields.
    const auto clock = static_cast<std::uint32_t>(now);

    StatusRecord r{};
    using namespace status;
    r[kModel] = identity_.model;
    r[kVersion] = identity_.version;
    PutU32BE(&r[kSerial], identity_.serial);
    PutU32BE(&r[kCpuClock], clock);

    // Registered on a São Paulo cell, the signal drifting; now and then the modem cannot tell.
    r[kConnection] = 0;
    // One record in fifty on average reports kRssiUnknown (99); rssi_ itself keeps drifting
    // unchanged.
    r[kRssi] = static_cast<std::uint8_t>(random_.Chance(0.02) ? kRssiUnknown : rssi_);
    r[kMcc] = '7';
    r[kMcc + 1] = '2';
    r[kMcc + 2] = '4';
    r[kMnc] = '0';
    r[kMnc + 1] = '5';
    PutU16BE(&r[kLac], 4021);
    PutU16BE(&r[kCellId], 31507);
    r[kGsmState] = 1;
    r[kGprsState] = 1;
    r[kBand] = 3;
    r[kApnConfigured] = 1;
    r[kApnAttempts] = 1;
    r[kApnOperator] = 0;
    r[kOperatorCops] = 'V';
    r[kOperatorCops + 1] = 'I';
    r[kOperatorCops + 2] = 'V';
    r[kApnSimcard] = 0;
    r[kOperatorSimcard] = 'V';
    r[kOperatorSimcard + 1] = 'I';
    r[kOperatorSimcard + 2] = 'V';

    // Server link: one position message every kSecondsPerMessage, each acknowledged.
    const auto sequence = static_cast<std::uint16_t>(1 + elapsed / kSecondsPerMessage);
    r[kAckPending] = 0;
    r[kMsgReadFifo] = 0;
    r[kServerStatus] = 1;
    r[kServerTxLimit] = 3;
    r[kNackRetries] = 0;
    r[kServerSendRetries] = 0;
    r[kTxErrorAttempts] = 0;
    r[kOriginMsgTx] = 1;
    r[kIpNumber] = 1;
    // The same number is written as sent and received, so no message is shown as pending.
    PutU16BE(&r[kMsgSeq], sequence);
    PutU16BE(&r[kSeqSent], sequence);
    PutU16BE(&r[kSeqReceived], sequence);

    r[kGpsModuleState] = 1;
    r[kGpsFixValid] = 1;
    r[kHdop] = static_cast<std::uint8_t>(random_.Between(8, 12));
    PutU32BE(&r[kGpsTime], clock);
    PutU32BE(&r[kLatitude], EncodeCoordinate(fix.latitude));
    PutU32BE(&r[kLongitude], EncodeCoordinate(fix.longitude));
    // The odometer wraps round like the tracker's 32-bit counter.
    const double driven = std::fmod(std::round(fix.distanceMetres), 4294967296.0);
    PutU32BE(&r[kOdometer], kStartOdometerMetres + static_cast<std::uint32_t>(driven));
    PutU16BE(&r[kSpeed], ClampU16(fix.speedKmh));
    // The modulo is needed because rounding 359.6 gives 360, which must be reported as 0.
    PutU16BE(&r[kHeading], static_cast<std::uint16_t>(ClampU16(fix.headingDegrees) % 360));
    PutU16BE(&r[kAltitude], ClampU16(fix.altitudeMetres));
    PutU32BE(&r[kGpsDetail], 9);

    r[kIgnition] = 1;
    r[kExtBatteryOk] = 1;
    // Hundredths of a volt: 1310 is 13.10 V. Drift keeps the value within its clamp range, so it
    // fits 16 bits.
    PutU16BE(&r[kExtBatteryVoltage], static_cast<std::uint16_t>(extBattery_));
    PutU16BE(&r[kIntBatteryVoltage], static_cast<std::uint16_t>(intBattery_));
    r[kBlocker] = 0;
    return r;
}

}  // namespace travo::emu
