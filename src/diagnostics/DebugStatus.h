#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The diagnostic status record (reply 0x02) and its decoding into the texts, colours, hint
// and signal class of the diagnostics window. No window here: the window applies the result.
namespace travo {

inline constexpr std::size_t kStatusRecordLength = 160;

// Text colours of the value labels.
enum class TextColour : std::uint8_t { Green, Red, Blue };

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

constexpr Rgb RgbOf(TextColour colour) {
    switch (colour) {
        case TextColour::Green:
            return {0, 128, 0};
        case TextColour::Red:
            return {255, 0, 0};
        case TextColour::Blue:
            break;
    }
    return {0, 0, 255};
}

// The value labels of the diagnostics window, tab by tab; each is named
// "LabelStatusAba<tab>_<row>" (see StatusLabelName).
// clang-format off
enum class StatusLabel : std::uint8_t {
    Aba1_1, Aba1_2, Aba1_3, Aba1_11, Aba1_12,
    Aba2_1, Aba2_2, Aba2_3, Aba2_4, Aba2_5, Aba2_6, Aba2_7, Aba2_8,
    Aba2_12, Aba2_13, Aba2_14, Aba2_15, Aba2_16, Aba2_20, Aba2_21, Aba2_22,
    Aba3_1, Aba3_2, Aba3_3, Aba3_4, Aba3_5, Aba3_6, Aba3_7, Aba3_8, Aba3_9, Aba3_10, Aba3_11,
    Aba4_1, Aba4_2, Aba4_3, Aba4_4, Aba4_5, Aba4_6, Aba4_7, Aba4_8, Aba4_9, Aba4_10, Aba4_11,
    Aba5_1, Aba5_2, Aba5_3, Aba5_4, Aba5_5,
};
// clang-format on
inline constexpr std::size_t kStatusLabelCount = 48;

constexpr std::size_t IndexOf(StatusLabel label) {
    return static_cast<std::size_t>(label);
}
constexpr StatusLabel StatusLabelAt(std::size_t index) {
    return static_cast<StatusLabel>(index);
}

// "LabelStatusAba3_6" for StatusLabel::Aba3_6.
std::string_view StatusLabelName(StatusLabel label);
// The tab number (1 to 5) and row number of a label.
int StatusLabelTab(StatusLabel label);
int StatusLabelRow(StatusLabel label);

// A label's new text and, where the record's table names one, its new colour. Without a
// colour the label keeps the one it has.
struct LabelValue {
    std::string text;
    std::optional<TextColour> colour;
    bool operator==(const LabelValue&) const = default;
};

// The measured values of a record as numbers, for the trend charts and the track; the labels
// show the same values as texts.
struct StatusReadings {
    std::uint8_t rssi = 0;  // 99: unknown
    std::uint8_t hdop = 0;  // the raw byte
    bool gpsFixValid = false;
    bool gprsRegistered = false;             // GPRS state 1 or 5
    std::uint8_t gsmState = 0;               // 1 registered, 5 registered while roaming
    bool serverConnected = false;            // the server status flag
    std::uint16_t speed = 0;                 // km/h
    std::uint16_t extBatteryCentivolts = 0;  // hundredths of a volt
    std::uint16_t intBatteryCentivolts = 0;
    double latitude = 0.0;   // degrees, south negative, at full precision
    double longitude = 0.0;  // degrees, west negative
    std::uint32_t latitudeRaw = 0;  // as the record holds them, for CoordinateText
    std::uint32_t longitudeRaw = 0;
    std::uint32_t gpsTime = 0;  // seconds since 1970-01-01 00:00:00 UTC
};

// One decoded status record.
struct DebugStatusView {
    std::array<LabelValue, kStatusLabelCount> labels;
    std::string moduleHint;        // hover hint of LabelStatusAba3_1
    std::uint8_t signalClass = 0;  // 0: no signal, 1 to 5 bars
    std::uint32_t serialNumber = 0;
    StatusReadings readings;

    const LabelValue& operator[](StatusLabel label) const { return labels[IndexOf(label)]; }
    LabelValue& operator[](StatusLabel label) { return labels[IndexOf(label)]; }
};

// Decodes a status record; nothing unless it is exactly 160 bytes. A pure function.
std::optional<DebugStatusView> DecodeDebugStatus(const std::uint8_t* payload, std::size_t length);

// Signal class 0 to 5 of an RSSI value; 0, 1 and 99 (unknown) show no signal.
std::uint8_t SignalBarsFromRssi(std::uint16_t rssi);

// Sign and magnitude in millionths of a degree, rounded to single precision as the tracker's
// own tools print it.
float CoordinateFromRaw(std::uint32_t raw);

// The same coordinate in double precision, for distances: no single-precision rounding.
double CoordinateDegrees(std::uint32_t raw);

// "%.06f" of CoordinateFromRaw.
std::string CoordinateText(std::uint32_t raw);
// "0x" and eight upper-case hexadecimal digits.
std::string HexTimeText(std::uint32_t seconds);
// Hundredths of a volt as "%.02f V".
std::string VoltageText(std::uint16_t hundredths);

// The three enumerations of the record, each with its "Inválido" row for unlisted values.
LabelValue ConnectionStatusText(std::uint8_t value);
LabelValue GsmStateText(std::uint8_t value);
LabelValue BlockerStatusText(std::uint8_t value);

// What ClearStatusLabels resets: the text of most labels goes back to "Sem informação", the
// colour of four of them back to blue; everything else keeps what it shows.
inline constexpr std::string_view kNoInformationText = "Sem informação";
bool ClearResetsText(StatusLabel label);
bool ClearTurnsBlue(StatusLabel label);

}  // namespace travo
