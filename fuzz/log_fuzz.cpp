// Arbitrary bytes as a diagnostic log file: the header check, the scan a recording makes
// before continuing a file, and a whole playback through the status decoder, the lat/long line
// and the installation check, on a buffer exactly as long as the input so that any read past
// it is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/GpxTrack.h"
#include "diagnostics/InstallCheck.h"
#include "diagnostics/LogFormat.h"
#include "diagnostics/LogReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace travo;
    if (size > kMaxLogFileSize) {
        return 0;
    }
    CheckLogHeader(data, size);
    const LogScan scan = ScanLog(data, size);
    if (scan.validEnd > size || (scan.kind == LogFileKind::Damaged && scan.damagedAt >= size)) {
        std::abort();
    }

    LoadedLog log;
    log.buffer = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) {
        std::memcpy(log.buffer.get(), data, size);
    }
    log.size = static_cast<std::uint32_t>(size);
    const std::uint8_t* begin = log.buffer.get();
    DebugMonitorState state;
    StartReplay(state, std::move(log));
    std::uint32_t previous = 0;
    // The installation check over the played-back records, at their receive times.
    std::optional<InstallCheck> check;
    ReplayStep step;
    for (;;) {
        step = StepReplay(state);
        if (step.kind != ReplayStepKind::Entry) {
            break;
        }
        const LogEntry& entry = step.entry;
        if (entry.payload < begin || entry.payload + entry.length > begin + size ||
            state.replayOffset <= previous || state.replayOffset > size) {
            std::abort();
        }
        previous = state.replayOffset;
        const auto at = static_cast<std::int64_t>(entry.receivedMs);
        if (!check) {
            check.emplace(VehicleSystem::Volts12, at, kInstallLimits.minDurationMs);
        }
        check->Tick(at);
        if (const auto view = DecodeDebugStatus(entry.payload, entry.length)) {
            check->Add(view->readings, at);
        }
        GpxPointOf(entry);
    }
    if (step.kind != ReplayStepKind::End && ReplayStopMessage(step).empty()) {
        std::abort();
    }
    StopReplay(state);
    if (check) {
        check->Stop(CheckEnd::Stopped, INT64_MAX);
        const InstallCheckResult& result = check->result();
        for (const CheckItemStatus& item : result.items) {
            if (item.state == CheckItemState::Waiting ||
                (result.passed() && item.state != CheckItemState::Passed)) {
                std::abort();
            }
        }
        if (result.endedMs < result.startedMs) {
            std::abort();
        }
    }
    return 0;
}
