/*
 * Turns logged status records into GPX track points and writes them through an AtomicFile.
 * GpxPointOf takes position, time and speed from a 160-byte record with a valid fix.
 * GpxTrackWriter::Open writes the header and the closing tags. Each Append writes one point over
 * the closing tags at tailAt_ and then writes the tags again after it. Close commits the file into
 * place, and any failed write discards the whole new file through Drop.
 */
#include "diagnostics/GpxTrack.h"

#include <ctime>
#include "clock/CalendarTime.h"

#include "diagnostics/DebugStatus.h"
#include "files/RegularFile.h"
#include "link/ByteOrder.h"

namespace travo {
namespace {

// Byte offsets into the status record; GpxPointOf reads them only after checking the length
// against kStatusRecordLength.
constexpr std::size_t kFixValidAt = 101;
constexpr std::size_t kGpsTimeAt = 104;
constexpr std::size_t kLatitudeAt = 108;
constexpr std::size_t kLongitudeAt = 112;
constexpr std::size_t kSpeedAt = 120;

constexpr const char kTail[] = "    </trkseg>\n  </trk>\n</gpx>\n";

// Text for an XML element or attribute.
std::string Escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // Other characters pass unchanged, so "a<b" becomes "a&lt;b". Bytes below 0x20 other
            // than tab, newline included, are dropped.
            default:
                // Control characters have no place in XML 1.0.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
                    out += c;
                }
        }
    }
    return out;
}

}  // namespace

std::string GpxFilePathFor(const std::string& logPath) {
    constexpr std::string_view kBin = ".bin";
    std::string base = logPath;
    // Only a strict suffix is cut: "a.bin" gives "a.gpx", while a bare ".bin" gives ".bin.gpx".
    if (base.size() > kBin.size() &&
        base.compare(base.size() - kBin.size(), kBin.size(), kBin) == 0) {
        base.resize(base.size() - kBin.size());
    }
    return base + ".gpx";
}

std::optional<GpxPoint> GpxPointOf(const LogEntry& entry) {
    if (entry.payload == nullptr || entry.length != kStatusRecordLength ||
        entry.payload[kFixValidAt] == 0) {
        return std::nullopt;
    }
    GpxPoint point;
    // Double precision: the record's millionths of a degree come out exactly in "%.6f" (single
    // precision would turn -23.550000 into -23.549999). The window's labels keep their own
    // single-precision texts.
    point.latitude = CoordinateDegrees(GetU32BE(&entry.payload[kLatitudeAt]));
    point.longitude = CoordinateDegrees(GetU32BE(&entry.payload[kLongitudeAt]));
    point.gpsTime = GetU32BE(&entry.payload[kGpsTimeAt]);
    point.speedKmh = GetU16BE(&entry.payload[kSpeedAt]);
    return point;
}

bool GpxTrackWriter::Open(const std::string& path, const std::string& trackName) {
    Close();
    if (!file_.Open(path)) {
        return false;
    }
    path_ = path;
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Configurador TRAVO-MICRO\" "
        "xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
        "  <trk>\n    <name>" +
        Escaped(trackName) + "</name>\n    <trkseg>\n";
    // The first point goes where the closing tags start, directly after the header.
    tailAt_ = static_cast<long>(head.size());
    if (!file_.Write(head.data(), head.size()) || !WriteTail()) {
        Drop();
        return false;
    }
    return true;
}

bool GpxTrackWriter::WriteTail() {
    std::FILE* file = file_.file();
    // The minus one leaves out the string's terminating NUL. The flush puts the closing tags on
    // disk after every point.
    return std::fseek(file, tailAt_, SEEK_SET) == 0 &&
           std::fwrite(kTail, 1, sizeof kTail - 1, file) == sizeof kTail - 1 &&
           std::fflush(file) == 0;
}

GpxWrite GpxTrackWriter::Append(const GpxPoint& point) {
    if (!file_.open()) {
        return GpxWrite::NotOpen;
    }
    // An empty lastTime_ never equals a time, so the first point after Open is always written.
    if (lastTime_ == point.gpsTime) {
        return GpxWrite::Skipped;
    }
    std::tm tm{};
    ToUtcCalendar(point.gpsTime, tm);
    char text[256];
    const int length = std::snprintf(
        text, sizeof text,
        "      <trkpt lat=\"%.6f\" lon=\"%.6f\"><time>%04d-%02d-%02dT%02d:%02d:%02dZ</time>"
        "<desc>Velocidade: %u km/h</desc></trkpt>\n",
        point.latitude, point.longitude, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
        tm.tm_min, tm.tm_sec, static_cast<unsigned>(point.speedKmh));
    const auto size = static_cast<std::size_t>(length);
    // snprintf returns the length the text would have had, so 256 or more means the text was cut;
    // that counts as a failure.
    if (length <= 0 || size >= sizeof text || std::fseek(file_.file(), tailAt_, SEEK_SET) != 0 ||
        std::fwrite(text, 1, size, file_.file()) != size) {
        Drop();
        return GpxWrite::WriteFailed;
    }
    // Example: a 210-byte header and a 150-byte point move tailAt_ from 210 to 360, and WriteTail
    // puts the closing tags there.
    tailAt_ += static_cast<long>(size);
    if (!WriteTail()) {
        Drop();
        return GpxWrite::WriteFailed;
    }
    // The duplicate time and the count change only after both writes have succeeded.
    lastTime_ = point.gpsTime;
    ++points_;
    return GpxWrite::Written;
}

bool GpxTrackWriter::Close() {
    // Commit runs only on an open file. path_ is kept, so the caller can still report where the
    // track went.
    const bool placed = file_.open() && file_.Commit();
    lastTime_.reset();
    points_ = 0;
    return placed;
}

void GpxTrackWriter::Drop() {
    file_.Discard();
    lastTime_.reset();
    points_ = 0;
}

}  // namespace travo
