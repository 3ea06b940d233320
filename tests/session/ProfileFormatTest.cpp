// The shared profile format (standard C++, for the configurator and the page) held to the reader
// and writer the configurator had on QJsonDocument: the same bytes for every kind of document,
// and for every text, good or broken, the same verdict and the same message.
#include "config/ProfileFormat.h"

#include <gtest/gtest.h>

#include <QJsonParseError>
#include <string>

#include "QtProfileReference.h"
#include "session/FrameworkTranslations.h"
#include "session/ProfileFile.h"

namespace travo {
namespace {

// Built as a read would build it: the identifier from the first byte, the values from the decoder,
// and the bytes as given. When decoding fails the values are left empty, so a malformed record can
// still go into a document, and its identifier is printed with the failure.
ProfileRecord RecordOf(std::vector<std::uint8_t> bytes) {
    const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
    EXPECT_TRUE(decoded.has_value()) << int(bytes[0]);
    return {bytes[0], decoded ? decoded->values : ConfigValues{}, bytes};
}

// Each record of the table with its bytes counting up from `seed` (the constant bytes in
// place), so every field holds something other than zero.
std::vector<ProfileRecord> EveryRecord(std::uint8_t seed) {
    // Builds one record per table entry at its full length. Byte k is seed + k wrapped to eight
    // bits: seed 0 gives 1, 2, 3 ..., and seed 0xC0 gives 0xC1, 0xC2 .... Then each constant byte
    // of the table is put back at its offset.
    std::vector<ProfileRecord> records;
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        std::vector<std::uint8_t> bytes(record.length, 0);
        bytes[0] = record.identifier;
        for (std::size_t k = 1; k < bytes.size(); ++k) {
            bytes[k] = static_cast<std::uint8_t>(seed + k);
        }
        for (const ConstantByte& constant : record.constants) {
            bytes[constant.offset] = constant.value;
        }
        // The APN record is cleared after its identifier, so its three texts are zero padding
        // only.
        if (record.identifier == kApnRecord) {
            std::fill(bytes.begin() + 1, bytes.end(), 0);
        }
        records.push_back(RecordOf(bytes));
    }
    return records;
}

// Same 94-byte layout as in the ProfileFile test: identifier, then APN at byte 1, user at 32 and
// password at 63, zero padded.
std::vector<std::uint8_t> ApnBytes(const std::string& apn, const std::string& user,
                                   const std::string& password) {
    std::vector<std::uint8_t> record(94, 0);
    record[0] = kApnRecord;
    std::copy(apn.begin(), apn.end(), record.begin() + 1);
    std::copy(user.begin(), user.end(), record.begin() + 32);
    std::copy(password.begin(), password.end(), record.begin() + 63);
    return record;
}

struct Document {
    const char* name;
    ProfileDocument profile;
};

// The documents cover the writer's branches: with and without tracker, with and without readAt,
// empty and full record lists, and records the writer must skip or write with fewer fields.
std::vector<Document> Documents() {
    std::vector<Document> documents;
    ProfileDocument full;
    full.records = EveryRecord(0);
    full.tracker = TrackerIdentity{0x3D, 0x12, 1234567};
    full.readAt = QStringLiteral("2026-12-13T04:30:00Z");
    documents.push_back({"every record, every field kind", full});

    ProfileDocument high = full;
    high.records = EveryRecord(0xC0);
    // All-ones tracker values: model and version 0xFF, and serial 0xFFFFFFFF, the largest 32-bit
    // value, which a double still holds exactly.
    high.tracker = TrackerIdentity{0xFF, 0xFF, 0xFFFFFFFFu};
    documents.push_back({"high values, an unknown model and version", high});

    ProfileDocument latin1;
    // Text bytes above 0x7F, which reach the JSON as Latin-1 characters encoded in UTF-8.
    latin1.records = {
        RecordOf(ApnBytes("a\xe7\xe3o.\xe9\xe0\xfc\xff\xa0\xbf", "Jos\xe9", "se\xf1h\xe1"))};
    latin1.tracker = TrackerIdentity{0x3D, 0x13, 0};
    documents.push_back({"Latin-1 texts with accents", latin1});

    ProfileDocument control;
    // Control bytes that JSON must escape, quotes, backslash and slash, and bytes 0x7F to 0x9F.
    // readAt adds a tab, quotes, a character beyond Latin-1 and one that needs a UTF-16 surrogate
    // pair.
    control.records = {
        RecordOf(ApnBytes("\x01\x08\x09\x0a\x0c\x0d\x1f", "\"quoted\"\\/", "\x7f\x80\x9f<>&'"))};
    control.readAt = QStringLiteral("agora \t \"já\" \u00e9 \u20ac \U0001F600");
    documents.push_back({"control characters, quotes, backslashes, beyond Latin-1", control});

    ProfileDocument bare;
    bare.records = {RecordOf({0x0D, 0x01, 0x00, 0x5A})};
    // With no tracker and an empty readAt, the writer leaves both keys out.
    documents.push_back({"no tracker, no time", bare});

    ProfileDocument empty;
    empty.tracker = TrackerIdentity{0x3D, 0x12, 7};
    // An empty record list is still written, as an empty "records" array.
    documents.push_back({"no records", empty});

    ProfileDocument odd;
    // Record 13 with no values and only two bytes gets an empty "fields" object, since fields are
    // paired with values. Id 99 has no table entry and is dropped from the output. The third is
    // record 13 with detection off and angle 0.
    odd.records = {{13, {}, {0x0D, 0x01}}, {99, {}, {0x63}}, RecordOf({0x0D, 0x00, 0x00, 0x00})};
    documents.push_back({"a record without values, an unknown record", odd});
    return documents;
}

TEST(ProfileFormat, WritesByteForByteWhatTheQtWriterWrote) {
    for (const Document& document : Documents()) {
        SCOPED_TRACE(document.name);
        const QByteArray expected = reference::OldProfileToJson(document.profile);
        // Both writers are held to the reference text: ProfileToJson on the Qt types, and
        // ProfileContentToJson on standard types, whose readAt is handed over as UTF-8 by
        // toStdString.
        EXPECT_EQ(ProfileToJson(document.profile).toStdString(), expected.toStdString());
        const ProfileContent content{document.profile.records, document.profile.tracker,
                                     document.profile.readAt.toStdString()};
        EXPECT_EQ(ProfileContentToJson(content), expected.toStdString());
    }
}

// Both readers on one text: the same verdict, the same message, the same profile.
void ExpectSameReading(const QByteArray& json) {
    // The reference reader's result is the expectation for every field compared below.
    const ProfileLoad expected = reference::OldProfileFromJson(json);
    const ProfileLoad actual = ProfileFromJson(json);
    // The verdict is an ASSERT, so a mismatch stops before an absent profile would be
    // dereferenced.
    ASSERT_EQ(actual.profile.has_value(), expected.profile.has_value())
        << json.toStdString() << "\n"
        << expected.error.toStdString();
    // Messages are compared even when both readers accept, so both must leave the same error text
    // then too.
    EXPECT_EQ(actual.error.toStdString(), expected.error.toStdString()) << json.toStdString();
    // Records, tracker and readAt are compared only when the reference accepted.
    if (!expected.profile) {
        return;
    }
    ASSERT_EQ(actual.profile->records.size(), expected.profile->records.size());
    for (std::size_t k = 0; k < actual.profile->records.size(); ++k) {
        EXPECT_EQ(actual.profile->records[k].identifier, expected.profile->records[k].identifier);
        EXPECT_EQ(actual.profile->records[k].values, expected.profile->records[k].values);
        EXPECT_EQ(actual.profile->records[k].bytes, expected.profile->records[k].bytes);
    }
    ASSERT_EQ(actual.profile->tracker.has_value(), expected.profile->tracker.has_value());
    if (expected.profile->tracker) {
        EXPECT_EQ(actual.profile->tracker->model, expected.profile->tracker->model);
        EXPECT_EQ(actual.profile->tracker->version, expected.profile->tracker->version);
        EXPECT_EQ(actual.profile->tracker->serial, expected.profile->tracker->serial);
    }
    EXPECT_EQ(actual.profile->readAt, expected.profile->readAt);
}

// Takes the text by value, so each case edits its own copy. QByteArray::replace changes every
// occurrence, and the EXPECT catches a fragment that is not there.
QByteArray Replaced(QByteArray json, const char* from, const char* to) {
    EXPECT_TRUE(json.contains(from)) << from;
    return json.replace(from, to);
}

TEST(ProfileFormat, ReadsAndRefusesWhatTheQtReaderDid) {
    // A NUL byte inside the text. sizeof minus one keeps it and drops only the terminating NUL;
    // the explicit length is needed because a QByteArray built from a plain char pointer would
    // stop at the first NUL.
    static const char kNulInside[] =
        "{\"format\": \"travo-configurador-perfil\"\0, \"version\": 1}";
    ProfileDocument sample;
    sample.records = {RecordOf({0x0D, 0x01, 0x00, 0x5A}),
                      RecordOf(ApnBytes("zap.vivo.com.br", "vivo", "s\xe9nha"))};
    sample.tracker = TrackerIdentity{0x3D, 0x12, 1234567};
    sample.readAt = QStringLiteral("2026-12-13T04:30:00Z");
    // The good text comes from the reference writer, so the fragments replaced below are spaced
    // exactly as that writer spaces them.
    const QByteArray good = reference::OldProfileToJson(sample);
    // Each helper rewrites one value of the good text: record 13's id, its angle, the APN text
    // with its quotes, or the hex text with its quotes. The replacement can therefore be any JSON
    // value.
    const auto withId = [&](const char* id) {
        return Replaced(good, "\"id\": 13", (std::string("\"id\": ") + id).c_str());
    };
    const auto withAngle = [&](const char* angle) {
        return Replaced(good, "\"CfgDetectarCurvaValor\": 90",
                        (std::string("\"CfgDetectarCurvaValor\": ") + angle).c_str());
    };
    const auto withApn = [&](const char* apn) {
        return Replaced(good, "\"zap.vivo.com.br\"", apn);
    };
    const auto withHex = [&](const char* hex) { return Replaced(good, "\"0D 01 00 5A\"", hex); };
    // The cases start with empty and blank texts, a UTF-8 byte order mark and roots other than the
    // profile object. Next come extra text after the document, one value changed at a time, and
    // broken syntax. Version 1.0 and 1e0 equal 1, and 1234567 shows how the message prints a
    // number. Model 317 tests narrowing to eight bits. The ids spell 13 in other forms or repeat
    // 4. The angles straddle the 1e15 bound, two unknown keys test which one is named, and the two
    // nesting sizes one apart straddle a depth limit.
    const QByteArray cases[] = {
        good,
        "",
        "   ",
        "\xef\xbb\xbf" + good,
        "\xef\xbb\xbf",
        "[]",
        "[1, 2,]",
        "{}",
        "{\"format\": \"travo-configurador-perfil\"}",
        "\"travo-configurador-perfil\"",
        good + "x",
        good + "\n\n  \t\r\n",
        good + "{}",
        good.left(good.size() - 2),
        Replaced(good, "\"version\": 1", "\"version\": 1.0"),
        Replaced(good, "\"version\": 1", "\"version\": 1e0"),
        Replaced(good, "\"version\": 1", "\"version\": 1234567"),
        Replaced(good, "\"version\": 1", "\"version\": 0.5"),
        Replaced(good, "\"version\": 1", "\"version\": \"1\""),
        Replaced(good, "\"version\": 1", "\"versao\": 1"),
        Replaced(good, "\"format\": \"travo-configurador-perfil\"", "\"format\": 1"),
        Replaced(good, "\"records\": [", "\"records\": {\"a\": ["),
        Replaced(good, "\"records\": [", "\"registros\": ["),
        Replaced(good, "\"serial\": 1234567", "\"serial\": -1"),
        Replaced(good, "\"serial\": 1234567", "\"serial\": 5000000000.5"),
        Replaced(good, "\"serial\": 1234567", "\"serial\": 1e300"),
        Replaced(good, "\"serial\": 1234567", "\"serial\": \"x\""),
        Replaced(good, "\"model\": 61", "\"model\": 317"),
        Replaced(good, "\"model\": 61", "\"model\": 6.5"),
        Replaced(good, "\"readAt\": \"2026-12-13T04:30:00Z\"", "\"readAt\": 7"),
        Replaced(good, "\"readAt\": \"2026-12-13T04:30:00Z\"",
                 "\"readAt\": \"\\u00e9\\ud83d\\ude00\""),
        Replaced(good, "\"tracker\": {", "\"tracker\": 5, \"t\": {"),
        withId("4.5"),
        withId("1e300"),
        withId("1e-7"),
        withId("0.0001"),
        withId("123456789.5"),
        withId("13.0"),
        withId("1.3e1"),
        withId("130e-1"),
        withId("-0"),
        withId("-13"),
        withId("4"),
        withId("99999999999999999999"),
        withId("9223372036854775807"),
        withId("2147483648"),
        withId("\"13\""),
        withId("\"a\\u0001\\u001f\\\"\\\\/\\ud800\""),
        withId("true"),
        withId("false"),
        withId("null"),
        withId("[1.5, \"\\u00e9\", {}]"),
        withId("{\"b\": 1, \"a\": [], \"c\": 1e20}"),
        withId("1e400"),
        withId("1e-400"),
        withId("0e400"),
        withId("-"),
        withId("+1"),
        withId(".5"),
        withId("1."),
        withId("01"),
        withId("1e"),
        withId("1e+"),
        withId("0x10"),
        withId("NaN"),
        withId("nul"),
        withId("tru"),
        withId("fals"),
        withAngle("90.0"),
        withAngle("9e1"),
        withAngle("90.5"),
        withAngle("1e15"),
        withAngle("1e16"),
        withAngle("-1e15"),
        withAngle("900"),
        withAngle("\"90\""),
        withAngle("true"),
        Replaced(good, "\"CfgDetectarCurvaHab\": true", "\"CfgDetectarCurvaHab\": 1"),
        Replaced(good, "\"CfgDetectarCurvaHab\": true", "\"CfgDetectarCurvaHab\": null"),
        Replaced(good, "\"CfgDetectarCurvaHab\": true,", ""),
        Replaced(good, "\"CfgDetectarCurvaHab\": true",
                 "\"CfgDetectarCurvaHab\": true, \"Zeta\": 1, \"Alfa\": 2"),
        Replaced(good, "\"CfgDetectarCurvaHab\": true",
                 "\"CfgDetectarCurvaHab\": true, \"b\": 1, \"B\": 2"),
        Replaced(good, "\"fields\": {", "\"fields\": 3, \"f\": {"),
        withApn("\"zap.\\u00e9\""),
        withApn("\"zap.\xc3\xa9\""),
        withApn("\"zap.\\u0100\""),
        withApn("\"zap.\xc4\x80\""),
        withApn("\"zap.\xe2\x82\xac\""),
        withApn("\"zap,vivo\""),
        withApn("\"zap\\tvivo\""),
        withApn("\"zap\tvivo\""),
        withApn("\"\\q\""),
        withApn("\"\\u00\""),
        withApn("\"\\u00zz\""),
        withApn("\"\\"),
        withApn("\"\xc3\""),
        withApn("\"\xc0\x80\""),
        withApn("\"\xed\xa0\x80\""),
        withApn("\"\xf4\x90\x80\x80\""),
        withApn("\"\xff\""),
        withApn("\"\x80\""),
        withApn("\"zap.vivo.com.br.que.passa.de.trinta\""),
        withApn("\"\""),
        withApn("12"),
        withHex("\"0d 01 00 5a\""),
        withHex("\"0D01005A\""),
        withHex("\"0D 01 00 5A \""),
        withHex("\"0D\\t1 00 5A\""),
        withHex("\"0D+1 00 5A\""),
        withHex("\"0D -1 00 5A\""),
        withHex("\"0D 01 00 5\""),
        withHex("\"0D 01 00 5\\u00e9\""),
        withHex("\"0D 01 00 5B\""),
        withHex("\"0x 01 00 5A\""),
        withHex("\"\""),
        withHex("13"),
        withHex("null"),
        Replaced(good, "\"hex\": \"0D 01 00 5A\",", ""),
        Replaced(good, "\"records\": [", "\"records\": [ 13,"),
        Replaced(good, "\"records\": [", "\"records\": [ [],"),
        Replaced(good, "\"records\": [", "\"records\": [ {\"id\": 13, \"id\": 2},"),
        Replaced(good, "\"records\": [", "\"records\": [], \"records\": ["),
        Replaced(good, "\"records\": [", "\"records\": [ {\"a\\u0062\": 1, \"ab\": 2},"),
        Replaced(good, "\"records\": [",
                 "\"records\": [ {\"\\ud83d\\ude00\": 1, \"\xf0\x9f\x98\x80\": 2},"),
        Replaced(good, "\"title\"", "\"t\\u0069tle\""),
        Replaced(good, "\"title\"", "\"hex\""),
        Replaced(good, "\"title\"", "\"ti\\tle\""),
        Replaced(good, "\"id\": 4", "\"id\": 13"),
        Replaced(good, "\"format\"", "'format'"),
        Replaced(good, "\"format\":", "\"format\""),
        Replaced(good, "\"format\":", "\"format\" ="),
        Replaced(good, ",", ",,"),
        Replaced(good, "[", "[,"),
        Replaced(good, "}", "},"),
        Replaced(good, "}\n", "}}\n"),
        Replaced(good, "{", "{{"),
        QByteArray(2000, '[') + QByteArray(2000, ']'),
        "{\"a\":" + QByteArray(1023, '[') + QByteArray(1023, ']') + "}",
        "{\"a\":" + QByteArray(1024, '[') + QByteArray(1024, ']') + "}",
        QByteArray(kNulInside, sizeof kNulInside - 1),
    };
    // Translations or not, the window's texts of the reader come from the framework.
    for (const bool translated : {false, true}) {
        // The untranslated pass runs first, because nothing here removes the translations once
        // they are installed.
        if (translated) {
            InstallFrameworkTranslations();
        }
        for (const QByteArray& json : cases) {
            // Only the first 300 bytes go into the trace, which keeps the deep-nesting cases
            // readable.
            SCOPED_TRACE(json.left(300).toStdString());
            ExpectSameReading(json);
        }
    }
}

// Every cut of a good file, and every byte of it replaced by a character that means something
// to a JSON reader (or breaks UTF-8): the same verdict, message and line as before.
TEST(ProfileFormat, EveryCutAndEveryChangedByteReadsAsBefore) {
    // Three records from the table plus an APN record with a non-ASCII password keep the text
    // short, since every prefix and every byte change below is read by both readers.
    ProfileDocument sample;
    sample.records = EveryRecord(0);
    sample.records.erase(sample.records.begin() + 3, sample.records.end());
    sample.records.push_back(RecordOf(ApnBytes("zap.vivo.com.br", "vivo", "s\xe9nha")));
    sample.tracker = TrackerIdentity{0x3D, 0x12, 1234567};
    sample.readAt = QStringLiteral("2026-12-13T04:30:00Z");
    const QByteArray good = reference::OldProfileToJson(sample);
    // Every prefix, from the empty text up to all but the last byte, must get the same verdict and
    // message from both readers.
    for (qsizetype length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        ExpectSameReading(good.left(length));
        // Stops at the first fatal failure, so one broken verdict is not repeated for thousands of
        // texts.
        if (HasFatalFailure()) {
            return;
        }
    }
    // Structural characters, number characters, escape letters and the first letters of literals,
    // whitespace, NUL and a control byte, and single bytes that break UTF-8.
    const char replacements[] = {'{',  '}',  '[',  ']',    ',',    ':',    '"',    '\\',  '0', '7',
                                 '-',  '.',  'e',  'E',    '+',    'x',    'u',    'n',   't', ' ',
                                 '\n', '\t', '\0', '\x01', '\xc3', '\xa9', '\xf0', '\xff'};
    for (qsizetype at = 0; at < good.size(); ++at) {
        for (const char c : replacements) {
            // A replacement equal to the byte already there would only repeat the good text.
            if (good[at] == c) {
                continue;
            }
            QByteArray json = good;
            json[at] = c;
            SCOPED_TRACE(json.toStdString());
            ExpectSameReading(json);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// The page words the reader's errors itself, as the framework's Portuguese translations do.
TEST(ProfileFormat, TheReadersErrorTextsAreTheFrameworksInPortuguese) {
    // Kinds 1 to 14 are every QJsonParseError error after NoError. json::ParseError is cast from
    // the same integers, so the test relies on both enums numbering their errors alike.
    ASSERT_TRUE(InstallFrameworkTranslations());
    for (int kind = 1; kind <= 14; ++kind) {
        QJsonParseError error;
        error.error = static_cast<QJsonParseError::ParseError>(kind);
        EXPECT_EQ(json::ParseErrorText(static_cast<json::ParseError>(kind)),
                  error.errorString().toStdString())
            << kind;
    }
    const ProfileContentLoad load = ProfileContentFromJson(
        "{\n  \"format\": \"travo-configurador-perfil\",\n  \"version\": 1,\n  \"records\": [ "
        "}\n}\n");
    // ProfileContentFromJson reports the syntax error kind and its line as well as the worded
    // message. The message uses the Portuguese text for MissingObject.
    EXPECT_EQ(load.error,
              "O arquivo não é um perfil válido (linha 4: objeto ausente após uma vírgula).");
    EXPECT_EQ(load.syntaxError, json::ParseError::MissingObject);
    EXPECT_EQ(load.syntaxLine, 4);
}

}  // namespace
}  // namespace travo
