/*
 * Turns one fixed-length status record from the tracker into the diagnostics window's view.
 * DecodeDebugStatus reads single bytes and big-endian fields at the offsets in `at` and formats
 * each one into a label's text and colour. It also fills a signal class, a module hint and numeric
 * readings for other uses. kLabelPlaces maps each StatusLabel to its tab, row and widget name for
 * the three lookup functions. ClearResetsText and ClearTurnsBlue tell how each label behaves when
 * the view is cleared. A record of any other length decodes to nothing.
 */
#include "diagnostics/DebugStatus.h"

#include <cstdio>

#include "connection/DisplayTexts.h"
#include "link/ByteOrder.h"

namespace travo {
namespace {

// Where a status label sits: its tab, its row within the tab and the object name of its widget.
struct LabelPlace {
    std::uint8_t tab;
    std::uint8_t row;
    std::string_view name;
};

// In the order of StatusLabel.
constexpr std::array<LabelPlace, kStatusLabelCount> kLabelPlaces = {{
    {1, 1, "LabelStatusAba1_1"},   {1, 2, "LabelStatusAba1_2"},   {1, 3, "LabelStatusAba1_3"},
    {1, 11, "LabelStatusAba1_11"}, {1, 12, "LabelStatusAba1_12"}, {2, 1, "LabelStatusAba2_1"},
    {2, 2, "LabelStatusAba2_2"},   {2, 3, "LabelStatusAba2_3"},   {2, 4, "LabelStatusAba2_4"},
    {2, 5, "LabelStatusAba2_5"},   {2, 6, "LabelStatusAba2_6"},   {2, 7, "LabelStatusAba2_7"},
    {2, 8, "LabelStatusAba2_8"},   {2, 12, "LabelStatusAba2_12"}, {2, 13, "LabelStatusAba2_13"},
    {2, 14, "LabelStatusAba2_14"}, {2, 15, "LabelStatusAba2_15"}, {2, 16, "LabelStatusAba2_16"},
    {2, 20, "LabelStatusAba2_20"}, {2, 21, "LabelStatusAba2_21"}, {2, 22, "LabelStatusAba2_22"},
    {3, 1, "LabelStatusAba3_1"},   {3, 2, "LabelStatusAba3_2"},   {3, 3, "LabelStatusAba3_3"},
    {3, 4, "LabelStatusAba3_4"},   {3, 5, "LabelStatusAba3_5"},   {3, 6, "LabelStatusAba3_6"},
    {3, 7, "LabelStatusAba3_7"},   {3, 8, "LabelStatusAba3_8"},   {3, 9, "LabelStatusAba3_9"},
    {3, 10, "LabelStatusAba3_10"}, {3, 11, "LabelStatusAba3_11"}, {4, 1, "LabelStatusAba4_1"},
    {4, 2, "LabelStatusAba4_2"},   {4, 3, "LabelStatusAba4_3"},   {4, 4, "LabelStatusAba4_4"},
    {4, 5, "LabelStatusAba4_5"},   {4, 6, "LabelStatusAba4_6"},   {4, 7, "LabelStatusAba4_7"},
    {4, 8, "LabelStatusAba4_8"},   {4, 9, "LabelStatusAba4_9"},   {4, 10, "LabelStatusAba4_10"},
    {4, 11, "LabelStatusAba4_11"}, {5, 1, "LabelStatusAba5_1"},   {5, 2, "LabelStatusAba5_2"},
    {5, 3, "LabelStatusAba5_3"},   {5, 4, "LabelStatusAba5_4"},   {5, 5, "LabelStatusAba5_5"},
}};

// Byte offsets in the record.
namespace at {
// Each offset is the first byte of its field. Fields read with GetU16BE or GetU32BE span two or
// four bytes from there, and bytes between listed offsets are not read by this decoder.
constexpr std::size_t kModel = 0;
constexpr std::size_t kVersion = 1;
constexpr std::size_t kSerial = 2;
constexpr std::size_t kCpuClock = 6;
constexpr std::size_t kConnection = 10;
constexpr std::size_t kRssi = 11;
constexpr std::size_t kMcc = 14;
constexpr std::size_t kMnc = 18;
constexpr std::size_t kLac = 32;
constexpr std::size_t kCellId = 34;
constexpr std::size_t kGsmState = 36;
constexpr std::size_t kGprsState = 37;
constexpr std::size_t kBand = 38;
constexpr std::size_t kApnConfigured = 39;
constexpr std::size_t kApnAttempts = 40;
constexpr std::size_t kApnCops = 41;
constexpr std::size_t kOperatorCops = 42;
constexpr std::size_t kApnSimcard = 45;
constexpr std::size_t kOperatorSimcard = 46;
constexpr std::size_t kAckPending = 67;
constexpr std::size_t kMsgReadFifo = 68;
constexpr std::size_t kServerStatus = 69;
constexpr std::size_t kServerTxLimit = 70;
constexpr std::size_t kNackRetries = 71;
constexpr std::size_t kServerRetries = 72;
constexpr std::size_t kTxErrorAttempts = 73;
constexpr std::size_t kOriginMsgTx = 74;
constexpr std::size_t kIpNumber = 75;
constexpr std::size_t kMsgSeq = 78;
constexpr std::size_t kSeqSent = 80;
constexpr std::size_t kSeqReceived = 82;
constexpr std::size_t kGpsModuleState = 100;
constexpr std::size_t kGpsFixValid = 101;
constexpr std::size_t kHdop = 103;
constexpr std::size_t kGpsTime = 104;
constexpr std::size_t kLatitude = 108;
constexpr std::size_t kLongitude = 112;
constexpr std::size_t kOdometer = 116;
constexpr std::size_t kSpeed = 120;
constexpr std::size_t kHeading = 122;
constexpr std::size_t kAltitude = 124;
constexpr std::size_t kGpsDetail = 126;
constexpr std::size_t kIgnition = 130;
constexpr std::size_t kExtBatteryOk = 132;
constexpr std::size_t kExtBatteryVoltage = 133;
constexpr std::size_t kIntBatteryVoltage = 135;
constexpr std::size_t kBlocker = 137;
}  // namespace at

// Decimal text of an unsigned value, with no sign or padding.
std::string Unsigned(std::uint32_t value) {
    return std::to_string(value);
}

// A text with its colour left unset.
LabelValue Plain(std::string text) {
    return {std::move(text), std::nullopt};
}

// Any non-zero flag reads "Sim", not only 1.
LabelValue YesNo(std::uint8_t flag) {
    return Plain(flag != 0 ? "Sim" : "Não");
}

// Green for the good text and red for the bad one, chosen by a single condition.
LabelValue Coloured(bool good, const char* goodText, const char* badText) {
    return good ? LabelValue{goodText, TextColour::Green} : LabelValue{badText, TextColour::Red};
}

// The tracker sends single-byte Latin-1 characters; the texts here are UTF-8.
void AppendLatin1(std::string& text, std::uint8_t byte) {
    // Latin-1 maps directly to code points, so bytes below 0x80 stay as they are and the rest
    // become two UTF-8 bytes: 0xE7 gives 0xC3 0xA7.
    if (byte < 0x80) {
        text.push_back(static_cast<char>(byte));
    } else {
        text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
        text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
}

// Four zero-padded characters: up to the first zero byte, "0" when there are none.
std::string CellCodeText(const std::uint8_t* field) {
    // A leading zero byte shows "0" instead of an empty label.
    if (field[0] == 0) {
        return "0";
    }
    std::string text;
    // Reads at most four bytes and stops at the first zero, so '7', '2', 0, 0 gives "72".
    for (std::size_t k = 0; k < 4 && field[k] != 0; ++k) {
        AppendLatin1(text, field[k]);
    }
    return text;
}

std::string TripleText(const std::uint8_t* field) {
    char text[32];
    // Three consecutive bytes as decimals separated by commas: 1, 2, 3 gives "1, 2, 3".
    std::snprintf(text, sizeof text, "%u, %u, %u", field[0], field[1], field[2]);
    return text;
}

// The date texts end with a line break; on a one-line label it would only add an empty line.
std::string DateText(std::uint32_t seconds) {
    // The invalid-date text also ends with a line break, so it is trimmed the same way.
    std::string text = GmtDateText(seconds);
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string_view StatusLabelName(StatusLabel label) {
    // IndexOf gives the label's position in StatusLabel. The three lookups are only right while
    // kLabelPlaces stays in that same order.
    return kLabelPlaces[IndexOf(label)].name;
}
int StatusLabelTab(StatusLabel label) {
    return kLabelPlaces[IndexOf(label)].tab;
}
int StatusLabelRow(StatusLabel label) {
    return kLabelPlaces[IndexOf(label)].row;
}

// Maps RSSI to bars: 0, 1 and 99 give 0; 2–7 give 1; 8–13 give 2; 14–19 give 3; 20–24 give 4;
// every other value gives 5. For example, 15 gives 3.
std::uint8_t SignalBarsFromRssi(std::uint16_t rssi) {
    if (rssi <= 1 || rssi == 99) {
        return 0;
    }
    if (rssi <= 7) {
        return 1;
    }
    if (rssi <= 13) {
        return 2;
    }
    if (rssi <= 19) {
        return 3;
    }
    if (rssi <= 24) {
        return 4;
    }
    return 5;
}

float CoordinateFromRaw(std::uint32_t raw) {
    // Sign and magnitude: the top bit is the sign and the low 31 bits count millionths of a
    // degree. 23550000 gives 23.55, or -23.55 with the top bit set.
    const std::uint32_t magnitude = raw & 0x7FFFFFFFu;
    // A zero magnitude is zero whatever the sign bit says: no "-0.000000" on screen.
    if (magnitude == 0) {
        return 0.0f;
    }
    // The scaling is done in double and only the result is narrowed to float.
    const auto degrees = static_cast<float>(static_cast<double>(magnitude) * 1e-6);
    return (raw & 0x80000000u) != 0 ? -degrees : degrees;
}

// The same conversion as CoordinateFromRaw, kept in double for the numeric readings.
double CoordinateDegrees(std::uint32_t raw) {
    const std::uint32_t magnitude = raw & 0x7FFFFFFFu;
    if (magnitude == 0) {
        return 0.0;
    }
    const double degrees = static_cast<double>(magnitude) * 1e-6;
    return (raw & 0x80000000u) != 0 ? -degrees : degrees;
}

std::string CoordinateText(std::uint32_t raw) {
    char text[32];
    // The float is widened back to double for printf and shown with six decimals: 23.55 prints as
    // "23.550000".
    std::snprintf(text, sizeof text, "%.06f", static_cast<double>(CoordinateFromRaw(raw)));
    return text;
}

std::string HexTimeText(std::uint32_t seconds) {
    char text[16];
    // Eight uppercase hex digits, zero-padded: 255 gives "0x000000FF".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(seconds));
    return text;
}

std::string VoltageText(std::uint16_t hundredths) {
    char text[32];
    // Hundredths of a volt with two decimals: 1234 gives "12.34 V".
    std::snprintf(text, sizeof text, "%.02f V", hundredths * 0.01);
    return text;
}

// Green only for code 0 and blue for 5 and 6; 1 to 4 are red, and any code above 6 shows
// "Inválido" in red.
LabelValue ConnectionStatusText(std::uint8_t value) {
    switch (value) {
        case 0:
            return {"Ok", TextColour::Green};
        case 1:
            return {"Sem ERB", TextColour::Red};
        case 2:
            return {"Serviço limitado", TextColour::Red};
        case 3:
            return {"Erro", TextColour::Red};
        case 4:
            return {"Simcard inválido", TextColour::Red};
        case 5:
            return {"Update", TextColour::Blue};
        case 6:
            return {"Procurando", TextColour::Blue};
        default:
            return {"Inválido", TextColour::Red};
    }
}

// Codes 1 and 5 are green and 2 is blue; 0, 3 and every unlisted code are red.
LabelValue GsmStateText(std::uint8_t value) {
    switch (value) {
        case 0:
            return {"Não registrado", TextColour::Red};
        case 1:
            return {"Registrado", TextColour::Green};
        case 2:
            return {"Procurando", TextColour::Blue};
        case 3:
            return {"Registro negado", TextColour::Red};
        case 5:
            return {"Registrado (ROAMING)", TextColour::Green};
        default:
            return {"Inválido", TextColour::Red};
    }
}

// Unknown blocker codes show in blue, unlike the other decoders, which show unknown codes in red.
LabelValue BlockerStatusText(std::uint8_t value) {
    switch (value) {
        case 0:
            return {"Desbloqueado", TextColour::Green};
        case 1:
            return {"Bloqueando", TextColour::Red};
        case 2:
            return {"Bloqueado", TextColour::Red};
        default:
            return {"Inválido", TextColour::Blue};
    }
}

std::optional<DebugStatusView> DecodeDebugStatus(const std::uint8_t* payload, std::size_t length) {
    // The fixed offsets below are read with no further bounds checks, so they rely on this exact
    // length and on a non-null payload.
    if (payload == nullptr || length != kStatusRecordLength) {
        return std::nullopt;
    }
    const std::uint8_t* r = payload;
    // Helpers that give a field's unsigned decimal text: one byte, or a big-endian 16- or 32-bit
    // value.
    auto u8 = [r](std::size_t offset) { return Unsigned(r[offset]); };
    auto u16 = [r](std::size_t offset) { return Unsigned(GetU16BE(&r[offset])); };
    auto u32 = [r](std::size_t offset) { return Unsigned(GetU32BE(&r[offset])); };
    using L = StatusLabel;

    DebugStatusView v;
    v[L::Aba1_1] = Plain(std::string(NomeModelo(r[at::kModel])));
    v[L::Aba1_2] = Plain(TextoVersao(r[at::kVersion]));
    v.serialNumber = GetU32BE(&r[at::kSerial]);
    // The serial stays unsigned in serialNumber, but its label shows it as signed 32-bit, the same
    // way ApplyIdentification shows it.
    v[L::Aba1_3] = Plain(std::to_string(static_cast<std::int32_t>(v.serialNumber)));
    const std::uint32_t cpuClock = GetU32BE(&r[at::kCpuClock]);
    v[L::Aba1_11] = Plain(HexTimeText(cpuClock));
    v[L::Aba1_12] = Plain(DateText(cpuClock));

    v[L::Aba2_1] = ConnectionStatusText(r[at::kConnection]);
    v[L::Aba2_5] = Plain(u8(at::kRssi));
    // The signal class and label Aba2_5 both come from the same single RSSI byte.
    v.signalClass = SignalBarsFromRssi(r[at::kRssi]);
    v[L::Aba2_14] = Plain(CellCodeText(&r[at::kMcc]));
    v[L::Aba2_16] = Plain(CellCodeText(&r[at::kMnc]));
    v[L::Aba2_15] = Plain(u16(at::kLac));
    v[L::Aba2_22] = Plain(u16(at::kCellId));
    v[L::Aba2_2] = GsmStateText(r[at::kGsmState]);
    const std::uint8_t gprs = r[at::kGprsState];
    // GPRS counts as registered for codes 1 and 5. The same test fills readings.gprsRegistered
    // further down.
    v[L::Aba2_3] = Coloured(gprs == 1 || gprs == 5, "Registrado", "Não registrado");
    v[L::Aba2_6] = Plain(u8(at::kBand));
    v[L::Aba2_7] = YesNo(r[at::kApnConfigured]);
    v[L::Aba2_8] = Plain(u8(at::kApnAttempts));
    v[L::Aba2_20] = YesNo(r[at::kApnCops]);
    v[L::Aba2_12] = Plain(TripleText(&r[at::kOperatorCops]));
    v[L::Aba2_21] = YesNo(r[at::kApnSimcard]);
    v[L::Aba2_13] = Plain(TripleText(&r[at::kOperatorSimcard]));

    // Labels are filled in record order, not tab order; the server status at offset 69 goes to a
    // tab 2 label.
    v[L::Aba4_1] = YesNo(r[at::kAckPending]);
    v[L::Aba4_2] = YesNo(r[at::kMsgReadFifo]);
    v[L::Aba2_4] = Coloured(r[at::kServerStatus] != 0, "Sim", "Não");
    v[L::Aba4_3] = Plain(u8(at::kServerTxLimit));
    v[L::Aba4_7] = Plain(u8(at::kNackRetries));
    v[L::Aba4_4] = Plain(u8(at::kServerRetries));
    v[L::Aba4_5] = Plain(u8(at::kTxErrorAttempts));
    v[L::Aba4_6] = Plain(u8(at::kOriginMsgTx));
    v[L::Aba4_11] = Plain(u8(at::kIpNumber));
    v[L::Aba4_8] = Plain(u16(at::kMsgSeq));
    v[L::Aba4_9] = Plain(u16(at::kSeqSent));
    v[L::Aba4_10] = Plain(u16(at::kSeqReceived));

    v[L::Aba3_1] = Plain(u8(at::kGpsModuleState));
    v[L::Aba3_2] = Coloured(r[at::kGpsFixValid] != 0, "Sim", "Não");
    v[L::Aba3_3] = Plain(u8(at::kHdop));
    const std::uint32_t gpsTime = GetU32BE(&r[at::kGpsTime]);
    v[L::Aba3_4] = Plain(HexTimeText(gpsTime));
    v[L::Aba3_5] = Plain(DateText(gpsTime));
    v[L::Aba3_6] = Plain(CoordinateText(GetU32BE(&r[at::kLatitude])));
    v[L::Aba3_7] = Plain(CoordinateText(GetU32BE(&r[at::kLongitude])));
    v[L::Aba3_8] = Plain(u32(at::kOdometer));
    v[L::Aba3_9] = Plain(u16(at::kSpeed));
    v[L::Aba3_10] = Plain(u16(at::kHeading));
    v[L::Aba3_11] = Plain(u16(at::kAltitude));
    // moduleHint is the decimal text of a 32-bit field and is not shown on any label.
    v.moduleHint = u32(at::kGpsDetail);

    v[L::Aba5_1] = Coloured(r[at::kIgnition] != 0, "Ligada", "Desligada");
    v[L::Aba5_2] = Coloured(r[at::kExtBatteryOk] != 0, "Ok", "Erro");
    v[L::Aba5_3] = Plain(VoltageText(GetU16BE(&r[at::kExtBatteryVoltage])));
    v[L::Aba5_4] = Plain(VoltageText(GetU16BE(&r[at::kIntBatteryVoltage])));
    v[L::Aba5_5] = BlockerStatusText(r[at::kBlocker]);

    // Numeric copies of the fields that other code works with directly. Latitude and longitude are
    // kept both in degrees and as raw words.
    StatusReadings& n = v.readings;
    n.rssi = r[at::kRssi];
    n.hdop = r[at::kHdop];
    n.gpsFixValid = r[at::kGpsFixValid] != 0;
    n.gprsRegistered = gprs == 1 || gprs == 5;
    n.gsmState = r[at::kGsmState];
    n.serverConnected = r[at::kServerStatus] != 0;
    n.speed = GetU16BE(&r[at::kSpeed]);
    n.extBatteryCentivolts = GetU16BE(&r[at::kExtBatteryVoltage]);
    n.intBatteryCentivolts = GetU16BE(&r[at::kIntBatteryVoltage]);
    n.latitude = CoordinateDegrees(GetU32BE(&r[at::kLatitude]));
    n.longitude = CoordinateDegrees(GetU32BE(&r[at::kLongitude]));
    n.latitudeRaw = GetU32BE(&r[at::kLatitude]);
    n.longitudeRaw = GetU32BE(&r[at::kLongitude]);
    n.gpsTime = gpsTime;
    return v;
}

// When the view is cleared, only these ten labels keep their text; every other label has it reset.
bool ClearResetsText(StatusLabel label) {
    switch (label) {
        case StatusLabel::Aba1_11:
        case StatusLabel::Aba1_12:
        case StatusLabel::Aba2_12:
        case StatusLabel::Aba2_13:
        case StatusLabel::Aba2_14:
        case StatusLabel::Aba2_15:
        case StatusLabel::Aba2_16:
        case StatusLabel::Aba2_20:
        case StatusLabel::Aba2_21:
        case StatusLabel::Aba2_22:
            return false;
        default:
            return true;
    }
}

// When the view is cleared, only these four labels turn blue.
bool ClearTurnsBlue(StatusLabel label) {
    return label == StatusLabel::Aba2_4 || label == StatusLabel::Aba3_2 ||
           label == StatusLabel::Aba5_1 || label == StatusLabel::Aba5_2;
}

}  // namespace travo
