/*
 * Loads a whole log file into memory for playback and steps through it one entry per call. The
 * playback buffer, offset, message count, speed step and pause flag live in the shared
 * DebugMonitorState. StartReplay hands a loaded buffer to the state, StepReplay reads the entry at
 * the saved offset and StopReplay frees the buffer. The file also proposes names for new
 * recordings and builds the user's messages.
 */
#include "diagnostics/LogReplay.h"

#include "clock/CalendarTime.h"
#include "files/RegularFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>

namespace travo {

std::string ProposedLogFileName(std::uint32_t serial, std::int64_t nowMs) {
    // Rounds toward negative infinity so times before the epoch land in the right second: -1500 ms
    // gives -1 from the division, then -2.
    std::int64_t seconds = nowMs / 1000;
    if (nowMs < 0 && nowMs % 1000 != 0) {
        --seconds;
    }
    std::tm tm{};
    // If the local calendar cannot be had, the name uses a zeroed calendar with day 1 and tm_year
    // 70 instead of failing.
    if (!ToLocalCalendar(seconds, tm)) {
        tm = std::tm{};
        tm.tm_mday = 1;
        tm.tm_year = 70;
    }
    char name[96];
    // The serial is zero-padded to nine digits (12345 gives 000012345), followed by day, month,
    // four-digit year and the time of day.
    std::snprintf(name, sizeof name, "LogRastreador_%09d_%02d%02d%04d_%02d%02d%02d",
                  static_cast<int>(static_cast<std::int32_t>(serial)), tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return name;
}

std::string LogFilePathFor(const std::string& chosen) {
    return chosen + ".bin";
}

LoadedLog LoadLogFile(const std::string& path) {
    LoadedLog log;
    // Never a FIFO or a device: the open itself would wait for a writer, holding the window.
    const RegularFileOpen opened = OpenRegularFile(path, FileOpenMode::Read);
    std::FILE* file = opened.file;
    if (file == nullptr) {
        log.error = opened.refusal == FileOpenRefusal::NotRegular ? LogLoadError::NotAFile
                                                                  : LogLoadError::CannotOpen;
        return log;
    }
    // A size that cannot be determined counts as too large.
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    // An empty file, a size above the playback limit, or a failed seek back to the start all end
    // as BadSize. The limit also keeps the size within the uint32 stored in LoadedLog.
    if (size <= 0 || static_cast<unsigned long>(size) > kMaxLogFileSize ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        log.error = LogLoadError::BadSize;
        return log;
    }
    const auto count = static_cast<std::size_t>(size);
    // A failed allocation returns null instead of throwing, so a file too large for the memory
    // available ends as NoMemory.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[count]);
    if (!buffer) {
        std::fclose(file);
        log.error = LogLoadError::NoMemory;
        return log;
    }
    const std::size_t read = std::fread(buffer.get(), 1, count, file);
    std::fclose(file);
    if (read != count) {
        log.error = LogLoadError::ShortRead;
        return log;
    }
    // Only the header is checked here. Entries are read one at a time by StepReplay, so damage
    // further in shows up when playback reaches it.
    return LoadLogBytes(std::move(buffer), count);
}

LoadedLog LoadLogBytes(std::unique_ptr<std::uint8_t[]> buffer, std::size_t count) {
    LoadedLog log;
    if (!buffer || count == 0 || count > kMaxLogFileSize) {
        log.error = LogLoadError::BadSize;
        return log;
    }
    switch (CheckLogHeader(buffer.get(), count)) {
        case LogHeaderCheck::Ok:
            break;
        case LogHeaderCheck::NotALog:
            log.error = LogLoadError::NotALog;
            return log;
        case LogHeaderCheck::NewerVersion:
            log.error = LogLoadError::NewerVersion;
            return log;
    }
    log.buffer = std::move(buffer);
    log.size = static_cast<std::uint32_t>(count);
    return log;
}

std::string_view LogLoadMessage(LogLoadError error) {
    switch (error) {
        case LogLoadError::None:
            return {};
        case LogLoadError::CannotOpen:
            return "Erro ao tentar abrir o arquivo.";
        case LogLoadError::NotAFile:
            return "O arquivo escolhido não é um arquivo comum (é uma pasta, um FIFO ou um "
                   "dispositivo) e não pode ser lido.";
        case LogLoadError::BadSize:
            return "Erro no tamanho do arquivo.";
        case LogLoadError::NoMemory:
            return "Erro ao tentar alocar memoria.";
        case LogLoadError::ShortRead:
            return "Erro ao tentar ler os dados do arquivo.";
        case LogLoadError::NotALog:
            return "O arquivo escolhido não é um arquivo de log do Configurador.";
        case LogLoadError::NewerVersion:
            break;
    }
    return "O arquivo escolhido é um arquivo de log de uma versão mais nova do Configurador e "
           "não pode ser lido.";
}

void StartReplay(DebugMonitorState& state, LoadedLog&& log) {
    // Takes ownership of the buffer and clears the recording flag. Playback starts unpaused from
    // offset 0 at speed step 1.
    state.replayBuffer = std::move(log.buffer);
    state.replaySize = state.replayBuffer ? log.size : 0;
    state.recordingActive = false;
    state.replayOffset = 0;
    state.replayMessageCount = 0;
    state.replaySpeedStep = 1;
    state.replayActive = true;
    state.replayPaused = false;
}

void StopReplay(DebugMonitorState& state) {
    state.replayActive = false;
    state.replayBuffer.reset();
    state.replaySize = 0;
}

ReplayStep StepReplay(DebugMonitorState& state) {
    ReplayStep step;
    // A paused or inactive replay returns the step at its defaults and moves nothing.
    if (!state.replayActive || state.replayPaused) {
        return step;
    }
    const std::uint8_t* bytes = state.replayBuffer.get();
    const std::uint32_t size = bytes != nullptr ? state.replaySize : 0;
    // The header was checked when the file was loaded.
    if (state.replayOffset < kLogHeaderSize) {
        state.replayOffset = std::min<std::uint32_t>(kLogHeaderSize, size);
    }
    step.at = state.replayOffset;
    const LogEntryRead read = ReadLogEntry(bytes, size, state.replayOffset);
    switch (read.check) {
        case LogEntryCheck::Ok:
            step.kind = ReplayStepKind::Entry;
            step.entry = read.entry;
            // Only a whole entry advances the offset. On End, Truncated or Corrupt the offset
            // stays where it is, so further calls report the same result until the caller stops
            // the replay.
            state.replayOffset += static_cast<std::uint32_t>(read.entry.size);
            ++state.replayMessageCount;
            break;
        case LogEntryCheck::End:
            step.kind = ReplayStepKind::End;
            break;
        case LogEntryCheck::Truncated:
            step.kind = ReplayStepKind::Truncated;
            break;
        case LogEntryCheck::Corrupt:
            step.kind = ReplayStepKind::Corrupt;
            break;
    }
    return step;
}

// The message names the byte offset where reading stopped; an Entry or End step gives an empty
// string.
std::string ReplayStopMessage(const ReplayStep& step) {
    char text[160];
    switch (step.kind) {
        case ReplayStepKind::Truncated:
            std::snprintf(text, sizeof text,
                          "O arquivo de log termina no meio de uma mensagem (byte %u).\n"
                          "A leitura foi encerrada.",
                          static_cast<unsigned>(step.at));
            return text;
        case ReplayStepKind::Corrupt:
            std::snprintf(text, sizeof text,
                          "O arquivo de log está danificado a partir do byte %u.\n"
                          "A leitura foi encerrada.",
                          static_cast<unsigned>(step.at));
            return text;
        default:
            return {};
    }
}

std::string ReplayCounterText(std::uint32_t messages) {
    return "Total msg: " + std::to_string(messages);
}

// Steps 2 to 4 halve the interval each time, giving 500, 250 and 125 ms. Step 1 and any other
// value give 1000 ms.
int ReplayIntervalMs(std::uint8_t step) {
    switch (step) {
        case 2:
            return 500;
        case 3:
            return 250;
        case 4:
            return 125;
        default:
            return 1000;
    }
}

std::string_view ReplaySpeedCaption(std::uint8_t step) {
    switch (step) {
        case 2:
            return "4x";
        case 3:
            return "8x";
        case 4:
            return "1x";
        default:
            return "2x";
    }
}

// Nothing changes without an active replay. The flag returned is false when pausing and true when
// resuming, and resuming shows the message count in place of the paused text.
std::optional<PauseChange> TogglePause(DebugMonitorState& state) {
    if (!state.replayActive) {
        return std::nullopt;
    }
    state.replayPaused = !state.replayPaused;
    if (state.replayPaused) {
        return PauseChange{false, std::string(kReplayPausedText)};
    }
    return PauseChange{true, ReplayCounterText(state.replayMessageCount)};
}

SpeedChange AdvanceSpeed(DebugMonitorState& state) {
    const std::uint8_t step = state.replaySpeedStep;
    // Steps 1 to 3 go up by one, while 4 and any value outside 1 to 4 restart at 1. From step 3
    // the result is step 4, 125 ms and the caption "1x".
    state.replaySpeedStep = (step >= 1 && step <= 3) ? static_cast<std::uint8_t>(step + 1) : 1;
    return {ReplayIntervalMs(state.replaySpeedStep), ReplaySpeedCaption(state.replaySpeedStep)};
}

}  // namespace travo
