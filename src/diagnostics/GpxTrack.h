#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "diagnostics/LogFormat.h"
#include "files/AtomicFile.h"

// "Salvar lat/long": during a playback, the positions of the records with a valid fix go into a
// GPX 1.1 track beside the log, one point per distinct GPS time. The track is written to a new
// file beside its place and takes that place when it is closed (the playback stopped), so a
// track already there survives a write that fails part way. The file is well-formed after every
// point (the closing tags are written after each point and overwritten by the next), so a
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

    // Starts a new track for `path` (an existing regular file is replaced when the track is
    // closed; anything else is refused before it is opened). False when the file cannot be
    // written.
    bool Open(const std::string& path, const std::string& trackName);
    // A failed write drops the new track: the file at `path` stays as it was.
    GpxWrite Append(const GpxPoint& point);
    // Puts the track in its place. False when that failed (the file at `path` is then as it
    // was) or when no track was open.
    bool Close();

    bool open() const { return file_.open(); }
    const std::string& path() const { return path_; }
    std::uint64_t points() const { return points_; }

private:
    bool WriteTail();
    void Drop();

    AtomicFile file_;
    std::string path_;
    long tailAt_ = 0;  // where the closing tags start, and the next point goes
    std::optional<std::uint32_t> lastTime_;
    std::uint64_t points_ = 0;
};

}  // namespace travo
