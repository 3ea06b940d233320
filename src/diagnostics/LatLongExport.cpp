/*
 * Turns each played-back status record into one CSV line of UTC receive time and both coordinates,
 * and appends it to a file named after the log. LatLongLine accepts only entries whose length is
 * exactly a status record's. AppendLatLongLine opens, writes and closes the file on every call.
 */
#include "diagnostics/LatLongExport.h"

#include <cstdio>
#include <ctime>

#include "diagnostics/DebugStatus.h"
#include "link/ByteOrder.h"

namespace travo {
namespace {

// Byte offsets of the two coordinates in a status record payload, each read as a big-endian 32-bit
// value.
constexpr std::size_t kLatitudeAt = 108;
constexpr std::size_t kLongitudeAt = 112;

}  // namespace

std::string LatLongFilePathFor(const std::string& logPath) {
    constexpr std::string_view kBin = ".bin";
    std::string base = logPath;
    // The name must be longer than the suffix, so ".bin" alone is kept whole and becomes
    // ".bin_latlong.csv".
    if (base.size() > kBin.size() &&
        base.compare(base.size() - kBin.size(), kBin.size(), kBin) == 0) {
        base.resize(base.size() - kBin.size());
    }
    return base + "_latlong.csv";
}

std::optional<std::string> LatLongLine(const LogEntry& entry) {
    if (entry.payload == nullptr || entry.length != kStatusRecordLength) {
        return std::nullopt;
    }
    // Whole seconds go to gmtime_r and the remainder becomes the three-digit fraction; 123 ms past
    // a second prints as .123.
    const std::time_t seconds = static_cast<std::time_t>(entry.receivedMs / 1000);
    std::tm tm{};
    if (gmtime_r(&seconds, &tm) == nullptr) {
        return std::nullopt;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%04d-%02d-%02dT%02d:%02d:%02d.%03uZ,%s,%s\n",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<unsigned>(entry.receivedMs % 1000),
                  CoordinateText(GetU32BE(&entry.payload[kLatitudeAt])).c_str(),
                  CoordinateText(GetU32BE(&entry.payload[kLongitudeAt])).c_str());
    return line;
}

bool AppendLatLongLine(const std::string& csvPath, std::string_view line) {
    std::FILE* file = std::fopen(csvPath.c_str(), "ab");
    if (file == nullptr) {
        return false;
    }
    // Seeking to the end makes ftell report the current size, so size 0 means a new or empty file
    // that needs the header. When the size cannot be read, the line is not written and false is
    // returned.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    if (size == 0) {
        ok = std::fwrite(kLatLongHeader.data(), 1, kLatLongHeader.size(), file) ==
             kLatLongHeader.size();
    }
    ok = ok && size >= 0 && std::fwrite(line.data(), 1, line.size(), file) == line.size();
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

}  // namespace travo
