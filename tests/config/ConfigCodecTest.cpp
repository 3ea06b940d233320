// Configuration records both ways, with byte vectors taken from the record layouts of the
// settings pages (identifier, offsets, widths, constant bytes, ranges).
#include "config/ConfigCodec.h"

#include <gtest/gtest.h>

#include <set>

#include "support/Frames.h"
#include "support/Hex.h"

namespace travo::test {
namespace {

using Outcome = ConfigValidation::Outcome;

// Builds the value of a number or text field: the text carries the value and the flag stays false,
// because the comparisons below check both members.
ConfigFieldValue T(const char* text) {
    return {text, false};
}
// The form a set check box or radio pair takes, with an empty text; a decoded box matches only
// when its text is empty as well.
ConfigFieldValue On() {
    return {"", true};
}
// A clear box or pair, with empty text and flag false, so Off() and T("") compare equal and only
// the field's kind tells them apart.
ConfigFieldValue Off() {
    return {"", false};
}

// Looks up a descriptor by identifier; the identifier is streamed through int so a failure prints
// a number rather than the raw byte as a character.
const ConfigRecordDescriptor& Record(std::uint8_t identifier) {
    const ConfigRecordDescriptor* record = FindConfigRecord(identifier);
    EXPECT_NE(record, nullptr) << int(identifier);
    return *record;
}

// One decode expectation: the reply bytes, whose first byte names the record, the status title the
// decoded record reports, and the values in field order.
struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> reply;
    const char* title;
    ConfigValues values;
};

// Each reply decodes to the record its first byte names, with multi-byte numbers read big-endian.
// In the first case 00 00 0E 10 is 0x0E10 = 3600, and FF FF FF FF is 4294967295. The cases also
// fix which flag bytes count as on: 01 but not 02 for the odometer, and 0x1A but not 0, 1 or 0x1B
// for the APN mode.
TEST(DecodeConfigRecord, ShowsEveryRecordsFields) {
    // Thirty-one bytes with no zero among them fill a whole APN text area, so the decoder must
    // stop at the area's end instead of looking for a terminator.
    const std::string thirtyOne(31, 'x');
    const DecodeCase cases[] = {
        {"position intervals, FF FF FF FF as 4294967295",
         ParseHex("02 00 00 00 3C 00 00 0E 10 00 00 01 2C 00 00 00 00 FF FF FF FF"),
         "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO",
         {T("60"), T("3600"), T("300"), T("0"), T("4294967295")}},
        {"APN texts up to the zero byte; a full 31-byte area has none",
         ApnRecord("zap.vivo.com.br", "", thirtyOne),
         "CONFIGURAÇÃO DO SIMCARD APN",
         {T("zap.vivo.com.br"), T(""), T(thirtyOne.c_str())}},
        {"APN texts are Latin-1 bytes, taken as they come",
         ApnRecord("a\xE7\xE3o", "\xFF", "p"),
         "CONFIGURAÇÃO DO SIMCARD APN",
         {T("a\xE7\xE3o"), T("\xFF"), T("p")}},
        {"odometer; the fixed words are not shown",
         ParseHex("05 00 01 E2 40 12 34 56 78 01"),
         "CONFIGURAÇÃO DO HODÔMETRO GPS",
         {T("123456"), On()}},
        {"odometer flag 2 is off",
         ParseHex("05 FF FF FF FF 00 01 00 01 02"),
         "CONFIGURAÇÃO DO HODÔMETRO GPS",
         {T("4294967295"), Off()}},
        {"speeding; bytes 2 and 3 unused",
         ParseHex("06 01 AA BB 00 3C 00 FF"),
         "CONFIGURAÇÃO EXCESSO VELOCIDADE",
         {On(), T("60"), T("255")}},
        {"speeding flag 0 is off, 16-bit values whole",
         ParseHex("06 00 00 00 FF FF 01 2C"),
         "CONFIGURAÇÃO EXCESSO VELOCIDADE",
         {Off(), T("65535"), T("300")}},
        {"sleep on; fixed word unused", ParseHex("07 01 FF FF"), "CONFIGURAÇÃO MODO SLEEP", {On()}},
        {"sleep flag 2 is off", ParseHex("07 02 00 00"), "CONFIGURAÇÃO MODO SLEEP", {Off()}},
        {"acceleration; 2 clears the box",
         ParseHex("0B 02 01 0A 14"),
         "CONFIGURAÇÃO ACELERAÇÃO E DESACELERAÇÃO",
         {Off(), On(), T("10"), T("20")}},
        {"blocking, Seco, speed 300 shown as read",
         ParseHex("0C 01 01 01 2C 00 01 02 03 04 05 FF"),
         "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO",
         {On(), On(), T("300"), T("0"), T("1"), T("2"), T("3"), T("4"), T("5"), T("255")}},
        {"blocking type 2 is Progressivo",
         ParseHex("0C 02 00 00 00 00 00 00 00 00 00 00"),
         "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO",
         {Off(), Off(), T("0"), T("0"), T("0"), T("0"), T("0"), T("0"), T("0"), T("0")}},
        {"curve of 1000 degrees shown as read",
         ParseHex("0D 01 03 E8"),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA",
         {On(), T("1000")}},
        {"curve 360", ParseHex("0D FF 01 68"), "CONFIGURAÇÃO DETECÇÃO DE CURVA", {Off(), T("360")}},
        // The first button of the APN mode pair is "Usar a APN Configurável e APNs internas".
        {"APN mode 0x1A", ParseHex("21 1A"), "CONFIGURAÇÃO APN AUTOMÁTICA", {On()}},
        {"APN mode 0", ParseHex("21 00"), "CONFIGURAÇÃO APN AUTOMÁTICA", {Off()}},
        {"APN mode 1", ParseHex("21 01"), "CONFIGURAÇÃO APN AUTOMÁTICA", {Off()}},
        {"APN mode 0x1B", ParseHex("21 1B"), "CONFIGURAÇÃO APN AUTOMÁTICA", {Off()}},
    };
    for (const DecodeCase& c : cases) {
        // Attaches the case's description to every failure reported inside this iteration.
        SCOPED_TRACE(c.what);
        const auto decoded = DecodeConfigRecord(c.reply.data(), c.reply.size());
        // ASSERT ends this case before the optional is dereferenced below.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->identifier(), c.reply[0]);
        // STREQ compares characters, not pointers, so only the title's text has to match.
        EXPECT_STREQ(decoded->statusTitle(), c.title);
        // Whole vectors compare element by element, text and flag alike, so an extra or missing
        // value also fails.
        EXPECT_EQ(decoded->values, c.values);
    }
}

TEST(DecodeConfigRecord, RefusesUnknownIdentifiersAndInexactLengths) {
    // Each known identifier with its exact record length; for example, 21 for identifier 2 is one
    // identifier byte plus five four-byte fields.
    const std::pair<std::uint8_t, std::size_t> known[] = {
        {2, 21}, {4, 94}, {5, 10}, {6, 8}, {7, 4}, {11, 5}, {12, 12}, {13, 4}, {33, 2}};
    // Three hundred zero bytes keep every length tried below, up to 256, inside the buffer; a
    // record that is all zeros after its identifier is expected to decode.
    std::vector<std::uint8_t> buffer(300, 0);
    // Gathers the known identifiers so the sweep below can skip them.
    std::set<std::uint8_t> knownIds;
    for (const auto& [identifier, length] : known) {
        SCOPED_TRACE(int(identifier));
        knownIds.insert(identifier);
        buffer[0] = identifier;
        EXPECT_TRUE(DecodeConfigRecord(buffer.data(), length).has_value());
        EXPECT_FALSE(DecodeConfigRecord(buffer.data(), length - 1).has_value());
        EXPECT_FALSE(DecodeConfigRecord(buffer.data(), length + 1).has_value());
        // 256 exceeds every listed length, so an oversized reply is refused too.
        EXPECT_FALSE(DecodeConfigRecord(buffer.data(), 256).has_value());
    }
    // The counter is an int so the sweep reaches 255 and ends; a uint8_t counter would wrap to 0
    // and never stop.
    for (int identifier = 0; identifier < 256; ++identifier) {
        if (knownIds.count(static_cast<std::uint8_t>(identifier)) != 0) {
            continue;
        }
        buffer[0] = static_cast<std::uint8_t>(identifier);
        // These are all the lengths of the known records, plus 1, so an unknown identifier is
        // refused even at a length some record uses.
        for (std::size_t length : {1, 2, 4, 5, 8, 10, 12, 21, 94}) {
            EXPECT_FALSE(DecodeConfigRecord(buffer.data(), length).has_value())
                << identifier << " length " << length;
        }
    }
    // No bytes at all, and a null pointer with a plausible length, both yield no record.
    EXPECT_FALSE(DecodeConfigRecord(buffer.data(), 0).has_value());
    EXPECT_FALSE(DecodeConfigRecord(nullptr, 21).has_value());
}

// One encode expectation: the descriptor's identifier, the page values, and the expected bytes
// written the way HexOf prints them.
struct EncodeCase {
    const char* what;
    std::uint8_t identifier;
    ConfigValues values;
    const char* bytes;
};

// Numbers go out big-endian at their field's width: 86400 = 0x00015180 becomes 00 01 51 80, and
// 99999 = 0x0001869F becomes 00 01 86 9F. Signs and leading zeros are plain decimal, so "+10" is
// 0A and "-0" is 00. A clear box writes 00, and fixed words are written as the record's constants.
TEST(EncodeConfigRecord, BuildsEveryWritableRecord) {
    const EncodeCase cases[] = {
        {"position: 4294967295 as FF FF FF FF, distance 0",
         2,
         {T("4294967295"), T("1"), T("86400"), T("0"), T("99999")},
         "02 FF FF FF FF 00 00 00 01 00 01 51 80 00 00 00 00 00 01 86 9F"},
        {"position: leading zeros and a plus sign are decimal",
         2,
         {T("007"), T("+10"), T("0000000001"), T("-0"), T("1")},
         "02 00 00 00 07 00 00 00 0A 00 00 00 01 00 00 00 00 00 00 00 01"},
        {"odometer enabled; fixed words 00 01 00 01",
         5,
         {T("123456"), On()},
         "05 00 01 E2 40 00 01 00 01 01"},
        {"odometer with neither button: disabled",
         5,
         {T("4294967295"), Off()},
         "05 FF FF FF FF 00 01 00 01 00"},
        {"speeding: speed 255 as 00 FF, time 0",
         6,
         {On(), T("0"), T("255")},
         "06 01 00 00 00 00 00 FF"},
        {"speeding off, longest time, slowest speed",
         6,
         {Off(), T("65535"), T("1")},
         "06 00 00 00 FF FF 00 01"},
        {"sleep on; fixed word 00 00", 7, {On()}, "07 01 00 00"},
        {"sleep with neither button: disabled", 7, {Off()}, "07 00 00 00"},
        {"acceleration only", 11, {On(), Off(), T("1"), T("255")}, "0B 01 00 01 FF"},
        {"deceleration only", 11, {Off(), On(), T("128"), T("7")}, "0B 00 01 80 07"},
        {"blocking Seco below 255 km/h",
         12,
         {On(), On(), T("255"), T("0"), T("1"), T("2"), T("3"), T("4"), T("5"), T("6")},
         "0C 01 01 00 FF 00 01 02 03 04 05 06"},
        {"blocking with neither type: Progressivo",
         12,
         {Off(), Off(), T("0"), T("255"), T("255"), T("255"), T("255"), T("255"), T("255"),
          T("255")},
         "0C 00 00 00 00 FF FF FF FF FF FF FF"},
        {"curve 360 as 01 68", 13, {On(), T("360")}, "0D 01 01 68"},
        {"curve off, 0 degrees", 13, {Off(), T("0")}, "0D 00 00 00"},
        {"APN mode: configurable and internal APNs", 33, {On()}, "21 1A"},
        {"APN mode: only the configurable APN, or neither button", 33, {Off()}, "21 00"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto encoded = EncodeConfigRecord(Record(c.identifier), c.values);
        ASSERT_TRUE(encoded.has_value());
        // HexOf's spacing and letter case must match the expected strings exactly.
        EXPECT_EQ(HexOf(encoded->data(), encoded->length), c.bytes);
    }
}

TEST(EncodeConfigRecord, RefusesWhatCannotBeSent) {
    // The APN record goes out as a text command, never as a record.
    EXPECT_FALSE(EncodeConfigRecord(Record(4), {T("apn"), T(""), T("")}).has_value());
    // Values that fail validation, and a count that does not match the fields.
    EXPECT_FALSE(EncodeConfigRecord(Record(13), {On(), T("361")}).has_value());
    // A text that is not an integer is refused just as the out-of-range angle is.
    EXPECT_FALSE(EncodeConfigRecord(Record(13), {On(), T("x")}).has_value());
    // One value for a two-field record is refused here, although validation reads a missing value
    // as empty text.
    EXPECT_FALSE(EncodeConfigRecord(Record(13), {On()}).has_value());
    // An empty list for the one-field sleep record is refused the same way.
    EXPECT_FALSE(EncodeConfigRecord(Record(7), {}).has_value());
}

// Decoding and then re-encoding gives back the same bytes only for replies already in the form the
// encoder writes: fixed words 00 01 00 01 and 00 00, zero in unused bytes, and 01, 00 or 0x1A as
// flags. A reply like the decode test's odometer ending 12 34 56 78 01 would come back with its
// fixed words replaced.
TEST(EncodeConfigRecord, WhatIsReadIsWrittenBackUnchanged) {
    const std::vector<std::uint8_t> replies[] = {
        ParseHex("02 00 00 00 3C 00 00 0E 10 00 00 01 2C 00 00 00 00 FF FF FF FF"),
        ParseHex("05 00 01 E2 40 00 01 00 01 01"),
        ParseHex("06 01 00 00 00 3C 00 FF"),
        ParseHex("07 01 00 00"),
        ParseHex("0B 00 01 0A 14"),
        ParseHex("0C 00 01 00 50 00 01 02 03 04 05 FF"),
        ParseHex("0D 01 01 68"),
        ParseHex("21 1A"),
        ParseHex("21 00"),
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(HexOf(reply.data(), reply.size()));
        const auto decoded = DecodeConfigRecord(reply.data(), reply.size());
        ASSERT_TRUE(decoded.has_value());
        // The decoder returns the descriptor it matched, so the encoder uses the same layout the
        // reply was read with.
        const auto encoded = EncodeConfigRecord(*decoded->record, decoded->values);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(HexOf(encoded->data(), encoded->length), HexOf(reply.data(), reply.size()));
    }
}

// Every byte of a record is its identifier, part of exactly one field, or a constant: a
// mistyped offset or width shows up here before it reaches a tracker.
TEST(ConfigRecords, FieldsAndConstantsCoverEachRecordExactlyOnce) {
    // For each record in the table, counts how many times each byte offset is claimed.
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        SCOPED_TRACE(int(record.identifier));
        std::vector<int> uses(record.length, 0);
        // Byte 0 is the identifier and is claimed before any field.
        uses[0] = 1;
        for (const ConfigField& field : record.fields) {
            // Checked before counting, so a field running past the end fails here instead of
            // indexing past uses.
            ASSERT_LE(field.offset + field.width, record.length) << field.objectName;
            for (int k = 0; k < field.width; ++k) {
                ++uses[field.offset + static_cast<std::size_t>(k)];
            }
        }
        for (const ConstantByte& constant : record.constants) {
            ASSERT_LT(constant.offset, record.length);
            ++uses[constant.offset];
        }
        // A count of 0 marks a byte nothing covers and a count of 2 marks an overlap; either one
        // fails this comparison.
        EXPECT_EQ(uses, std::vector<int>(record.length, 1));
    }
}

// Valid texts for every field of a record, one of them replaced.
ConfigValues WithText(const ConfigRecordDescriptor& record, std::size_t index, const char* text) {
    // Every field starts at "1", which the range cases below accept for each numeric field they
    // touch, so a reported failure comes from the replaced field.
    ConfigValues values(record.fields.size(), T("1"));
    // at() throws on an index past the fields instead of writing beyond them.
    values.at(index).text = text;
    return values;
}

struct RangeCase {
    std::uint8_t identifier;
    std::size_t field;
    const char* text;
    Outcome outcome;
};

// Each text is first converted at its field's width, 64 or 32 bits, and only then range-checked. A
// text that does not fit the width is NotAnInteger; one that fits but lies outside the field's
// range is OutOfRange. For the speeding time, 2147483647 fits 32 bits but exceeds 65535, so it is
// OutOfRange, while 2147483648 does not fit and is NotAnInteger.
TEST(ValidateConfigPage, RangesAndConversionWidths) {
    const RangeCase cases[] = {
        // Position intervals: 64-bit conversion, 1 to 4294967295 except the distance.
        {2, 0, "0", Outcome::OutOfRange},
        {2, 0, "1", Outcome::Valid},
        {2, 0, "4294967295", Outcome::Valid},
        {2, 0, "4294967296", Outcome::OutOfRange},
        {2, 1, "0", Outcome::OutOfRange},
        {2, 2, "0", Outcome::OutOfRange},
        {2, 3, "0", Outcome::Valid},
        {2, 3, "-1", Outcome::OutOfRange},
        {2, 4, "0", Outcome::OutOfRange},
        {2, 4, "-9223372036854775808", Outcome::OutOfRange},
        {2, 4, "9223372036854775807", Outcome::OutOfRange},
        {2, 4, "9223372036854775808", Outcome::NotAnInteger},
        {5, 0, "0", Outcome::Valid},
        {5, 0, "4294967296", Outcome::OutOfRange},
        // Speeding: 32-bit conversion.
        {6, 1, "0", Outcome::Valid},
        {6, 1, "65535", Outcome::Valid},
        {6, 1, "65536", Outcome::OutOfRange},
        {6, 2, "0", Outcome::OutOfRange},
        {6, 2, "255", Outcome::Valid},
        {6, 2, "256", Outcome::OutOfRange},
        {6, 1, "2147483647", Outcome::OutOfRange},
        {6, 1, "2147483648", Outcome::NotAnInteger},
        {6, 1, "-2147483648", Outcome::OutOfRange},
        {6, 1, "-2147483649", Outcome::NotAnInteger},
        {6, 1, "4294967295", Outcome::NotAnInteger},
        // Acceleration thresholds.
        {11, 2, "0", Outcome::OutOfRange},
        {11, 2, "255", Outcome::Valid},
        {11, 3, "256", Outcome::OutOfRange},
        // Blocking: the two-byte speed limit still stops at 255.
        {12, 2, "255", Outcome::Valid},
        {12, 2, "256", Outcome::OutOfRange},
        {12, 3, "0", Outcome::Valid},
        {12, 9, "256", Outcome::OutOfRange},
        // Curve angle.
        {13, 1, "360", Outcome::Valid},
        {13, 1, "361", Outcome::OutOfRange},
        {13, 1, "-1", Outcome::OutOfRange},
    };
    for (const RangeCase& c : cases) {
        const ConfigRecordDescriptor& record = Record(c.identifier);
        const ConfigValidation result =
            ValidateConfigPage(record, WithText(record, c.field, c.text));
        // The identifier goes through int so it prints as a number.
        EXPECT_EQ(result.outcome, c.outcome)
            << int(c.identifier) << " field " << c.field << " '" << c.text << "'";
        // The failing field's index is checked only for failures; a Valid result's index is left
        // unchecked here.
        if (c.outcome != Outcome::Valid) {
            EXPECT_EQ(result.field, c.field) << c.text;
        }
    }
}

// Only an optional sign followed by ASCII digits converts. Surrounding whitespace, tabs, base
// prefixes, exponents, decimal points, separators, bare or doubled signs and non-ASCII bytes are
// all refused, and the message quotes the text exactly as typed.
TEST(ValidateConfigPage, TextsThatAreNotIntegers) {
    const char* texts[] = {"",  " 1", "1 ",  "0x10", "$10", "1e3",      "1.0",
                           "+", "-",  "+-1", "12a",  "1,5", "\xD9\xA1", "\t7"};
    const ConfigRecordDescriptor& curve = Record(13);
    for (const char* text : texts) {
        // Field 1 of the curve record is its angle, the only numeric field there.
        const ConfigValidation result = ValidateConfigPage(curve, WithText(curve, 1, text));
        EXPECT_EQ(result.outcome, Outcome::NotAnInteger) << "'" << text << "'";
        EXPECT_EQ(result.field, 1u);
        EXPECT_EQ(result.message, std::string("'") + text + "' is not a valid integer value.");
    }
    // An empty text yields empty quotes in the message.
    EXPECT_EQ(NotAnIntegerMessage(""), "'' is not a valid integer value.");
}

struct OrderCase {
    const char* what;
    std::uint8_t identifier;
    ConfigValues values;
    Outcome outcome;
    std::size_t field;
};

// Fields are checked in index order and the first failure is reported, whether it is syntax or
// range, so a range error at field 1 hides a bad text at field 2. Numeric fields are checked
// whatever the boxes say, a missing value counts as empty text, and a page with no numeric fields
// is Valid with field 0.
TEST(ValidateConfigPage, OnlyTheFirstFailingFieldIsReported) {
    const OrderCase cases[] = {
        {"two fields out of range",
         2,
         {T("1"), T("0"), T("1"), T("1"), T("0")},
         Outcome::OutOfRange,
         1},
        {"out of range before a text",
         2,
         {T("1"), T("0"), T("x"), T("1"), T("1")},
         Outcome::OutOfRange,
         1},
        {"a text before out of range",
         2,
         {T("x"), T("0"), T("1"), T("1"), T("1")},
         Outcome::NotAnInteger,
         0},
        {"speed checked after time", 6, {On(), T("65536"), T("0")}, Outcome::OutOfRange, 1},
        {"phases checked whatever the type",
         12,
         {On(), Off(), T("100"), T(""), T(""), T(""), T(""), T(""), T(""), T("")},
         Outcome::NotAnInteger,
         3},
        {"thresholds checked with both boxes clear",
         11,
         {Off(), Off(), T("0"), T("0")},
         Outcome::OutOfRange,
         2},
        {"a missing value is an empty text", 13, {On()}, Outcome::NotAnInteger, 1},
        {"no numbers on the sleep page", 7, {Off()}, Outcome::Valid, 0},
        {"nor on the APN page", 4, {T(""), T(""), T("")}, Outcome::Valid, 0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigValidation result = ValidateConfigPage(Record(c.identifier), c.values);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.field, c.field);
    }
}

// Returns a value only for signed decimal that fits the signed range of the given width:
// 2147483648 is refused at 32 bits, and INT64_MIN and INT64_MAX are the 64-bit extremes. The
// 16-bit case shows that a width other than 32 or 64 gives nothing, even for 12.
TEST(ParseStrictInteger, SignedDecimalWithinTheWidth) {
    struct Case {
        const char* text;
        int bits;
        // nullopt stands for a refused text.
        std::optional<std::int64_t> value;
    };
    const Case cases[] = {
        {"0", 32, 0},
        {"-0", 32, 0},
        {"+5", 32, 5},
        {"007", 32, 7},
        {"2147483647", 32, 2147483647},
        {"-2147483648", 32, -2147483648LL},
        {"2147483648", 32, std::nullopt},
        {"9223372036854775807", 64, INT64_MAX},
        {"-9223372036854775808", 64, INT64_MIN},
        {"-9223372036854775809", 64, std::nullopt},
        {"99999999999999999999999", 64, std::nullopt},
        {"12", 16, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStrictInteger(c.text, c.bits), c.value) << c.text << " in " << c.bits;
    }
}

}  // namespace
}  // namespace travo::test
