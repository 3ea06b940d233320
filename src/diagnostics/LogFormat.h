#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The diagnostic log file, byte by byte (docs/log-format.md): a 12-byte header, then one entry
// per status reply. Pure functions over caller-owned bytes; nothing here touches a file.
namespace travo {

inline constexpr std::array<std::uint8_t, 8> kLogMagic = {'T', 'R', 'A', 'V', 'O', 'L', 'O', 'G'};
inline constexpr std::uint16_t kLogVersion = 1;
inline constexpr std::size_t kLogHeaderSize = 12;  // magic, version, two reserved bytes

inline constexpr std::uint8_t kLogEntryMarker = 0xA5;
// Marker, receive time (8), payload length (2), then the payload and its CRC (2).
inline constexpr std::size_t kLogEntryHeadSize = 11;
inline constexpr std::size_t kLogEntryOverhead = kLogEntryHeadSize + 2;
inline constexpr std::size_t kLogMaxPayload = 256;
inline constexpr std::size_t kLogMaxEntrySize = kLogEntryOverhead + kLogMaxPayload;  // 269

// A log file for playback holds 1 to 104857600 bytes (100 MiB); recording stops there.
inline constexpr std::uint32_t kMaxLogFileSize = 104857600;

using LogHeaderBytes = std::array<std::uint8_t, kLogHeaderSize>;
using LogEntryBytes = std::array<std::uint8_t, kLogMaxEntrySize>;

LogHeaderBytes EncodeLogHeader();

// Fills `out` with one entry and returns its size; 0 for a payload above 256 bytes or a
// missing one with a non-zero length.
std::size_t EncodeLogEntry(std::uint64_t receivedMs, const std::uint8_t* payload,
                           std::size_t length, LogEntryBytes& out);

enum class LogHeaderCheck : std::uint8_t {
    Ok,
    NotALog,       // too short, or not our magic or version 0
    NewerVersion,  // ours, but written by a newer tool
};
LogHeaderCheck CheckLogHeader(const std::uint8_t* bytes, std::size_t size);

enum class LogEntryCheck : std::uint8_t {
    Ok,
    End,        // the offset is the end of the bytes: no further entry
    Truncated,  // the bytes end inside the entry
    Corrupt,    // wrong marker, length above 256 or CRC mismatch
};

struct LogEntry {
    std::uint64_t receivedMs = 0;           // milliseconds since 1970-01-01 00:00:00 UTC
    const std::uint8_t* payload = nullptr;  // inside the bytes given to ReadLogEntry
    std::uint16_t length = 0;
    std::size_t size = 0;  // of the whole entry
};

struct LogEntryRead {
    LogEntryCheck check = LogEntryCheck::End;
    LogEntry entry;
};

// Reads the entry at `offset` of `size` bytes; never reads outside them.
LogEntryRead ReadLogEntry(const std::uint8_t* bytes, std::size_t size, std::size_t offset);

// What an existing file holds, to decide whether a recording may continue it.
enum class LogFileKind : std::uint8_t {
    Empty,  // no bytes, or only the start of our header: nothing to keep
    Log,    // ours; entries may be appended at validEnd
    NotALog,
    NewerVersion,
    Damaged,  // ours, with a corrupt entry at damagedAt
};

struct LogScan {
    LogFileKind kind = LogFileKind::Empty;
    std::size_t validEnd = 0;  // end of the last whole entry; a torn last entry lies beyond
    std::size_t damagedAt = 0;
    std::size_t entries = 0;
};

LogScan ScanLog(const std::uint8_t* bytes, std::size_t size);

}  // namespace travo
