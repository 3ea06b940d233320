/*
 * Runs the installation check, which judges a timed series of status readings against fixed
 * limits, one item per aspect of the tracker. The caller builds an InstallCheck, passes each
 * record's readings to Add and calls Tick between records. Judge tracks for each item how long its
 * limit has been met without a break, and the item passes once that hold reaches
 * kInstallLimits.holdMs. The check ends when every item has passed, when the duration runs out,
 * when records stop for silenceMs, or on Stop. Finish then fails every item that has not passed.
 */
#include "diagnostics/InstallCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace travo {
namespace {

// InfoOf picks an entry by IndexOf(item), so each entry must sit at the index of the item it
// names.
constexpr std::array<CheckItemInfo, kCheckItemCount> kItems = {{
    {CheckItem::GpsFix, "gps", "GPS válido e HDOP"},
    {CheckItem::Gsm, "gsm", "Registro GSM"},
    {CheckItem::Gprs, "gprs", "Registro GPRS"},
    {CheckItem::Server, "servidor", "Conexão com o servidor"},
    {CheckItem::ExtVoltage, "tensao_externa", "Tensão bateria ext."},
    {CheckItem::Signal, "sinal", "Nível de sinal"},
    {CheckItem::SteadyPosition, "posicao", "Posição sem saltos"},
}};

constexpr const char* kNoAnswer = "sem resposta";

// Times outside this range (a damaged log, a clock gone mad) are taken as its nearest end, so no
// difference of two times can overflow.
constexpr std::int64_t kLatestMs = std::int64_t{1} << 62;

// Clamps a time to at least `earliest` and at most 2^62 ms. Add and Tick pass lastRecordMs_, so a
// clock that steps back counts as no time passed: with lastRecordMs_ at 5000, a nowMs of 4000
// becomes 5000.
std::int64_t Bounded(std::int64_t ms, std::int64_t earliest) {
    return std::clamp(ms, earliest, std::max(earliest, kLatestMs));
}

// snprintf cuts off output longer than 95 characters rather than overrun the buffer.
std::string Format(const char* format, auto... values) {
    char text[96];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

}  // namespace

const VoltageRange& RangeOf(VehicleSystem system) {
    return system == VehicleSystem::Volts24 ? kInstallLimits.volts24 : kInstallLimits.volts12;
}

std::span<const CheckItemInfo> CheckItemTable() {
    return kItems;
}

const CheckItemInfo& InfoOf(CheckItem item) {
    return kItems[IndexOf(item)];
}

std::string CheckLimitText(CheckItem item, VehicleSystem system) {
    switch (item) {
        case CheckItem::GpsFix:
            return Format("válido, HDOP ≤ %u", unsigned{kInstallLimits.maxHdop});
        case CheckItem::Gsm:
            return "Registrado";
        case CheckItem::Gprs:
            return "Registrado";
        case CheckItem::Server:
            return "Conectado";
        case CheckItem::ExtVoltage: {
            const VoltageRange& range = RangeOf(system);
            return VoltageText(range.minCentivolts) + " a " + VoltageText(range.maxCentivolts) +
                   (system == VehicleSystem::Volts24 ? " (veículo 24 V)" : " (veículo 12 V)");
        }
        case CheckItem::Signal:
            return Format("classe ≥ %u de 5", unsigned{kInstallLimits.minSignalClass});
        case CheckItem::SteadyPosition:
            return Format("≤ %.1f × velocidade × tempo + %.0f m", kJumpSpeedFactor,
                          kJumpMarginMetres);
    }
    return {};
}

const char* CheckItemStateText(CheckItemState state) {
    switch (state) {
        case CheckItemState::Passed:
            return "aprovado";
        case CheckItemState::Failed:
            return "reprovado";
        case CheckItemState::Waiting:
            break;
    }
    return "aguardando";
}

const char* CheckEndText(CheckEnd end) {
    switch (end) {
        case CheckEnd::AllPassed:
            return "Todos os itens aprovados";
        case CheckEnd::TimedOut:
            return "Tempo esgotado";
        case CheckEnd::Silent:
            return "O equipamento não respondeu";
        case CheckEnd::PortClosed:
            return "A porta serial foi fechada";
        case CheckEnd::Stopped:
            return "Verificação interrompida";
        case CheckEnd::None:
            break;
    }
    return "Em andamento";
}

// The duration is clamped into the allowed range, and a negative start time becomes 0.
InstallCheck::InstallCheck(VehicleSystem system, std::int64_t nowMs, std::int64_t durationMs)
    : durationMs_(
          std::clamp(durationMs, kInstallLimits.minDurationMs, kInstallLimits.maxDurationMs)),
      lastRecordMs_(Bounded(nowMs, 0)) {
    result_.system = system;
    result_.startedMs = lastRecordMs_;
    for (CheckItemStatus& item : result_.items) {
        item.value = "-";
    }
}

std::int64_t InstallCheck::RemainingMs(std::int64_t nowMs) const {
    if (!running()) {
        return 0;
    }
    // Example: a check started at 1000 with a duration of 60000 has 30000 left at 31000. A time
    // before the start counts as the start, and the result never goes below 0.
    return std::max<std::int64_t>(
        0, result_.startedMs + durationMs_ - Bounded(nowMs, result_.startedMs));
}

// `meets` empty: the record cannot tell, the item keeps its previous answer and hold.
void InstallCheck::Judge(CheckItem item, std::optional<bool> meets, std::string value,
                         std::int64_t nowMs) {
    // A failing answer clears the hold start, and a passing one sets it only when none is running,
    // so the hold counts from the first of an unbroken run of passes. Passes at 1000, 2000 and
    // 4000 give heldMs 0, 1000 and 3000. With `meets` empty, a running hold keeps growing.
    CheckItemStatus& status = result_.items[IndexOf(item)];
    std::optional<std::int64_t>& since = since_[IndexOf(item)];
    status.value = std::move(value);
    if (meets) {
        status.meetsLimit = *meets;
        if (!*meets) {
            since.reset();
        } else if (!since) {
            since = nowMs;
        }
    }
    status.heldMs = since ? nowMs - *since : 0;
    // A passed item goes back to Waiting when a later record fails it, since its hold restarts at
    // 0.
    status.state =
        status.heldMs >= kInstallLimits.holdMs ? CheckItemState::Passed : CheckItemState::Waiting;
}

void InstallCheck::Add(const StatusReadings& r, std::int64_t nowMs) {
    if (!running()) {
        return;
    }
    nowMs = Bounded(nowMs, lastRecordMs_);
    lastRecordMs_ = nowMs;
    ++result_.records;

    const GeoPoint here{r.latitude, r.longitude};
    // A position the tracker flags valid but that is not plausible counts as no fix, both for the
    // GPS item and for the jump test.
    const bool fix = r.gpsFixValid && IsPlausiblePosition(here);
    if (fix) {
        result_.lastPosition = CheckPosition{r.latitudeRaw, r.longitudeRaw, r.gpsTime};
    }
    const unsigned hdop = r.hdop;
    Judge(CheckItem::GpsFix, fix && r.hdop <= kInstallLimits.maxHdop,
          fix ? Format("Sim, HDOP %u", hdop)
              : (r.gpsFixValid ? std::string("posição inválida") : std::string("Não")),
          nowMs);

    const bool gsm = r.gsmState == 1 || r.gsmState == 5;
    Judge(CheckItem::Gsm, gsm, GsmStateText(r.gsmState).text, nowMs);
    Judge(CheckItem::Gprs, r.gprsRegistered, r.gprsRegistered ? "Registrado" : "Não registrado",
          nowMs);
    Judge(CheckItem::Server, r.serverConnected, r.serverConnected ? "Conectado" : "Não conectado",
          nowMs);

    const VoltageRange& range = RangeOf(result_.system);
    Judge(CheckItem::ExtVoltage,
          r.extBatteryCentivolts >= range.minCentivolts &&
              r.extBatteryCentivolts <= range.maxCentivolts,
          VoltageText(r.extBatteryCentivolts), nowMs);

    const unsigned rssi = r.rssi;
    const unsigned signalClass = SignalBarsFromRssi(r.rssi);
    // RSSI 99 means unknown, so the signal item keeps its previous answer instead of failing.
    if (r.rssi == 99) {
        Judge(CheckItem::Signal, std::nullopt, "desconhecido (rssi 99)", nowMs);
    } else {
        Judge(CheckItem::Signal, signalClass >= kInstallLimits.minSignalClass,
              Format("classe %u de 5 (rssi %u)", signalClass, rssi), nowMs);
    }

    if (!fix) {
        Judge(CheckItem::SteadyPosition, false, "sem posição válida", nowMs);
    } else if (!previousFix_) {
        Judge(CheckItem::SteadyPosition, true, "primeira posição", nowMs);
    } else {
        const double moved = GroundDistanceMetres(*previousFix_, here);
        // The allowance comes from the speed at the previous fix (or the highest speed seen since
        // then), the current speed and the time since that fix.
        const double allowed = AllowedMoveMetres(previousSpeed_, r.speed, nowMs - previousFixMs_);
        const bool steady = moved <= allowed;
        Judge(CheckItem::SteadyPosition, steady,
              Format(steady ? "%.0f m (permitido %.0f m)" : "salto de %.0f m (permitido %.0f m)",
                     moved, allowed),
              nowMs);
    }
    if (fix) {
        previousFix_ = here;
        previousFixMs_ = nowMs;
        previousSpeed_ = r.speed;
    } else {
        // A pause in the fixes does not excuse a jump, but the time it lasted allows more.
        previousSpeed_ = std::max<double>(previousSpeed_, r.speed);
    }

    // The check ends only once every item has passed; otherwise Tick tests the silence and the
    // duration.
    const bool all = std::all_of(result_.items.begin(), result_.items.end(),
                                 [](const auto& s) { return s.state == CheckItemState::Passed; });
    if (all) {
        Finish(CheckEnd::AllPassed, nowMs);
    } else {
        Tick(nowMs);
    }
}

void InstallCheck::Tick(std::int64_t nowMs) {
    if (!running()) {
        return;
    }
    nowMs = Bounded(nowMs, lastRecordMs_);
    // Silence is tested first, so a check that is both silent and out of time ends as Silent, and
    // its items read "sem resposta".
    if (nowMs - lastRecordMs_ >= kInstallLimits.silenceMs) {
        Finish(CheckEnd::Silent, nowMs);
    } else if (nowMs - result_.startedMs >= durationMs_) {
        Finish(CheckEnd::TimedOut, nowMs);
    }
}

void InstallCheck::Stop(CheckEnd why, std::int64_t nowMs) {
    if (running()) {
        // A caller cannot end the check as passed or as still running: None and AllPassed become
        // Stopped.
        Finish(why == CheckEnd::None || why == CheckEnd::AllPassed ? CheckEnd::Stopped : why,
               nowMs);
    }
}

// Items that have not passed fail; without the tracker's answers their value is "sem resposta".
void InstallCheck::Finish(CheckEnd why, std::int64_t nowMs) {
    result_.end = why;
    result_.endedMs = Bounded(nowMs, lastRecordMs_);
    // A check that ran out of time after records arrived keeps each failed item's last value and
    // meetsLimit, so the window can show why the item failed.
    const bool unanswered =
        why == CheckEnd::Silent || why == CheckEnd::PortClosed || result_.records == 0;
    for (CheckItemStatus& item : result_.items) {
        if (item.state == CheckItemState::Passed) {
            continue;
        }
        item.state = CheckItemState::Failed;
        if (unanswered) {
            item.value = kNoAnswer;
            item.meetsLimit = false;
        }
    }
}

}  // namespace travo
