#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "emulator/SettingsStore.h"
#include "emulator/SimRandom.h"

namespace travo::emu {

inline constexpr std::uint8_t kDefaultModel = 0x3D;    // TRAVO-MICRO
inline constexpr std::uint8_t kDefaultVersion = 0x12;  // V1.02
inline constexpr std::uint32_t kDefaultSerial = 1234567;

struct TrackerIdentity {
    std::uint8_t model = kDefaultModel;
    std::uint8_t version = kDefaultVersion;
    std::uint32_t serial = kDefaultSerial;
};

inline constexpr std::size_t kIdentificationSize = 6;
inline constexpr std::size_t kStatusRecordSize = 160;
using IdentificationPayload = std::array<std::uint8_t, kIdentificationSize>;
using StatusRecord = std::array<std::uint8_t, kStatusRecordSize>;

// Where the vehicle is after driving its loop for a while.
struct VehicleFix {
    double latitude = 0;   // degrees, negative south
    double longitude = 0;  // degrees, negative west
    double speedKmh = 0;
    double headingDegrees = 0;  // direction of travel, 0 north, clockwise, [0, 360)
    double distanceMetres = 0;  // driven since the start
    double altitudeMetres = 0;
};

// The vehicle drives clockwise round a circle of kLoopRadiusMetres about a point in São Paulo,
// starting at its northernmost point, speeding up from a stop to 90 km/h and slowing back to
// a stop every kSpeedCycleSeconds. A pure function of the time since the start.
inline constexpr double kLoopCentreLatitude = -23.55;
inline constexpr double kLoopCentreLongitude = -46.63;
inline constexpr double kLoopRadiusMetres = 1200.0;
inline constexpr double kSpeedCycleSeconds = 180.0;
inline constexpr double kTopSpeedKmh = 90.0;
VehicleFix DriveLoopAt(double elapsedSeconds);

// Sign and magnitude: bit 31 set for south or west, bits 0-30 the millionths of a degree.
std::uint32_t EncodeCoordinate(double degrees);

// Byte offsets in the diagnostic status record.
namespace status {
inline constexpr std::size_t kModel = 0;
inline constexpr std::size_t kVersion = 1;
inline constexpr std::size_t kSerial = 2;
inline constexpr std::size_t kCpuClock = 6;
inline constexpr std::size_t kConnection = 10;
inline constexpr std::size_t kRssi = 11;
inline constexpr std::size_t kMcc = 14;
inline constexpr std::size_t kMnc = 18;
inline constexpr std::size_t kLac = 32;
inline constexpr std::size_t kCellId = 34;
inline constexpr std::size_t kGsmState = 36;
inline constexpr std::size_t kGprsState = 37;
inline constexpr std::size_t kBand = 38;
inline constexpr std::size_t kApnConfigured = 39;
inline constexpr std::size_t kApnAttempts = 40;
inline constexpr std::size_t kApnOperator = 41;
inline constexpr std::size_t kOperatorCops = 42;
inline constexpr std::size_t kApnSimcard = 45;
inline constexpr std::size_t kOperatorSimcard = 46;
inline constexpr std::size_t kAckPending = 67;
inline constexpr std::size_t kMsgReadFifo = 68;
inline constexpr std::size_t kServerStatus = 69;
inline constexpr std::size_t kServerTxLimit = 70;
inline constexpr std::size_t kNackRetries = 71;
inline constexpr std::size_t kServerSendRetries = 72;
inline constexpr std::size_t kTxErrorAttempts = 73;
inline constexpr std::size_t kOriginMsgTx = 74;
inline constexpr std::size_t kIpNumber = 75;
inline constexpr std::size_t kMsgSeq = 78;
inline constexpr std::size_t kSeqSent = 80;
inline constexpr std::size_t kSeqReceived = 82;
inline constexpr std::size_t kGpsModuleState = 100;
inline constexpr std::size_t kGpsFixValid = 101;
inline constexpr std::size_t kHdop = 103;
inline constexpr std::size_t kGpsTime = 104;
inline constexpr std::size_t kLatitude = 108;
inline constexpr std::size_t kLongitude = 112;
inline constexpr std::size_t kOdometer = 116;
inline constexpr std::size_t kSpeed = 120;
inline constexpr std::size_t kHeading = 122;
inline constexpr std::size_t kAltitude = 124;
inline constexpr std::size_t kGpsDetail = 126;
inline constexpr std::size_t kIgnition = 130;
inline constexpr std::size_t kExtBatteryOk = 132;
inline constexpr std::size_t kExtBatteryVoltage = 133;
inline constexpr std::size_t kIntBatteryVoltage = 135;
inline constexpr std::size_t kBlocker = 137;
}  // namespace status

// Ranges the drifting values stay in (voltages in hundredths of a volt).
inline constexpr int kRssiLow = 8;
inline constexpr int kRssiHigh = 31;
inline constexpr int kRssiUnknown = 99;
inline constexpr int kExtBatteryLow = 1200;
inline constexpr int kExtBatteryHigh = 1420;
inline constexpr int kIntBatteryLow = 370;
inline constexpr int kIntBatteryHigh = 420;
inline constexpr std::uint32_t kStartOdometerMetres = 152340;

// The simulated tracker. Times are unix seconds (UTC) and always come from the caller, so the
// same seed, start and sequence of calls give the same records.
class TrackerModel {
public:
    TrackerModel(const TrackerIdentity& identity, std::uint64_t seed, std::int64_t startTime);

    const TrackerIdentity& identity() const { return identity_; }

    // A firmware update installed a new version.
    void SetVersion(std::uint8_t version) { identity_.version = version; }

    // Model, version, serial number (big-endian).
    IdentificationPayload Identification() const;

    // The status record at `now`. Signal strength and battery voltages take one random step
    // for each second since the previous record.
    StatusRecord Status(std::int64_t now);

    // The settings the configurator reads and writes.
    SettingsStore& settings() { return settings_; }
    const SettingsStore& settings() const { return settings_; }

private:
    void Drift(std::int64_t now);

    TrackerIdentity identity_;
    SimRandom random_;
    std::int64_t startTime_;
    std::int64_t driftedTo_;
    int rssi_ = 21;
    int extBattery_ = 1310;
    int intBattery_ = 405;
    SettingsStore settings_;
};

}  // namespace travo::emu
