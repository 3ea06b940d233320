#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "diagnostics/LogFormat.h"

// "Salvar lat/long": during a playback, the positions of the records with a valid fix go into a
// GPX 1.1 track beside the log, one point per distinct GPS time. The file is well-formed after
// every point (the closing tags are written after each point and overwritten by the next), so a
// playback stopped at any moment leaves a track any map tool opens.
namespace travo {

// "a.bin" gives "a.gpx"; a name without ".bin" gets ".gpx" appended.
std::string GpxFilePathFor(const std::string& logPath);

struct GpxPoint {
    double latitude = 0;        // degrees
    double longitude = 0;       // degrees
    std::uint32_t gpsTime = 0;  // seconds since 1970-01-01 00:00:00 UTC
    std::uint16_t speedKmh = 0;
};

// The point of a status record with a valid fix; nothing for other entries.
std::optional<GpxPoint> GpxPointOf(const LogEntry& entry);

enum class GpxWrite : std::uint8_t {
    Written,
    Skipped,  // the same GPS time as the point before: nothing written
    NotOpen,
    WriteFailed,  // the system refused the bytes; the writer is closed
};

class GpxTrackWriter {
public:
    GpxTrackWriter() = default;
    ~GpxTrackWriter() { Close(); }
    GpxTrackWriter(const GpxTrackWriter&) = delete;
    GpxTrackWriter& operator=(const GpxTrackWriter&) = delete;

    // Starts a new track in `path` (an existing regular file is replaced; anything else is
    // refused before it is opened). False when the file cannot be written.
    bool Open(const std::string& path, const std::string& trackName);
    GpxWrite Append(const GpxPoint& point);
    void Close();

    bool open() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    std::uint64_t points() const { return points_; }

private:
    bool WriteTail();

    std::FILE* file_ = nullptr;
    std::string path_;
    long tailAt_ = 0;  // where the closing tags start, and the next point goes
    std::optional<std::uint32_t> lastTime_;
    std::uint64_t points_ = 0;
};

}  // namespace travo
