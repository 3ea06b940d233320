#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "diagnostics/LogFormat.h"
#include "files/RegularFile.h"

// Writes the diagnostic log file while a recording is on: the file is created (or an existing
// log of ours continued) when the recording starts, every entry is written through to the
// system at once, and the file is closed when the recording stops.
namespace travo {

enum class RecordingStart : std::uint8_t {
    Created,       // a new file, or an empty one, now holding the header
    Continued,     // an existing log of ours; new entries go at its end
    NotALog,       // an existing file of something else: left untouched
    NewerVersion,  // a log written by a newer tool: left untouched
    Damaged,       // a log of ours with a corrupt entry: left untouched
    TooLarge,      // a log of ours already at the size limit: left untouched
    CannotOpen,
};

enum class RecordingWrite : std::uint8_t {
    Written,
    NotRecording,
    FileGone,     // removed, replaced or changed by someone else
    FileFull,     // the entry would take the file past the size limit
    WriteFailed,  // the system refused the bytes (disk full, I/O error)
};

class LogRecorder {
public:
    // Files stop growing at `maxSize` bytes, so that every recording can be played back.
    explicit LogRecorder(std::uint64_t maxSize = kMaxLogFileSize) : maxSize_(maxSize) {}
    ~LogRecorder() { Stop(); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    // Stops any recording in progress first. Only Created and Continued start a recording.
    RecordingStart Start(const std::string& path);

    // Appends one entry. Anything but Written (or NotRecording) has stopped the recording; a
    // failed write is cut back off the file so the log stays readable up to its last entry.
    RecordingWrite Append(std::uint64_t receivedMs, const std::uint8_t* payload,
                          std::size_t length);

    void Stop();

    bool recording() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return size_; }
    std::uint64_t maxSize() const { return maxSize_; }

private:
    RecordingStart OpenForAppend(std::uint64_t keep, bool writeHeader);

    std::uint64_t maxSize_;
    std::FILE* file_ = nullptr;
    std::optional<FileIdentity> identity_;  // of the file opened
    std::string path_;
    std::uint64_t size_ = 0;
};

// The message for a refused start, empty for Created and Continued.
std::string RecordingStartMessage(RecordingStart result, const std::string& path);
// The message for a write that stopped the recording, empty for Written and NotRecording.
std::string RecordingWriteMessage(RecordingWrite result);

}  // namespace travo
