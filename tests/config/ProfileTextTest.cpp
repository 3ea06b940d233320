// The profile file's text in standard C++, as the page's session uses it: what is written reads
// back the same, and what is refused says why in Portuguese, the reader's own errors included.
// (Byte for byte agreement with the configurator's former Qt reader and writer is shown in the
// session tests, which have Qt.)
#include <gtest/gtest.h>

#include "config/ProfileFormat.h"

namespace travo {
namespace {

// The field values come from decoding the raw bytes, and the first byte becomes the record id, so
// a built record's values and bytes always agree.
ProfileRecord RecordOf(std::vector<std::uint8_t> bytes) {
    const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
    EXPECT_TRUE(decoded.has_value());
    return {bytes[0], decoded->values, bytes};
}

// Two records: a 4-byte record 0x0D and a zero-filled 94-byte APN record whose Latin-1 text starts
// at byte 1. A tracker identity and a read time are added so that every part of the profile text
// is written.
ProfileContent Sample() {
    std::vector<std::uint8_t> apn(94, 0);
    apn[0] = kApnRecord;
    const std::string text = "a\xe7\xe3o.apn";  // Latin-1, as the pages hold it
    std::copy(text.begin(), text.end(), apn.begin() + 1);
    ProfileContent profile;
    profile.records = {RecordOf({0x0D, 0x01, 0x00, 0x5A}), RecordOf(apn)};
    profile.tracker = TrackerIdentity{0x3D, 0x12, 1234567};
    profile.readAt = "2026-12-13T04:30:00Z";
    return profile;
}

// The written text carries the APN converted to UTF-8 and each record's bytes as upper-case hex
// pairs separated by spaces. Read back, the text returns to Latin-1. Writing the loaded profile
// again gives the very same text.
TEST(ProfileText, WhatIsWrittenReadsBackTheSame) {
    const std::string json = ProfileContentToJson(Sample());
    EXPECT_NE(json.find("\"CfgAPN\": \"a\xc3\xa7\xc3\xa3o.apn\""), std::string::npos);  // UTF-8
    EXPECT_NE(json.find("\"hex\": \"0D 01 00 5A\""), std::string::npos);
    const ProfileContentLoad load = ProfileContentFromJson(json);
    ASSERT_TRUE(load.profile.has_value()) << load.error;
    ASSERT_EQ(load.profile->records.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(load.profile->records[k].values, Sample().records[k].values);
        EXPECT_EQ(load.profile->records[k].bytes, Sample().records[k].bytes);
    }
    EXPECT_EQ(load.profile->records[1].values[0].text, "a\xe7\xe3o.apn");
    ASSERT_TRUE(load.profile->tracker.has_value());
    EXPECT_EQ(load.profile->tracker->serial, 1234567u);
    EXPECT_EQ(load.profile->readAt, "2026-12-13T04:30:00Z");
    EXPECT_EQ(ProfileContentToJson(*load.profile), json);
}

TEST(ProfileText, RefusalsSayWhyInPortuguese) {
    const std::string good = ProfileContentToJson(Sample());
    // Changes only the first occurrence of `from` in the good text. If `from` is absent, the case
    // is marked failed and the text is returned unchanged.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string json = good;
        const std::size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? json : json.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string json;
        const char* error;
        json::ParseError syntax;
    };
    // Each case gives the exact message and the reader's own syntax error. Refusals found after
    // the text parsed, such as a repeated key, another version, a character beyond Latin-1 or an
    // unknown id, keep syntaxError at NoError. A surrogate pair written as two escapes is joined
    // into one character and named in UTF-8, just as the raw bytes are.
    const Case cases[] = {
        {"empty", "", "O arquivo não é um perfil válido (linha 1: valor inválido).",
         json::ParseError::IllegalValue},
        {"cut short", good.substr(0, good.find("\"records\"")),
         "O arquivo não é um perfil válido (linha 4: objeto não terminado).",
         json::ParseError::UnterminatedObject},
        {"something after the end", good + "x",
         "O arquivo não é um perfil válido (linha 34: restos no fim do documento).",
         json::ParseError::GarbageAtEnd},
        {"a key twice", replaced("\"version\": 1\n", "\"version\": 1, \"version\": 2\n"),
         "O perfil tem a chave \"version\" mais de uma vez (linha 32).", json::ParseError::NoError},
        {"another version", replaced("\"version\": 1\n", "\"version\": 2\n"),
         "Perfil de versão 2; este Configurador lê a versão 1.", json::ParseError::NoError},
        // The whole character is named, also one beyond the first 65 536.
        {"beyond Latin-1", replaced("a\xc3\xa7\xc3\xa3o.apn", "a\xf0\x9f\x98\x80"),
         "CONFIGURAÇÃO DO SIMCARD APN, campo CfgAPN: caractere fora do conjunto Latin-1: "
         "\"\xf0\x9f\x98\x80\".",
         json::ParseError::NoError},
        {"beyond Latin-1, escaped", replaced("a\xc3\xa7\xc3\xa3o.apn", "a\\ud83d\\ude00"),
         "CONFIGURAÇÃO DO SIMCARD APN, campo CfgAPN: caractere fora do conjunto Latin-1: "
         "\"\xf0\x9f\x98\x80\".",
         json::ParseError::NoError},
        {"an unknown record", replaced("\"id\": 13", "\"id\": 4.5"),
         "Registro desconhecido no perfil: id 4.5.", json::ParseError::NoError},
    };
    // Every case must leave no profile at all. A partly read profile is never returned with an
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileContentLoad load = ProfileContentFromJson(c.json);
        EXPECT_FALSE(load.profile.has_value());
        EXPECT_EQ(load.error, c.error);
        EXPECT_EQ(load.syntaxError, c.syntax);
    }
}

}  // namespace
}  // namespace travo
