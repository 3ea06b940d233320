/*
 * Encodes and decodes the log layout: a fixed header, then entries of marker, 64-bit receive time,
 * 16-bit length, payload and a CRC over all of these, every number big-endian. ReadLogEntry
 * validates one entry at a time. ScanLog walks the entries from the header on to classify a whole
 * file and find where appending may resume.
 */
#include "diagnostics/LogFormat.h"

#include <algorithm>

#include "link/ByteOrder.h"
#include "link/FrameCrc16.h"

namespace travo {
namespace {

// The high 32 bits go first, so the 64-bit value is big-endian like the other fields.
constexpr void PutU64BE(std::uint8_t* dst, std::uint64_t value) {
    PutU32BE(dst, static_cast<std::uint32_t>(value >> 32));
    PutU32BE(dst + 4, static_cast<std::uint32_t>(value));
}

constexpr std::uint64_t GetU64BE(const std::uint8_t* src) {
    return (static_cast<std::uint64_t>(GetU32BE(src)) << 32) | GetU32BE(src + 4);
}

}  // namespace

LogHeaderBytes EncodeLogHeader() {
    LogHeaderBytes header{};
    std::copy(kLogMagic.begin(), kLogMagic.end(), header.begin());
    PutU16BE(&header[8], kLogVersion);
    return header;
}

std::size_t EncodeLogEntry(std::uint64_t receivedMs, const std::uint8_t* payload,
                           std::size_t length, LogEntryBytes& out) {
    // The request is refused before anything is written, so out is unchanged when 0 is returned.
    if (length > kLogMaxPayload || (payload == nullptr && length != 0)) {
        return 0;
    }
    out[0] = kLogEntryMarker;
    PutU64BE(&out[1], receivedMs);
    PutU16BE(&out[9], static_cast<std::uint16_t>(length));
    if (length != 0) {
        std::copy(payload, payload + length, &out[kLogEntryHeadSize]);
    }
    // The CRC covers marker, time, length and payload. A 100-byte payload gives covered 111 and a
    // returned size of 113; the largest payload, 256 bytes, fills all 269 bytes of out.
    const std::size_t covered = kLogEntryHeadSize + length;
    PutU16BE(&out[covered], FrameCrc16(out.data(), covered));
    return covered + 2;
}

LogHeaderCheck CheckLogHeader(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size < kLogHeaderSize ||
        !std::equal(kLogMagic.begin(), kLogMagic.end(), bytes)) {
        return LogHeaderCheck::NotALog;
    }
    const std::uint16_t version = GetU16BE(&bytes[8]);
    // Bytes 10 and 11 are not checked. Only version 0 is refused, and anything above kLogVersion
    // is reported as newer instead of being read.
    if (version == 0) {
        return LogHeaderCheck::NotALog;
    }
    return version > kLogVersion ? LogHeaderCheck::NewerVersion : LogHeaderCheck::Ok;
}

LogEntryRead ReadLogEntry(const std::uint8_t* bytes, std::size_t size, std::size_t offset) {
    LogEntryRead read;
    if (bytes == nullptr || offset >= size) {
        read.check = LogEntryCheck::End;
        return read;
    }
    const std::uint8_t* entry = bytes + offset;
    const std::size_t available = size - offset;
    // The marker is checked first, so a wrong first byte is Corrupt even when fewer than eleven
    // bytes remain, while a right marker at the very end is Truncated.
    if (entry[0] != kLogEntryMarker) {
        read.check = LogEntryCheck::Corrupt;
        return read;
    }
    if (available < kLogEntryHeadSize) {
        read.check = LogEntryCheck::Truncated;
        return read;
    }
    const std::uint16_t length = GetU16BE(&entry[9]);
    // An impossible length marks the entry Corrupt before the truncation check, so a garbage
    // length is not taken for a file cut short.
    if (length > kLogMaxPayload) {
        read.check = LogEntryCheck::Corrupt;
        return read;
    }
    const std::size_t covered = kLogEntryHeadSize + length;
    if (available < covered + 2) {
        read.check = LogEntryCheck::Truncated;
        return read;
    }
    if (GetU16BE(&entry[covered]) != FrameCrc16(entry, covered)) {
        read.check = LogEntryCheck::Corrupt;
        return read;
    }
    read.check = LogEntryCheck::Ok;
    read.entry.receivedMs = GetU64BE(&entry[1]);
    // The payload points into the caller's bytes, which must outlive the returned entry.
    read.entry.payload = entry + kLogEntryHeadSize;
    read.entry.length = length;
    read.entry.size = covered + 2;
    return read;
}

LogScan ScanLog(const std::uint8_t* bytes, std::size_t size) {
    LogScan scan;
    if (bytes == nullptr || size == 0) {
        return scan;
    }
    if (size < kLogHeaderSize) {
        // A header cut short while it was being written holds nothing worth keeping.
        const LogHeaderBytes header = EncodeLogHeader();
        // A file shorter than the header is Empty only if every byte it has matches the start of
        // our header, such as the first five bytes of the magic. Any other byte makes it NotALog.
        scan.kind = std::equal(bytes, bytes + size, header.begin()) ? LogFileKind::Empty
                                                                    : LogFileKind::NotALog;
        return scan;
    }
    switch (CheckLogHeader(bytes, size)) {
        case LogHeaderCheck::Ok:
            break;
        case LogHeaderCheck::NotALog:
            scan.kind = LogFileKind::NotALog;
            return scan;
        case LogHeaderCheck::NewerVersion:
            scan.kind = LogFileKind::NewerVersion;
            return scan;
    }
    scan.kind = LogFileKind::Log;
    std::size_t offset = kLogHeaderSize;
    for (;;) {
        const LogEntryRead read = ReadLogEntry(bytes, size, offset);
        switch (read.check) {
            case LogEntryCheck::Ok:
                offset += read.entry.size;
                ++scan.entries;
                continue;
            // A torn last entry counts like the end of the file. validEnd stops at its first byte
            // so the tail can be cut away, and the kind stays Log.
            case LogEntryCheck::End:
            case LogEntryCheck::Truncated:
                scan.validEnd = offset;
                return scan;
            // The scan stops at the corrupt entry; entries after it are never read or counted.
            case LogEntryCheck::Corrupt:
                scan.kind = LogFileKind::Damaged;
                scan.validEnd = offset;
                scan.damagedAt = offset;
                return scan;
        }
    }
}

}  // namespace travo
