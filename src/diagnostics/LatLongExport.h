#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/LogFormat.h"

// "Salvar lat/long": while it is checked during a playback, the position of every status
// record played goes as one CSV line into a file beside the log being played.
namespace travo {

inline constexpr std::string_view kLatLongHeader = "recebido_utc,latitude,longitude\n";

// "a.bin" gives "a_latlong.csv"; a name without ".bin" gets "_latlong.csv" appended.
std::string LatLongFilePathFor(const std::string& logPath);

// "2026-12-07T11:20:35.123Z,-23.550520,-46.633308\n": the receive time in UTC and the two
// coordinates as the GPS tab shows them. Nothing for an entry that is not a status record.
std::optional<std::string> LatLongLine(const LogEntry& entry);

// Appends the line, after the header line when the file is new or empty. Existing lines are
// never touched. False when the file cannot be written.
bool AppendLatLongLine(const std::string& csvPath, std::string_view line);

}  // namespace travo
