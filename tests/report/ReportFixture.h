/*
 * Builds the fixed inputs the report tests compare against. SampleCheckResult gives a 24 V check
 * that timed out with only the server item failed, SampleConfiguration reads every record from a
 * default emulator settings store, and SampleReport passes both through MakeInstallReport together
 * with a tracker, a technician, a vehicle and a report time at a -3 h offset. Each call builds new
 * values, so a test can change its copy freely.
 */
#pragma once

#include <QDateTime>
#include <QTimeZone>

#include "emulator/SettingsStore.h"
#include "session/InstallReport.h"

// A finished installation check with known values everywhere: a truck whose server connection
// never came up, read from an emulator-configured tracker.
namespace travo::test {

inline InstallCheckResult SampleCheckResult() {
    InstallCheckResult result;
    result.system = VehicleSystem::Volts24;
    result.end = CheckEnd::TimedOut;
    result.startedMs = 1'796'642'435'000;  // 7 December 2026, 11:20:35 UTC
    // The check lasts 120000 ms; the report shows this as two minutes.
    result.endedMs = result.startedMs + 120'000;
    result.records = 240;
    // Writes the item's slot through IndexOf: the state, the value text, a flag that is true only
    // for Passed, and 0.
    const auto set = [&](CheckItem item, CheckItemState state, const char* value) {
        result.items[IndexOf(item)] = {state, value, state == CheckItemState::Passed, 0};
    };
    set(CheckItem::GpsFix, CheckItemState::Passed, "Sim, HDOP 9");
    set(CheckItem::Gsm, CheckItemState::Passed, "Registrado (ROAMING)");
    set(CheckItem::Gprs, CheckItemState::Passed, "Registrado");
    set(CheckItem::Server, CheckItemState::Failed, "Não conectado");
    set(CheckItem::ExtVoltage, CheckItemState::Passed, "27.64 V");
    set(CheckItem::Signal, CheckItemState::Passed, "classe 4 de 5 (rssi 22)");
    set(CheckItem::SteadyPosition, CheckItemState::Passed, "12 m (permitido 87 m)");
    // The GPS time, 1'796'642'550, is 115 s after startedMs in seconds (1'796'642'435), so it
    // falls inside the two-minute check.
    result.lastPosition = CheckPosition{0x81675A38, 0x82C7915C, 1'796'642'550};
    return result;
}

// The nine records as the emulator holds them at start-up, read.
inline std::vector<ConfigBatch::RecordResult> SampleConfiguration() {
    const emu::SettingsStore store;
    std::vector<ConfigBatch::RecordResult> records;
    for (const std::uint8_t id : ConfigBatch::AllRecords()) {
        const auto bytes = store.Record(id);
        const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
        // Each record is marked Read and holds its decoded values, a copy of its raw bytes, and 1
        // as the last field.
        records.push_back({id, ConfigBatch::Outcome::Read, decoded->values,
                           std::vector<std::uint8_t>(bytes.begin(), bytes.end()), 1});
    }
    return records;
}

inline InstallReport SampleReport() {
    ReportTracker tracker{QStringLiteral("TRAVO-MICRO"), QStringLiteral("V1.02"), 1234567, true};
    // The report time is 09:22:35 at a fixed -3 h offset, and the JSON test expects it written as
    // -03:00.
    return MakeInstallReport(SampleCheckResult(), tracker, SampleConfiguration(),
                             QStringLiteral("José Łukasz Ñúñez"),
                             QStringLiteral("ABC-1D23 frota 42 Caminhão €"),
                             QDateTime(QDate(2026, 12, 7), QTime(9, 22, 35), QTimeZone(-3 * 3600)));
}

}  // namespace travo::test
