#include "diagnostics/InstallCheck.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "DriveRecords.h"
#include "diagnostics/LogFormat.h"

namespace travo {
namespace {

using test::DemoDrive;

constexpr std::int64_t kStart = 1'700'000'000'000;  // ms
constexpr std::int64_t kStep = 500;                 // two records a second

// A tracker fitted well: registered, connected, 13.8 V, three bars, standing still with a fix.
StatusReadings Healthy() {
    StatusReadings r;
    r.rssi = 17;
    r.hdop = 9;
    r.gpsFixValid = true;
    r.gprsRegistered = true;
    r.gsmState = 1;
    r.serverConnected = true;
    r.speed = 0;
    r.extBatteryCentivolts = 1380;
    r.intBatteryCentivolts = 410;
    r.latitude = -23.550520;
    r.longitude = -46.633308;
    r.latitudeRaw = 0x81675A38;
    r.longitudeRaw = 0x82C7915C;
    r.gpsTime = 1'700'000'000;
    return r;
}

// Feeds `count` records from `from`, each changed by `change` (given its index), and returns
// the time after the last one.
std::int64_t Feed(InstallCheck& check, std::int64_t from, int count,
                  const std::function<void(StatusReadings&, int)>& change = {}) {
    for (int k = 0; k < count; ++k) {
        StatusReadings r = Healthy();
        if (change) {
            change(r, k);
        }
        check.Add(r, from + k * kStep);
    }
    return from + count * kStep;
}

TEST(InstallCheck, HealthyTrackerPassesOnceEveryItemHasHeldTenSeconds) {
    InstallCheck check(VehicleSystem::Volts12, kStart);
    Feed(check, kStart, 20);  // 0 .. 9.5 s
    EXPECT_TRUE(check.running());
    for (const CheckItemStatus& item : check.result().items) {
        EXPECT_EQ(item.state, CheckItemState::Waiting);
        EXPECT_TRUE(item.meetsLimit);
    }
    check.Add(Healthy(), kStart + 10'000);
    ASSERT_FALSE(check.running());
    const InstallCheckResult& result = check.result();
    EXPECT_TRUE(result.passed());
    EXPECT_EQ(result.end, CheckEnd::AllPassed);
    EXPECT_EQ(result.endedMs, kStart + 10'000);
    for (const CheckItemStatus& item : result.items) {
        EXPECT_EQ(item.state, CheckItemState::Passed);
    }
    EXPECT_EQ(result[CheckItem::GpsFix].value, "Sim, HDOP 9");
    EXPECT_EQ(result[CheckItem::Gsm].value, "Registrado");
    EXPECT_EQ(result[CheckItem::ExtVoltage].value, "13.80 V");
    EXPECT_EQ(result[CheckItem::Signal].value, "classe 3 de 5 (rssi 17)");
    EXPECT_EQ(result[CheckItem::SteadyPosition].value, "0 m (permitido 50 m)");
    ASSERT_TRUE(result.lastPosition);
    EXPECT_EQ(result.lastPosition->latitudeRaw, 0x81675A38u);
    EXPECT_EQ(result.lastPosition->gpsTime, 1'700'000'000u);
    // Nothing after the end changes the result.
    StatusReadings bad = Healthy();
    bad.gsmState = 0;
    check.Add(bad, kStart + 10'500);
    EXPECT_EQ(check.result()[CheckItem::Gsm].value, "Registrado");
}

struct FailingCase {
    const char* name;
    VehicleSystem system;
    std::function<void(StatusReadings&)> change;
    CheckItem item;
    const char* value;
    std::optional<CheckItem> alsoFails = std::nullopt;
};

// A tracker failing one item: the check runs its whole time, that item alone fails and shows
// what the tracker said; the limits themselves pass.
TEST(InstallCheck, EachItemFailsAloneAndShowsItsValue) {
    const std::vector<FailingCase> cases = {
        {"no fix", VehicleSystem::Volts12, [](auto& r) { r.gpsFixValid = false; },
         CheckItem::GpsFix, "Não", CheckItem::SteadyPosition},
        {"HDOP 21", VehicleSystem::Volts12, [](auto& r) { r.hdop = 21; }, CheckItem::GpsFix,
         "Sim, HDOP 21"},
        {"fix at 0,0", VehicleSystem::Volts12, [](auto& r) { r.latitude = r.longitude = 0.0; },
         CheckItem::GpsFix, "posição inválida", CheckItem::SteadyPosition},
        {"GSM denied", VehicleSystem::Volts12, [](auto& r) { r.gsmState = 3; }, CheckItem::Gsm,
         "Registro negado"},
        {"GSM searching", VehicleSystem::Volts12, [](auto& r) { r.gsmState = 2; }, CheckItem::Gsm,
         "Procurando"},
        {"GPRS", VehicleSystem::Volts12, [](auto& r) { r.gprsRegistered = false; }, CheckItem::Gprs,
         "Não registrado"},
        {"server", VehicleSystem::Volts12, [](auto& r) { r.serverConnected = false; },
         CheckItem::Server, "Não conectado"},
        {"12 V low", VehicleSystem::Volts12, [](auto& r) { r.extBatteryCentivolts = 1149; },
         CheckItem::ExtVoltage, "11.49 V"},
        {"12 V high", VehicleSystem::Volts12, [](auto& r) { r.extBatteryCentivolts = 1501; },
         CheckItem::ExtVoltage, "15.01 V"},
        {"24 V vehicle at 13.8 V", VehicleSystem::Volts24, [](auto&) {}, CheckItem::ExtVoltage,
         "13.80 V"},
        {"one bar", VehicleSystem::Volts12, [](auto& r) { r.rssi = 7; }, CheckItem::Signal,
         "classe 1 de 5 (rssi 7)"},
        {"no signal", VehicleSystem::Volts12, [](auto& r) { r.rssi = 0; }, CheckItem::Signal,
         "classe 0 de 5 (rssi 0)"},
    };
    for (const FailingCase& c : cases) {
        SCOPED_TRACE(c.name);
        InstallCheck check(c.system, kStart, 30'000);
        const std::int64_t end = Feed(check, kStart, 59, [&](auto& r, int) { c.change(r); });
        EXPECT_TRUE(check.running());
        check.Tick(end);  // 29.5 s: still running
        EXPECT_TRUE(check.running());
        check.Tick(kStart + 30'000);
        ASSERT_EQ(check.result().end, CheckEnd::TimedOut);
        for (const CheckItemInfo& info : CheckItemTable()) {
            const CheckItemStatus& status = check.result()[info.item];
            if (info.item == c.item) {
                EXPECT_EQ(status.state, CheckItemState::Failed) << info.caption;
                EXPECT_EQ(status.value, c.value);
            } else if (info.item != c.alsoFails) {
                EXPECT_EQ(status.state, CheckItemState::Passed) << info.caption;
            }
        }
    }
}

TEST(InstallCheck, ValuesOnTheLimitsPass) {
    const std::vector<std::function<void(StatusReadings&)>> onLimit = {
        [](auto& r) { r.hdop = kInstallLimits.maxHdop; },
        [](auto& r) { r.extBatteryCentivolts = 1150; },
        [](auto& r) { r.extBatteryCentivolts = 1500; },
        [](auto& r) { r.rssi = 8; },  // the lowest RSSI of class 2
        [](auto& r) { r.gsmState = 5; },
    };
    for (std::size_t k = 0; k < onLimit.size(); ++k) {
        SCOPED_TRACE(k);
        InstallCheck check(VehicleSystem::Volts12, kStart);
        Feed(check, kStart, 21, [&](auto& r, int) { onLimit[k](r); });
        EXPECT_TRUE(check.result().passed());
    }
    InstallCheck truck(VehicleSystem::Volts24, kStart);
    Feed(truck, kStart, 21, [](auto& r, int) { r.extBatteryCentivolts = 2760; });
    EXPECT_TRUE(truck.result().passed());
}

// One bad record restarts an item's ten seconds; an unknown RSSI does not.
TEST(InstallCheck, HoldingRestartsAfterABadRecordButNotAfterAnUnknownOne) {
    InstallCheck check(VehicleSystem::Volts12, kStart);
    // GPRS drops at 9.5 s; everything else holds.
    Feed(check, kStart, 20, [](auto& r, int k) { r.gprsRegistered = k != 19; });
    EXPECT_FALSE(check.result()[CheckItem::Gprs].meetsLimit);
    EXPECT_EQ(check.result()[CheckItem::Gprs].heldMs, 0);
    // RSSI unknown now and then: the signal keeps its hold.
    Feed(check, kStart + 10'000, 20, [](auto& r, int k) { r.rssi = k % 3 == 0 ? 99 : 17; });
    EXPECT_TRUE(check.running());
    EXPECT_EQ(check.result()[CheckItem::Signal].state, CheckItemState::Passed);
    EXPECT_EQ(check.result()[CheckItem::Gprs].state, CheckItemState::Waiting);
    check.Add(Healthy(), kStart + 20'000);  // GPRS back since 10 s
    EXPECT_TRUE(check.result().passed());
    EXPECT_EQ(check.result().endedMs, kStart + 20'000);
}

// An item that passed and then broke is not passed any more: at the end every item must hold.
TEST(InstallCheck, AnItemThatBreaksAfterPassingFailsAtTheEnd) {
    InstallCheck check(VehicleSystem::Volts12, kStart, 30'000);
    // The server is down for the first 5 s; at 12 s GPS is lost for good.
    const std::int64_t end = Feed(check, kStart, 60, [](auto& r, int k) {
        r.serverConnected = k >= 10;
        r.gpsFixValid = k < 24;
    });
    check.Tick(end);
    ASSERT_EQ(check.result().end, CheckEnd::TimedOut);
    EXPECT_EQ(check.result()[CheckItem::GpsFix].state, CheckItemState::Failed);
    EXPECT_EQ(check.result()[CheckItem::SteadyPosition].state, CheckItemState::Failed);
    EXPECT_EQ(check.result()[CheckItem::SteadyPosition].value, "sem posição válida");
    EXPECT_EQ(check.result()[CheckItem::Server].state, CheckItemState::Passed);
    // The last position is the last fix before it was lost.
    ASSERT_TRUE(check.result().lastPosition);
}

TEST(InstallCheck, APositionJumpFailsUntilTenSteadySecondsFollow) {
    InstallCheck check(VehicleSystem::Volts12, kStart);
    // Driving north at 36 km/h (5 m a record); at 6 s one record lies 1 km east.
    const auto drive = [](StatusReadings& r, int k) {
        r.speed = 36;
        r.latitude = -23.55 + k * 5.0 / 111195.0;
        r.longitude = -46.63 + (k == 12 ? 1000.0 / (111195.0 * 0.9167) : 0.0);
    };
    Feed(check, kStart, 13, drive);
    EXPECT_FALSE(check.result()[CheckItem::SteadyPosition].meetsLimit);
    EXPECT_EQ(check.result()[CheckItem::SteadyPosition].value.rfind("salto de 10", 0), 0u)
        << check.result()[CheckItem::SteadyPosition].value;
    // The way back is a jump too; ten steady seconds after it the check passes.
    Feed(check, kStart + 13 * kStep, 21, [&](auto& r, int k) { drive(r, k + 13); });
    EXPECT_TRUE(check.running());
    check.Add(
        [&] {
            StatusReadings r = Healthy();
            drive(r, 34);
            return r;
        }(),
        kStart + 34 * kStep);
    EXPECT_TRUE(check.result().passed());
    EXPECT_EQ(check.result().endedMs, kStart + 34 * kStep);
}

TEST(InstallCheck, SilenceEndsTheCheckAndUnpassedItemsSaySemResposta) {
    InstallCheck check(VehicleSystem::Volts12, kStart);
    Feed(check, kStart, 8);  // until 3.5 s
    check.Tick(kStart + 3'500 + kInstallLimits.silenceMs - 1);
    EXPECT_TRUE(check.running());
    check.Tick(kStart + 3'500 + kInstallLimits.silenceMs);
    ASSERT_EQ(check.result().end, CheckEnd::Silent);
    EXPECT_FALSE(check.result().passed());
    for (const CheckItemStatus& item : check.result().items) {
        EXPECT_EQ(item.state, CheckItemState::Failed);
        EXPECT_EQ(item.value, "sem resposta");
    }
    EXPECT_EQ(check.RemainingMs(kStart + 9'000), 0);

    // A tracker that never answers: the same, five seconds after the start.
    InstallCheck never(VehicleSystem::Volts12, kStart);
    never.Tick(kStart + kInstallLimits.silenceMs);
    EXPECT_EQ(never.result().end, CheckEnd::Silent);
    EXPECT_EQ(never.result()[CheckItem::Gsm].value, "sem resposta");
    EXPECT_FALSE(never.result().lastPosition);
}

TEST(InstallCheck, StoppingKeepsWhatPassedAndTheDurationIsBounded) {
    InstallCheck check(VehicleSystem::Volts12, kStart);
    Feed(check, kStart, 30, [](auto& r, int) { r.serverConnected = false; });
    check.Stop(CheckEnd::PortClosed, kStart + 15'000);
    EXPECT_EQ(check.result().end, CheckEnd::PortClosed);
    EXPECT_EQ(check.result()[CheckItem::Gsm].state, CheckItemState::Passed);
    EXPECT_EQ(check.result()[CheckItem::Server].state, CheckItemState::Failed);
    EXPECT_EQ(check.result()[CheckItem::Server].value, "sem resposta");

    InstallCheck stopped(VehicleSystem::Volts12, kStart);
    Feed(stopped, kStart, 4, [](auto& r, int) { r.serverConnected = false; });
    stopped.Stop(CheckEnd::AllPassed, kStart + 2'000);  // never a pass by decree
    EXPECT_EQ(stopped.result().end, CheckEnd::Stopped);
    EXPECT_EQ(stopped.result()[CheckItem::Server].value, "Não conectado");

    EXPECT_EQ(InstallCheck(VehicleSystem::Volts12, kStart, 0).durationMs(),
              kInstallLimits.minDurationMs);
    EXPECT_EQ(InstallCheck(VehicleSystem::Volts12, kStart, -5).durationMs(),
              kInstallLimits.minDurationMs);
    EXPECT_EQ(InstallCheck(VehicleSystem::Volts12, kStart, INT64_MAX).durationMs(),
              kInstallLimits.maxDurationMs);
    EXPECT_EQ(InstallCheck(VehicleSystem::Volts12, kStart).RemainingMs(kStart + 20'000), 100'000);
}

// The same check over a recorded drive played back from its log bytes: the fix, the jump and
// the silence of the drive show as they would live.
TEST(InstallCheck, RunsTheSameOverAPlayedBackLog) {
    std::vector<std::uint8_t> log;
    for (test::DriveRecord record : DemoDrive(kStart)) {
        record.bytes[36] = 1;  // GSM registered
        record.bytes[69] = 1;  // server up
        LogEntryBytes entry{};
        const std::size_t size = EncodeLogEntry(static_cast<std::uint64_t>(record.receivedMs),
                                                record.bytes.data(), record.bytes.size(), entry);
        log.insert(log.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // Starts the check at `fromSeconds` into the drive and plays the log through it.
    const auto play = [&](double fromSeconds, std::int64_t durationMs = 60'000) {
        const std::int64_t from = kStart + static_cast<std::int64_t>(fromSeconds * 1000);
        InstallCheck check(VehicleSystem::Volts12, from, durationMs);
        for (std::size_t offset = 0; check.running();) {
            const LogEntryRead read = ReadLogEntry(log.data(), log.size(), offset);
            if (read.check != LogEntryCheck::Ok) {
                break;
            }
            offset += read.entry.size;
            const auto at = static_cast<std::int64_t>(read.entry.receivedMs);
            if (at < from) {
                continue;
            }
            check.Tick(at);
            if (const auto view = DecodeDebugStatus(read.entry.payload, read.entry.length)) {
                check.Add(view->readings, at);
            }
        }
        return check.result();
    };
    // Driving steadily: passes ten seconds in.
    const InstallCheckResult steady = play(200);
    EXPECT_TRUE(steady.passed());
    EXPECT_EQ(steady.endedMs - steady.startedMs, 10'000);
    // Across the jump: the position item restarts after it, so the pass comes later.
    const InstallCheckResult jump = play(695);
    EXPECT_TRUE(jump.passed());
    EXPECT_GT(jump.endedMs - jump.startedMs, 15'000);
    // Into the silence: no pass.
    const InstallCheckResult silent = play(795);
    EXPECT_EQ(silent.end, CheckEnd::Silent);
    // Into the tunnel: the fix and GPRS are lost, the time runs out.
    const InstallCheckResult tunnel = play(395, 30'000);
    EXPECT_EQ(tunnel.end, CheckEnd::TimedOut);
    EXPECT_EQ(tunnel[CheckItem::GpsFix].value, "Não");
    EXPECT_EQ(tunnel[CheckItem::Gprs].value, "Não registrado");
}

TEST(InstallCheck, LimitTextsNameTheirThresholds) {
    EXPECT_EQ(CheckLimitText(CheckItem::GpsFix, VehicleSystem::Volts12), "válido, HDOP ≤ 20");
    EXPECT_EQ(CheckLimitText(CheckItem::ExtVoltage, VehicleSystem::Volts12),
              "11.50 V a 15.00 V (veículo 12 V)");
    EXPECT_EQ(CheckLimitText(CheckItem::ExtVoltage, VehicleSystem::Volts24),
              "23.00 V a 30.00 V (veículo 24 V)");
    EXPECT_EQ(CheckLimitText(CheckItem::Signal, VehicleSystem::Volts12), "classe ≥ 2 de 5");
    EXPECT_EQ(CheckLimitText(CheckItem::SteadyPosition, VehicleSystem::Volts12),
              "≤ 1.5 × velocidade × tempo + 50 m");
}

}  // namespace
}  // namespace travo
