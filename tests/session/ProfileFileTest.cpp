// Profile files: what is written, what is read back, and every kind of file that is refused
// with a message naming the line, the record or the field.
#include "session/ProfileFile.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include "session/JsonKeys.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace travo {
namespace {

ProfileRecord RecordOf(const std::vector<std::uint8_t>& bytes) {
    const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
    EXPECT_TRUE(decoded.has_value());
    return {bytes[0], decoded->values, bytes};
}

std::vector<std::uint8_t> ApnBytes(const std::string& apn, const std::string& user,
                                   const std::string& password) {
    std::vector<std::uint8_t> record(94, 0);
    record[0] = 4;
    std::copy(apn.begin(), apn.end(), record.begin() + 1);
    std::copy(user.begin(), user.end(), record.begin() + 32);
    std::copy(password.begin(), password.end(), record.begin() + 63);
    return record;
}

// Record 2 (five intervals), record 13 (curve detection on, 90 degrees), the APN texts.
ProfileDocument Sample() {
    ProfileDocument profile;
    // Record 2 holds five big-endian four-byte numbers: 0,0,0,60 is 60, 0,0,0,120 is 120, 0,0,1,44
    // is 256 + 44 = 300, 0,0,3,232 is 1000 and 0,0,2,88 is 600. In record 13 the last two bytes
    // 0x00 0x5A make 90. The password carries byte 0xE9, outside ASCII.
    profile.records = {
        RecordOf({0x02, 0, 0, 0, 60, 0, 0, 0, 120, 0, 0, 1, 44, 0, 0, 3, 232, 0, 0, 2, 88}),
        RecordOf({0x0D, 0x01, 0x00, 0x5A}),
        RecordOf(ApnBytes("zap.vivo.com.br", "vivo", "s\xe9nha")),
    };
    // Model 0x3D is 61 and version 0x12 is 18; the model number is what the modelName checked
    // below is looked up from.
    profile.tracker = TrackerIdentity{0x3D, 0x12, 1234567};
    profile.readAt = QStringLiteral("2026-12-13T04:30:00Z");
    return profile;
}

TEST(ProfileFile, RoundTrip) {
    // Writes the sample, checks a few fragments of the text, then reads it back and compares every
    // record.
    const QByteArray json = ProfileToJson(Sample());
    // Readable: the field keys are the controls' names, the values as a technician reads them.
    EXPECT_TRUE(json.contains("\"format\": \"travo-configurador-perfil\""));
    // The first interval of record 2, 60, appears as a plain JSON number.
    EXPECT_TRUE(json.contains("\"CfgTimerMsgTrackingIgnOn\": 60"));
    // Record 13's enable byte 0x01 is written as a JSON boolean.
    EXPECT_TRUE(json.contains("\"CfgDetectarCurvaHab\": true"));
    // The Latin-1 byte 0xE9 of the password is written as its two UTF-8 bytes C3 A9.
    EXPECT_TRUE(json.contains("\"CfgPassword\": \"s\xc3\xa9nha\""));
    // The hex copy of a record is upper case, with one space between bytes.
    EXPECT_TRUE(json.contains("\"hex\": \"0D 01 00 5A\""));
    EXPECT_TRUE(json.contains("\"modelName\": \"TRAVO-MICRO\""));

    const ProfileLoad load = ProfileFromJson(json);
    ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
    ASSERT_EQ(load.profile->records.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Values and bytes are checked separately, since the file carries each on its own, in the
        // "fields" object and in the "hex" text.
        EXPECT_EQ(load.profile->records[k].bytes, Sample().records[k].bytes);
        EXPECT_EQ(load.profile->records[k].values, Sample().records[k].values);
    }
    // The serial 1234567 is written as a JSON number and must come back exact.
    EXPECT_EQ(load.profile->tracker->serial, 1234567u);
    EXPECT_EQ(load.profile->readAt, "2026-12-13T04:30:00Z");
}

TEST(ProfileFile, FilesRoundTripAndOnlyRegularFilesAreOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("frota.json"));
    QString error;
    ASSERT_TRUE(SaveProfile(path, Sample(), &error)) << error.toStdString();
    EXPECT_TRUE(LoadProfile(path).profile.has_value());
    // A directory path is refused both for loading and for saving; only the regular file written
    // above opens.
    EXPECT_FALSE(LoadProfile(dir.path()).profile.has_value());
    EXPECT_FALSE(SaveProfile(dir.path(), Sample(), &error));
}

// A save that cannot be completed leaves the profile that was there byte for byte and nothing
// beside it; the message names the file and the cause.
TEST(ProfileFile, AFailedSaveKeepsTheProfileItWasToReplace) {
    // One failure to force: the target name inside the temporary folder, an optional size limit on
    // written files, and the cause expected inside the message's parentheses.
    struct Case {
        const char* name;
        const char* file;
        std::uint64_t sizeLimit;  // 0: none
        const char* cause;
    };
    // The first case caps file size at 512 bytes, so the write of a whole profile cannot complete.
    // The others aim at the folder, at the FIFO and at a path under a folder that does not exist,
    // all created fresh for each case below.
    const Case cases[] = {
        {"the disk takes only part of it", "frota.json", 512, "arquivo grande demais para o disco"},
        {"a folder", "pasta.json", 0, "é uma pasta"},
        {"a FIFO", "fifo.json", 0, "não é um arquivo comum"},
        {"a missing folder", "falta/frota.json", 0, "a pasta não existe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ProfileDocument old = Sample();
        // A different readAt makes the old file's bytes differ from what Sample() writes, so an
        // overwrite would show in the byte comparison.
        old.readAt = QStringLiteral("2020-01-01T00:00:00Z");
        ASSERT_TRUE(SaveProfile(QString::fromStdString(dir.File("frota.json")), old, nullptr));
        // The folder and the FIFO are made before the snapshot below, so they are part of the
        // listing that must not change.
        std::filesystem::create_directory(dir.File("pasta.json"));
        ASSERT_EQ(::mkfifo(dir.File("fifo.json").c_str(), 0600), 0);
        // The old bytes and the folder listing are taken before the failing save. A partly written
        // profile, or a leftover file beside it, then fails the case.
        const std::vector<std::uint8_t> oldBytes = test::ReadBytes(dir.File("frota.json"));
        const std::vector<std::string> before = dir.Names();

        const QString path = QString::fromStdString(dir.File(c.file));
        QString error;
        {
            // The limit lives only inside this block: it holds during SaveProfile and is gone
            // before the file is read back for comparison.
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
                // If the limit cannot be set, the case would test nothing, so it stops here.
                ASSERT_TRUE(limit->ok());
            }
            EXPECT_FALSE(SaveProfile(path, Sample(), &error));
        }
        // The whole message is compared, so the path, the quoting, the cause and the final period
        // must all match.
        EXPECT_EQ(error, QStringLiteral("Erro ao tentar gravar o perfil \"%1\" (%2).")
                             .arg(path, QString::fromUtf8(c.cause)));
        EXPECT_EQ(test::ReadBytes(dir.File("frota.json")), oldBytes);
        EXPECT_EQ(dir.Names(), before);
    }
}

TEST(ProfileFile, RefusedFilesSayWhy) {
    const QByteArray good = ProfileToJson(Sample());
    // Copies the good text and replaces every occurrence of `from`. The EXPECT makes sure the
    // fragment is there; otherwise the case would read the unchanged, valid file.
    auto replaced = [&](const char* from, const char* to) {
        QByteArray json = good;
        EXPECT_TRUE(json.contains(from)) << from;
        return json.replace(from, to);
    };
    struct Case {
        const char* name;
        QByteArray json;
        const char* error;
    };
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2), "O arquivo não é um perfil válido (linha "},
        {"not JSON", "frota;60;120\n", "O arquivo não é um perfil válido (linha 1"},
        {"another format", replaced("travo-configurador-perfil", "outro"),
         "O arquivo não é um perfil do Configurador"},
        {"another version", replaced("\"version\": 1", "\"version\": 2"),
         "Perfil de versão 2; este Configurador lê a versão 1."},
        {"out of range",
         replaced("\"CfgDetectarCurvaValor\": 90", "\"CfgDetectarCurvaValor\": 900"),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA, campo \"Ângulo\": valor fora da faixa"},
        {"not an integer",
         replaced("\"CfgDetectarCurvaValor\": 90", "\"CfgDetectarCurvaValor\": 90.5"),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA, campo CfgDetectarCurvaValor: o valor deve ser um "
         "número inteiro."},
        {"a number as text",
         replaced("\"CfgDetectarCurvaValor\": 90", "\"CfgDetectarCurvaValor\": \"90\""),
         "o valor deve ser um número inteiro."},
        {"comma in the APN", replaced("zap.vivo.com.br", "zap,vivo"),
         "CONFIGURAÇÃO DO SIMCARD APN: Campo APN com caractere não aceito: \",\""},
        {"hash in the user name", replaced("\"vivo\"", "\"vi#vo\""),
         "Campo Usuário com caractere não aceito: \"#\""},
        {"unknown record", replaced("\"id\": 13", "\"id\": 99"),
         "Registro desconhecido no perfil: id 99."},
        {"a field missing", replaced("\"CfgDetectarCurvaHab\": true,", ""),
         "falta o campo CfgDetectarCurvaHab"},
        {"an unknown field",
         replaced("\"CfgDetectarCurvaValor\": 90",
                  "\"CfgDetectarCurvaValor\": 90, \"CfgDetectarCurvaX\": 1"),
         "campo desconhecido CfgDetectarCurvaX"},
        {"hex and fields disagree", replaced("0D 01 00 5A", "0D 01 00 5B"),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA: os bytes do registro não correspondem aos valores dos "
         "campos."},
        {"hex not hex", replaced("0D 01 00 5A", "0D 01 00 ZZ"), "não é hexadecimal"},
        {"hex not a text", replaced("\"0D 01 00 5A\"", "13"), "não é hexadecimal"},
        {"hex missing", replaced("\"hex\": \"0D 01 00 5A\",", ""),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA: falta o campo \"hex\"."},
        {"id missing", replaced("\"id\": 13", "\"ident\": 13"),
         "Um registro do perfil não tem o campo \"id\"."},
        {"id as text", replaced("\"id\": 13", "\"id\": \"13\""),
         "Um registro do perfil tem \"id\" não numérico: \"13\"."},
        {"id as true", replaced("\"id\": 13", "\"id\": true"),
         "Um registro do perfil tem \"id\" não numérico: true."},
        {"a record that is a number", replaced("\"records\": [", "\"records\": [ 13,"),
         "Um item da lista \"records\" não é um registro."},
        // The reader would keep the last of two equal keys without a word.
        {"a field twice",
         replaced("\"CfgDetectarCurvaValor\": 90",
                  "\"CfgDetectarCurvaValor\": 90, \"CfgDetectarCurvaValor\": 45"),
         "O perfil tem a chave \"CfgDetectarCurvaValor\" mais de uma vez (linha "},
        {"records twice", replaced("\"records\": [", "\"records\": [], \"records\": ["),
         "O perfil tem a chave \"records\" mais de uma vez"},
        {"a field twice, once escaped",
         replaced("\"CfgDetectarCurvaValor\": 90",
                  "\"CfgDetectarCurvaValor\": 90, \"CfgDetectarCurvaVal\\u006fr\": 90"),
         "O perfil tem a chave \"CfgDetectarCurvaValor\" mais de uma vez"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileLoad load = ProfileFromJson(c.json);
        EXPECT_FALSE(load.profile.has_value());
        // The expected text only has to occur somewhere in the error. That is why some cases give
        // the start of a message and others only its tail. The full error is printed on failure.
        EXPECT_TRUE(load.error.contains(QString::fromUtf8(c.error))) << load.error.toStdString();
    }
}

// Keys are told apart per object, and only keys count: a value or an array item equal to a key
// is no repeat.
TEST(ProfileFile, RepeatedKeysAreFoundPerObject) {
    // Each case gives the JSON, the repeated key expected (nullopt for none) and the byte offset
    // of that key's opening quote.
    struct Case {
        const char* json;
        std::optional<QString> key;
        qsizetype offset;
    };
    const Case cases[] = {
        {R"({"a": 1, "b": 2})", std::nullopt, 0},
        {R"({"a": 1, "a": 2})", QStringLiteral("a"), 9},
        {R"({"a": "a", "b": ["a", "b"], "c": {"a": 1}})", std::nullopt, 0},
        {R"([{"a": 1}, {"a": 2}])", std::nullopt, 0},
        {R"({"r": [{"id": 1, "x": {"id": 2}, "id": 3}]})", QStringLiteral("id"), 33},
        {R"({"a\"b": 1, "a\u0022b": 2})", QStringLiteral("a\"b"), 12},
        {R"({"s\u00e9": 1, "sé": 2})", QStringLiteral("s\u00e9"), 15},
        {R"({"{": "}", "[": ",", "{": 0})", QStringLiteral("{"), 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Only valid JSON is searched, so every case is first checked to parse.
        ASSERT_FALSE(QJsonDocument::fromJson(c.json).isNull());
        const auto found = FindRepeatedJsonKey(c.json);
        ASSERT_EQ(found.has_value(), c.key.has_value());
        if (found) {
            EXPECT_EQ(found->key, *c.key);
            EXPECT_EQ(found->offset, c.offset);
        }
    }
}

TEST(ProfileFile, AParseErrorNamesItsLine) {
    const QByteArray json =
        "{\n  \"format\": \"travo-configurador-perfil\",\n  \"version\": 1,\n"
        "  \"records\": [ }\n}\n";
    const ProfileLoad load = ProfileFromJson(json);
    EXPECT_TRUE(load.error.startsWith(QStringLiteral("O arquivo não é um perfil válido (linha 4")))
        << load.error.toStdString();
}

TEST(ProfileRules, CompareNamesEachDifferingField) {
    const ConfigRecordDescriptor& curve = *FindConfigRecord(13);
    // Values are given in the record's field order: first the checkbox as on or off with empty
    // text, then the angle as text.
    const ConfigValues profile = {{"", true}, {"090"}};
    const ConfigValues tracker = {{"", false}, {"90"}};
    const auto differences = CompareRecord(curve, profile, tracker);
    ASSERT_EQ(differences.size(), 1u);  // 090 and 90 are the same number
    // The caption joins the record title and the field's caption with " / ". The values are worded
    // as the control shows them, "Habilitado" and "Desabilitado", not as true and false.
    EXPECT_EQ(differences[0].caption, "CONFIGURAÇÃO DETECÇÃO DE CURVA / Configuração");
    EXPECT_EQ(differences[0].profileValue, "Habilitado");
    EXPECT_EQ(differences[0].trackerValue, "Desabilitado");
    // A record compared with itself has no differences.
    EXPECT_TRUE(CompareRecord(curve, profile, profile).empty());
}

}  // namespace
}  // namespace travo
