#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/LogFormat.h"

// The log side of the diagnostics window: its state, the proposed file name, loading a log
// for playback, and the playback step with its pause and speed controls. The window shows
// what these return.
namespace travo {

// One per diagnostics window, for the life of the program; hiding the window resets nothing.
struct DebugMonitorState {
    std::uint32_t lastSerialNumber = 0;
    bool recordingActive = false;
    std::string logFilePath;
    bool replayActive = false;
    std::unique_ptr<std::uint8_t[]> replayBuffer;  // the whole log file during a playback
    std::uint32_t replaySize = 0;
    std::uint32_t replayOffset = 0;
    std::uint32_t replayMessageCount = 0;
    std::uint8_t replaySpeedStep = 1;
    bool replayPaused = false;
};

// "LogRastreador_%09d_%02d%02d%04d_%02d%02d%02d": the serial taken as signed, then the local
// day, month, year, hours, minutes and seconds of `nowMs` (milliseconds since 1970, UTC).
std::string ProposedLogFileName(std::uint32_t serial, std::int64_t nowMs);

// The dialog's choice with ".bin" appended, always.
std::string LogFilePathFor(const std::string& chosen);

// Loading a log file for playback, in the order of its checks.
enum class LogLoadError : std::uint8_t {
    None,
    CannotOpen,    // "Erro ao tentar abrir o arquivo."
    NotAFile,      // a directory, FIFO or device: refused before it is opened for reading
    BadSize,       // "Erro no tamanho do arquivo."
    NoMemory,      // "Erro ao tentar alocar memoria."
    ShortRead,     // "Erro ao tentar ler os dados do arquivo."
    NotALog,       // the bytes are not a log of ours
    NewerVersion,  // a log of a newer tool
};

struct LoadedLog {
    LogLoadError error = LogLoadError::None;
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint32_t size = 0;
};

LoadedLog LoadLogFile(const std::string& path);
// The same checks on a log already in memory (a file the browser read): its size, then its
// header.
LoadedLog LoadLogBytes(std::unique_ptr<std::uint8_t[]> buffer, std::size_t count);
std::string_view LogLoadMessage(LogLoadError error);

// A loaded log becomes the playback: offset, count, speed and pause start afresh and any
// recording is over.
void StartReplay(DebugMonitorState& state, LoadedLog&& log);
// Ends a playback and releases its buffer.
void StopReplay(DebugMonitorState& state);

enum class ReplayStepKind : std::uint8_t {
    Idle,       // no playback, or paused: nothing to do
    Entry,      // one entry played: offset advanced, message counted
    End,        // the end of the log: the playback is over
    Truncated,  // the log ends inside an entry: stop with a message
    Corrupt,    // a damaged entry: stop with a message
};

struct ReplayStep {
    ReplayStepKind kind = ReplayStepKind::Idle;
    LogEntry entry;        // for Entry; the payload points into the replay buffer
    std::uint32_t at = 0;  // offset of the entry read
};

// One tick of the playback timer. Never reads outside the replay buffer.
ReplayStep StepReplay(DebugMonitorState& state);
// The message that ends a playback at a bad entry; empty for the other kinds.
std::string ReplayStopMessage(const ReplayStep& step);

// "Total msg: %u" and the paused form.
std::string ReplayCounterText(std::uint32_t messages);
inline constexpr std::string_view kReplayPausedText = "Total msg: pausado";

// The speed steps 1 to 4: timer interval and the caption naming the next speed.
int ReplayIntervalMs(std::uint8_t step);
std::string_view ReplaySpeedCaption(std::uint8_t step);

// Pause and resume; nothing (no change) without a playback.
struct PauseChange {
    bool timerRunning = false;
    std::string counterText;
};
std::optional<PauseChange> TogglePause(DebugMonitorState& state);

// The next speed step (1, 2, 3, 4, 1, ...); it does not resume a paused playback.
struct SpeedChange {
    int intervalMs = 1000;
    std::string_view caption;
};
SpeedChange AdvanceSpeed(DebugMonitorState& state);

}  // namespace travo
