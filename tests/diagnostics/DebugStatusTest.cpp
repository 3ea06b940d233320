/*
 * Checks the decoding of a 160-byte status record into label texts and colours, apart from any
 * window. DecodeDebugStatus returns a view indexed by StatusLabel, together with moduleHint,
 * signalClass and serialNumber. The tests start from SampleStatusRecord and change single bytes
 * with Put or by index. The helpers behind the labels are each pinned on their own:
 * SignalBarsFromRssi, the enumeration texts, CoordinateText and CoordinateFromRaw, VoltageText,
 * GmtDateText and the clear rules. Where the range is small enough, a helper is checked over every
 * value.
 */
#include "diagnostics/DebugStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "StatusRecordFixture.h"
#include "connection/DisplayTexts.h"

namespace travo {
namespace {

using L = StatusLabel;
using test::Put;
using test::SampleStatusRecord;
using test::StatusBytes;

constexpr auto kGreen = TextColour::Green;
constexpr auto kRed = TextColour::Red;
constexpr auto kBlue = TextColour::Blue;

// If decoding fails, the test records the failure and gets an empty view back, so the checks that
// follow still run.
DebugStatusView Decode(const StatusBytes& record) {
    auto view = DecodeDebugStatus(record.data(), record.size());
    EXPECT_TRUE(view.has_value());
    return view.value_or(DebugStatusView{});
}

// GmtDateText may end in a newline while the labels hold the text without it, so expected dates
// lose one trailing newline the same way.
std::string Chopped(std::string text) {
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

TEST(DecodeDebugStatus, OnlyA160ByteRecordIsDecoded) {
    std::vector<std::uint8_t> bytes(300, 0x11);
    // The lengths around 160 and far beyond it are all refused.
    for (std::size_t length : {0u, 1u, 6u, 159u, 161u, 256u, 300u}) {
        EXPECT_FALSE(DecodeDebugStatus(bytes.data(), length).has_value()) << length;
    }
    EXPECT_TRUE(DecodeDebugStatus(bytes.data(), 160).has_value());
    // A null pointer is refused even with the right length.
    EXPECT_FALSE(DecodeDebugStatus(nullptr, 160).has_value());
}

TEST(DecodeDebugStatus, EveryLabelOfTheSampleRecord) {
    struct Expect {
        L label;
        std::string text;
        std::optional<TextColour> colour;
    };
    const std::vector<Expect> expected = {
        {L::Aba1_1, "TRAVO-MICRO", {}},
        {L::Aba1_2, "V1.02 - (oficial)", {}},
        {L::Aba1_3, "1234567", {}},
        {L::Aba1_11, "0x5F5E1000", {}},
        {L::Aba1_12, Chopped(GmtDateText(1600000000)), {}},
        {L::Aba2_1, "Serviço limitado", kRed},
        {L::Aba2_2, "Registrado (ROAMING)", kGreen},
        {L::Aba2_3, "Registrado", kGreen},
        {L::Aba2_4, "Não", kRed},
        {L::Aba2_5, "17", {}},
        {L::Aba2_6, "3", {}},
        {L::Aba2_7, "Sim", {}},
        {L::Aba2_8, "4", {}},
        {L::Aba2_12, "86, 73, 86", {}},
        {L::Aba2_13, "1, 2, 3", {}},
        {L::Aba2_14, "724", {}},
        {L::Aba2_15, "4021", {}},
        {L::Aba2_16, "05", {}},
        {L::Aba2_20, "Não", {}},
        {L::Aba2_21, "Sim", {}},
        {L::Aba2_22, "31507", {}},
        {L::Aba3_1, "4", {}},
        {L::Aba3_2, "Não", kRed},
        {L::Aba3_3, "12", {}},
        {L::Aba3_4, "0x60000000", {}},
        {L::Aba3_5, "Quinta 14 de Janeiro de 2021  -  08:25:36  GMT", {}},
        {L::Aba3_6, "-23.550520", {}},
        {L::Aba3_7, "-46.633308", {}},
        {L::Aba3_8, "4294967295", {}},
        {L::Aba3_9, "90", {}},
        {L::Aba3_10, "270", {}},
        {L::Aba3_11, "65534", {}},
        {L::Aba4_1, "Não", {}},
        {L::Aba4_2, "Sim", {}},
        {L::Aba4_3, "3", {}},
        {L::Aba4_4, "9", {}},
        {L::Aba4_5, "11", {}},
        {L::Aba4_6, "13", {}},
        {L::Aba4_7, "7", {}},
        {L::Aba4_8, "65535", {}},
        {L::Aba4_9, "256", {}},
        {L::Aba4_10, "42", {}},
        {L::Aba4_11, "2", {}},
        {L::Aba5_1, "Ligada", kGreen},
        {L::Aba5_2, "Erro", kRed},
        {L::Aba5_3, "12.34 V", {}},
        {L::Aba5_4, "4.05 V", {}},
        {L::Aba5_5, "Bloqueado", kRed},
    };
    // The table must list every label exactly once: its size equals the label count here, and the
    // set below detects any repeated label.
    ASSERT_EQ(expected.size(), kStatusLabelCount);
    const DebugStatusView view = Decode(SampleStatusRecord());
    std::set<L> seen;
    for (const Expect& e : expected) {
        seen.insert(e.label);
        EXPECT_EQ(view[e.label].text, e.text) << StatusLabelName(e.label);
        EXPECT_EQ(view[e.label].colour, e.colour) << StatusLabelName(e.label);
    }
    EXPECT_EQ(seen.size(), kStatusLabelCount);
    EXPECT_EQ(view.moduleHint, "256");
    EXPECT_EQ(view.signalClass, 3);
    EXPECT_EQ(view.serialNumber, 1234567u);
}

TEST(DecodeDebugStatus, BytesOutsideTheShownFieldsChangeNothing) {
    const StatusBytes sample = SampleStatusRecord();
    StatusBytes noisy = sample;
    // Offset and length pairs for bytes that no label reads. They are filled with distinct values
    // starting at 0xA0, so a decoder that read any of them would change some output.
    const std::pair<std::size_t, std::size_t> unused[] = {{12, 2},  {22, 10}, {49, 18}, {76, 2},
                                                          {84, 16}, {102, 1}, {131, 1}, {138, 22}};
    for (const auto& [offset, size] : unused) {
        for (std::size_t k = 0; k < size; ++k) {
            noisy[offset + k] = static_cast<std::uint8_t>(0xA0 + k);
        }
    }
    const DebugStatusView a = Decode(sample);
    const DebugStatusView b = Decode(noisy);
    EXPECT_EQ(a.labels, b.labels);
    EXPECT_EQ(a.moduleHint, b.moduleHint);
    EXPECT_EQ(a.signalClass, b.signalClass);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
}

TEST(SignalBarsFromRssi, ClassOfEveryValue) {
    // 0, 1 and 99 show no signal; 2-7, 8-13, 14-19, 20-24 one to four bars; the rest five.
    for (int rssi = 0; rssi <= 0xFFFF; ++rssi) {
        int expected = 5;
        if (rssi <= 1 || rssi == 99) {
            expected = 0;
        } else if (rssi <= 7) {
            expected = 1;
        } else if (rssi <= 13) {
            expected = 2;
        } else if (rssi <= 19) {
            expected = 3;
        } else if (rssi <= 24) {
            expected = 4;
        }
        ASSERT_EQ(SignalBarsFromRssi(static_cast<std::uint16_t>(rssi)), expected) << rssi;
    }
}

TEST(DecodeDebugStatus, SignalClassAndRssiText) {
    const std::pair<int, int> cases[] = {{0, 0},  {1, 0},  {99, 0}, {2, 1},  {7, 1},   {8, 2},
                                         {24, 4}, {25, 5}, {31, 5}, {98, 5}, {100, 5}, {255, 5}};
    StatusBytes record = SampleStatusRecord();
    for (const auto& [rssi, bars] : cases) {
        // The RSSI is the single byte 11, so only values up to 255 reach the decoder, and the
        // label shows the value in decimal.
        record[11] = static_cast<std::uint8_t>(rssi);
        const DebugStatusView view = Decode(record);
        EXPECT_EQ(view.signalClass, bars) << rssi;
        EXPECT_EQ(view[L::Aba2_5].text, std::to_string(rssi));
    }
}

// One byte value written at an offset, with the text and colour its label must show.
struct EnumCase {
    std::size_t offset;
    L label;
    int value;
    const char* text;
    TextColour colour;
};

TEST(DecodeDebugStatus, EnumerationTables) {
    const EnumCase cases[] = {
        {10, L::Aba2_1, 0, "Ok", kGreen},
        {10, L::Aba2_1, 1, "Sem ERB", kRed},
        {10, L::Aba2_1, 2, "Serviço limitado", kRed},
        {10, L::Aba2_1, 3, "Erro", kRed},
        {10, L::Aba2_1, 4, "Simcard inválido", kRed},
        {10, L::Aba2_1, 5, "Update", kBlue},
        {10, L::Aba2_1, 6, "Procurando", kBlue},
        {10, L::Aba2_1, 7, "Inválido", kRed},
        {10, L::Aba2_1, 255, "Inválido", kRed},
        {36, L::Aba2_2, 0, "Não registrado", kRed},
        {36, L::Aba2_2, 1, "Registrado", kGreen},
        {36, L::Aba2_2, 2, "Procurando", kBlue},
        {36, L::Aba2_2, 3, "Registro negado", kRed},
        {36, L::Aba2_2, 4, "Inválido", kRed},
        {36, L::Aba2_2, 5, "Registrado (ROAMING)", kGreen},
        {36, L::Aba2_2, 6, "Inválido", kRed},
        {36, L::Aba2_2, 255, "Inválido", kRed},
        {37, L::Aba2_3, 1, "Registrado", kGreen},
        {37, L::Aba2_3, 5, "Registrado", kGreen},
        {37, L::Aba2_3, 0, "Não registrado", kRed},
        {37, L::Aba2_3, 2, "Não registrado", kRed},
        {37, L::Aba2_3, 4, "Não registrado", kRed},
        {37, L::Aba2_3, 255, "Não registrado", kRed},
        {137, L::Aba5_5, 0, "Desbloqueado", kGreen},
        {137, L::Aba5_5, 1, "Bloqueando", kRed},
        {137, L::Aba5_5, 2, "Bloqueado", kRed},
        {137, L::Aba5_5, 3, "Inválido", kBlue},
        {137, L::Aba5_5, 255, "Inválido", kBlue},
    };
    StatusBytes record = SampleStatusRecord();
    for (const EnumCase& c : cases) {
        // Each case rewrites only its own byte, so the bytes set by earlier cases stay in the
        // record; each label reads one offset.
        record[c.offset] = static_cast<std::uint8_t>(c.value);
        const LabelValue value = Decode(record)[c.label];
        EXPECT_EQ(value.text, c.text) << StatusLabelName(c.label) << " " << c.value;
        EXPECT_EQ(value.colour, c.colour) << StatusLabelName(c.label) << " " << c.value;
    }
}

TEST(DecodeDebugStatus, EveryUnlistedValueIsInvalid) {
    // Over all 256 byte values, every value the enumeration table does not list gives "Inválido".
    // The blocker's invalid text is blue, the other two are red.
    for (int value = 0; value <= 255; ++value) {
        const auto v = static_cast<std::uint8_t>(value);
        if (value > 6) {
            EXPECT_EQ(ConnectionStatusText(v), (LabelValue{"Inválido", kRed})) << value;
        }
        if (value == 4 || value > 5) {
            EXPECT_EQ(GsmStateText(v), (LabelValue{"Inválido", kRed})) << value;
        }
        if (value > 2) {
            EXPECT_EQ(BlockerStatusText(v), (LabelValue{"Inválido", kBlue})) << value;
        }
    }
}

TEST(DecodeDebugStatus, FlagsAreTrueForAnyNonZeroByte) {
    struct Flag {
        std::size_t offset;
        L label;
        const char* yes;
        const char* no;
        std::optional<TextColour> yesColour;
        std::optional<TextColour> noColour;
    };
    const Flag flags[] = {
        {39, L::Aba2_7, "Sim", "Não", {}, {}},
        {41, L::Aba2_20, "Sim", "Não", {}, {}},
        {45, L::Aba2_21, "Sim", "Não", {}, {}},
        {67, L::Aba4_1, "Sim", "Não", {}, {}},
        {68, L::Aba4_2, "Sim", "Não", {}, {}},
        {69, L::Aba2_4, "Sim", "Não", kGreen, kRed},
        {101, L::Aba3_2, "Sim", "Não", kGreen, kRed},
        {130, L::Aba5_1, "Ligada", "Desligada", kGreen, kRed},
        {132, L::Aba5_2, "Ok", "Erro", kGreen, kRed},
    };
    StatusBytes record = SampleStatusRecord();
    for (const Flag& f : flags) {
        // The bytes 1, 2, 0x80 and 0xFF all count as set; only 0 counts as not set.
        for (int byte : {0, 1, 2, 0x80, 0xFF}) {
            record[f.offset] = static_cast<std::uint8_t>(byte);
            const LabelValue value = Decode(record)[f.label];
            EXPECT_EQ(value.text, byte != 0 ? f.yes : f.no) << StatusLabelName(f.label) << byte;
            // Some flags carry no colour at all, others green when set and red when not.
            EXPECT_EQ(value.colour, byte != 0 ? f.yesColour : f.noColour)
                << StatusLabelName(f.label) << byte;
        }
    }
}

TEST(DecodeDebugStatus, TimesInHexadecimalAndAsDates) {
    struct Case {
        std::array<int, 4> bytes;
        const char* hex;
        std::uint32_t seconds;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, "0x00000000", 0},
        {{0x5F, 0x5E, 0x10, 0x00}, "0x5F5E1000", 1600000000},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "0xFFFFFFFF", 0xFFFFFFFF},
        {{0x00, 0x00, 0x0A, 0xBC}, "0x00000ABC", 0xABC},
    };
    StatusBytes record = SampleStatusRecord();
    for (const Case& c : cases) {
        // Bytes 6 and 104 get the same value, so the two time fields must agree both in hex and as
        // dates.
        for (std::size_t offset : {6u, 104u}) {
            Put(record, offset, {c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]});
        }
        const DebugStatusView view = Decode(record);
        EXPECT_EQ(view[L::Aba1_11].text, c.hex);
        EXPECT_EQ(view[L::Aba3_4].text, c.hex);
        EXPECT_EQ(view[L::Aba1_12].text, Chopped(GmtDateText(c.seconds)));
        EXPECT_EQ(view[L::Aba3_5].text, Chopped(GmtDateText(c.seconds)));
    }
    EXPECT_EQ(Decode(record)[L::Aba1_12].text.find('\n'), std::string::npos);
    // Pins the date format at second zero.
    EXPECT_EQ(Chopped(GmtDateText(0)), "Quinta 1 de Janeiro de 1970  -  00:00:00  GMT");
}

TEST(CoordinateFromRaw, SignMagnitudeInSinglePrecision) {
    // The top bit of the raw value is the sign and the lower 31 bits are millionths of a degree,
    // converted through a float. That is why 123456789 shows as 123.456787, and why 0x80000000 is
    // a positive zero.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0x81675A38, "-23.550520"},  // latitude bytes 81 67 5A 38
        {0x82C7915C, "-46.633308"},  // longitude bytes 82 C7 91 5C
        {1, "0.000001"},
        {0x075BCD15, "123.456787"},  // 123456789: the last digit shows the float rounding
        {0x875BCD15, "-123.456787"},
        {0, "0.000000"},
        {0x80000000, "0.000000"},  // a zero magnitude has no sign
        {0x80000001, "-0.000001"},
        {0x7FFFFFFF, "2147.483643"},
    };
    for (const auto& [raw, text] : cases) {
        EXPECT_EQ(CoordinateText(raw), text) << std::hex << raw;
    }
    EXPECT_EQ(CoordinateFromRaw(123456789), 123.456789f);
    EXPECT_EQ(CoordinateFromRaw(0x875BCD15), -123.456789f);
    EXPECT_FALSE(std::signbit(CoordinateFromRaw(0x80000000)));

    StatusBytes record = SampleStatusRecord();
    // Latitude is read from byte 108 and longitude from byte 112.
    Put(record, 108, {0, 0, 0, 1});
    Put(record, 112, {0x07, 0x5B, 0xCD, 0x15});
    EXPECT_EQ(Decode(record)[L::Aba3_6].text, "0.000001");
    EXPECT_EQ(Decode(record)[L::Aba3_7].text, "123.456787");
}

TEST(DecodeDebugStatus, SerialNumberIsSigned) {
    const std::pair<std::array<int, 4>, const char*> cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {{0x80, 0x00, 0x00, 0x00}, "-2147483648"},
        {{0x7F, 0xFF, 0xFF, 0xFF}, "2147483647"},
        {{0, 0, 0, 0}, "0"},
    };
    StatusBytes record = SampleStatusRecord();
    for (const auto& [bytes, text] : cases) {
        // Bytes 2 to 5 show as a signed 32-bit number in the label, while serialNumber keeps the
        // unsigned value.
        Put(record, 2, {bytes[0], bytes[1], bytes[2], bytes[3]});
        const DebugStatusView view = Decode(record);
        EXPECT_EQ(view[L::Aba1_3].text, text);
    }
    Put(record, 2, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Decode(record).serialNumber, 0xFFFFFFFFu);
}

TEST(DecodeDebugStatus, CellCodes) {
    const std::pair<std::array<int, 4>, const char*> cases[] = {
        {{'7', '2', '4', 0}, "724"},    {{0, 0, 0, 0}, "0"},
        {{0, '1', '2', '3'}, "0"},       // a zero first byte shows "0"
        {{'1', 0, '9', '9'}, "1"},       // up to the first zero byte
        {{'7', '2', '4', '1'}, "7241"},  // four characters, nothing of the next field
        {{0xC7, 'A', 0, 0}, "ÇA"},       // Latin-1 from the tracker
    };
    StatusBytes record = SampleStatusRecord();
    // Sets the 18 field to '9999' and the two bytes after the 14 field to '88', so any read past
    // four characters would show in the text.
    Put(record, 18, {'9', '9', '9', '9'});
    Put(record, 22, {'8', '8'});  // right after the MNC, not shown
    for (const auto& [bytes, text] : cases) {
        // The text runs up to the first zero byte, at most four characters, and turns Latin-1 into
        // UTF-8. An empty code shows "0".
        Put(record, 14, {bytes[0], bytes[1], bytes[2], bytes[3]});
        EXPECT_EQ(Decode(record)[L::Aba2_14].text, text);
        Put(record, 18, {bytes[0], bytes[1], bytes[2], bytes[3]});
        EXPECT_EQ(Decode(record)[L::Aba2_16].text, text);
    }
}

TEST(VoltageText, HundredthsOfAVolt) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x04D2, "12.34 V"}, {0xFFFF, "655.35 V"}, {0, "0.00 V"}, {5, "0.05 V"}, {1005, "10.05 V"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(VoltageText(value), text);
    }
    // value x 0.01 printed to two decimals never shows a rounding artefact.
    for (int value = 0; value <= 0xFFFF; ++value) {
        // The expected text is built with integer division, so it carries no float rounding to
        // compare against.
        char exact[32];
        std::snprintf(exact, sizeof exact, "%d.%02d V", value / 100, value % 100);
        ASSERT_EQ(VoltageText(static_cast<std::uint16_t>(value)), exact);
    }
    StatusBytes record = SampleStatusRecord();
    Put(record, 133, {0xFF, 0xFF});
    // Both voltages are 16-bit values, most significant byte first, at 133 and 135.
    Put(record, 135, {0x04, 0xD2});
    EXPECT_EQ(Decode(record)[L::Aba5_3].text, "655.35 V");
    EXPECT_EQ(Decode(record)[L::Aba5_4].text, "12.34 V");
}

TEST(ClearStatusLabels, WhatIsResetAndWhatIsKept) {
    // The labels that clearing leaves as they are. The four flag labels in the next set turn blue
    // when cleared.
    const std::set<L> kept = {L::Aba1_11, L::Aba1_12, L::Aba2_12, L::Aba2_13, L::Aba2_14,
                              L::Aba2_15, L::Aba2_16, L::Aba2_20, L::Aba2_21, L::Aba2_22};
    const std::set<L> blue = {L::Aba2_4, L::Aba3_2, L::Aba5_1, L::Aba5_2};
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const L label = StatusLabelAt(k);
        EXPECT_EQ(ClearResetsText(label), kept.count(label) == 0) << StatusLabelName(label);
        EXPECT_EQ(ClearTurnsBlue(label), blue.count(label) == 1) << StatusLabelName(label);
    }
    EXPECT_EQ(kNoInformationText, "Sem informação");
}

TEST(StatusLabelName, NamesFollowTabAndRow) {
    std::set<std::string_view> names;
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        // Each name is built from the label's tab and row, and the set shows that no two labels
        // share a name.
        const L label = StatusLabelAt(k);
        const std::string expected = "LabelStatusAba" + std::to_string(StatusLabelTab(label)) +
                                     "_" + std::to_string(StatusLabelRow(label));
        EXPECT_EQ(StatusLabelName(label), expected);
        names.insert(StatusLabelName(label));
    }
    EXPECT_EQ(names.size(), kStatusLabelCount);
    EXPECT_EQ(StatusLabelName(L::Aba3_6), "LabelStatusAba3_6");
    EXPECT_EQ(StatusLabelName(L::Aba2_22), "LabelStatusAba2_22");
}

TEST(TextColour, ExactRgb) {
    // The exact RGB values the three text colours map to.
    EXPECT_EQ(RgbOf(TextColour::Green), (Rgb{0, 128, 0}));
    EXPECT_EQ(RgbOf(TextColour::Red), (Rgb{255, 0, 0}));
    EXPECT_EQ(RgbOf(TextColour::Blue), (Rgb{0, 0, 255}));
}

}  // namespace
}  // namespace travo
