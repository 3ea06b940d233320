#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/TrackProjection.h"

// The installation check: after fitting a tracker the technician watches its live status
// records for a limited time and gets, for each item (GPS, mobile network, server, power,
// signal, a steady position), a verdict with the value seen and the limit it was held to.
//
// Pure logic over decoded status records and the times they were received, so the same check
// runs on live records, on a played-back log and in tests with made-up times. No widgets here.
namespace travo {

enum class CheckItem : std::uint8_t {
    GpsFix,          // a valid fix with HDOP at or below the limit
    Gsm,             // GSM registered (home network or roaming)
    Gprs,            // GPRS registered
    Server,          // the tracker reports its server connection up
    ExtVoltage,      // the vehicle's supply within the range of its system
    Signal,          // signal class at least the limit
    SteadyPosition,  // no move between two fixes longer than the speed allows
};
inline constexpr std::size_t kCheckItemCount = 7;

constexpr std::size_t IndexOf(CheckItem item) {
    return static_cast<std::size_t>(item);
}

// The vehicle's electrical system: the external voltage is judged against its range.
enum class VehicleSystem : std::uint8_t { Volts12, Volts24 };

struct VoltageRange {
    std::uint16_t minCentivolts = 0;
    std::uint16_t maxCentivolts = 0;
};

// Every threshold of the check, in one place.
struct InstallLimits {
    std::uint8_t maxHdop = 0;         // the record's raw HDOP byte
    std::uint8_t minSignalClass = 0;  // of 5 (SignalBarsFromRssi)
    VoltageRange volts12;
    VoltageRange volts24;
    std::int64_t holdMs = 0;  // an item passes once it has held this long
    std::int64_t defaultDurationMs = 0;
    std::int64_t minDurationMs = 0;  // what a technician may ask for
    std::int64_t maxDurationMs = 0;
    std::int64_t silenceMs = 0;  // no record for this long: the tracker is not answering
};

// A 12 V vehicle runs between a resting battery and its alternator's charge; 24 V ones twice
// that. Ten missed status replies in a row (at two requests a second) is silence, as on the
// trend charts.
inline constexpr InstallLimits kInstallLimits{
    .maxHdop = 20,
    .minSignalClass = 2,
    .volts12 = {1150, 1500},
    .volts24 = {2300, 3000},
    .holdMs = 10'000,
    .defaultDurationMs = 120'000,
    .minDurationMs = 15'000,
    .maxDurationMs = 3'600'000,
    .silenceMs = 5'000,
};

const VoltageRange& RangeOf(VehicleSystem system);

// The items in the order they are shown, each with its caption and its key in the JSON report
// (UTF-8).
struct CheckItemInfo {
    CheckItem item;
    const char* key;
    const char* caption;
};
std::span<const CheckItemInfo> CheckItemTable();
const CheckItemInfo& InfoOf(CheckItem item);

// "HDOP ≤ 20", "11.50 V a 15.00 V"… what an item is held to.
std::string CheckLimitText(CheckItem item, VehicleSystem system);

enum class CheckItemState : std::uint8_t { Waiting, Passed, Failed };

// "aguardando", "aprovado", "reprovado".
const char* CheckItemStateText(CheckItemState state);

struct CheckItemStatus {
    CheckItemState state = CheckItemState::Waiting;
    std::string value;  // what the latest record says, or "sem resposta"
    // Whether the latest record meets the limit (a record that cannot tell keeps the previous
    // answer: an RSSI of 99 is "unknown", not "no signal").
    bool meetsLimit = false;
    std::int64_t heldMs = 0;  // how long it has met the limit without a break
};

enum class CheckEnd : std::uint8_t {
    None,       // still running, or never started
    AllPassed,  // every item held at once: the check passed
    TimedOut,   // the time ran out first
    Silent,     // the tracker stopped answering
    PortClosed,
    Stopped,  // the technician stopped it
};

// "Todos os itens aprovados", "Tempo esgotado"…
const char* CheckEndText(CheckEnd end);

// The latest record with a valid, plausible fix.
struct CheckPosition {
    std::uint32_t latitudeRaw = 0;
    std::uint32_t longitudeRaw = 0;
    std::uint32_t gpsTime = 0;
};

struct InstallCheckResult {
    VehicleSystem system = VehicleSystem::Volts12;
    CheckEnd end = CheckEnd::None;
    std::int64_t startedMs = 0;  // milliseconds since 1970-01-01 00:00:00 UTC
    std::int64_t endedMs = 0;
    std::size_t records = 0;
    std::array<CheckItemStatus, kCheckItemCount> items{};
    std::optional<CheckPosition> lastPosition;

    bool passed() const { return end == CheckEnd::AllPassed; }
    const CheckItemStatus& operator[](CheckItem item) const { return items[IndexOf(item)]; }
};

class InstallCheck {
public:
    // Starts watching at `nowMs`; `durationMs` is clamped to the limits' range.
    InstallCheck(VehicleSystem system, std::int64_t nowMs,
                 std::int64_t durationMs = kInstallLimits.defaultDurationMs);

    // A status record received at `nowMs`. Records after the end change nothing. Times earlier
    // than the previous record's (a clock set back) count as the previous one's.
    void Add(const StatusReadings& readings, std::int64_t nowMs);
    // Time passing without a record: ends the check on silence or when its time is up.
    void Tick(std::int64_t nowMs);
    // The port closed or the technician stopped the check.
    void Stop(CheckEnd why, std::int64_t nowMs);

    bool running() const { return result_.end == CheckEnd::None; }
    const InstallCheckResult& result() const { return result_; }
    std::int64_t durationMs() const { return durationMs_; }
    // Milliseconds left at `nowMs`, 0 once ended.
    std::int64_t RemainingMs(std::int64_t nowMs) const;

private:
    void Judge(CheckItem item, std::optional<bool> meets, std::string value, std::int64_t nowMs);
    void Finish(CheckEnd why, std::int64_t nowMs);

    std::int64_t durationMs_;
    std::int64_t lastRecordMs_;
    std::array<std::optional<std::int64_t>, kCheckItemCount> since_{};
    std::optional<GeoPoint> previousFix_;
    std::int64_t previousFixMs_ = 0;
    double previousSpeed_ = 0.0;
    InstallCheckResult result_;
};

}  // namespace travo
