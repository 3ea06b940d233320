// travo-cli as a script runs it: the real program in its own process, against the real
// emulator program, the port found through the port-map directory of a runtime directory of
// the test's own.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "../firmware/ImageVectors.h"
#include "CliProcess.h"
#include "app/cli/CliOptions.h"
#include "app/cli/ConsoleOutput.h"
#include "app/cli/ConsoleWriter.h"
#include "config/ConfigCodec.h"
#include "diagnostics/InstallCheck.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/ImageLoader.h"
#include "firmware/UpdateProcess.h"
#include "jobs/StationRun.h"
#include "jobs/TrackerCommand.h"
#include "link/FrameCodec.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "session/ConfigBatch.h"
#include "session/ProfileFile.h"
#include "support/EmulatorProcess.h"
#include "support_qt/EventWait.h"

namespace travo {
namespace {

using test::EmulatorProcess;
using test::WaitFor;

struct CliRun {
    int exitCode = -1;  // -1: it did not end by itself
    QString out;
    QString err;
};

// The outcome column of a write table, record by record.
QStringList Outcomes(const QString& table) {
    QStringList outcomes;
    for (const QString& line : table.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        outcomes << line.section(QLatin1Char('\t'), 2);
    }
    return outcomes;
}

// The check's output: the table's rows (caption, value, limit, result) and the lines after it.
struct CheckOutput {
    std::vector<QStringList> rows;
    QStringList after;
};
CheckOutput ParseCheck(const QString& out) {
    CheckOutput parsed;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 4 && parsed.after.isEmpty()) {
            parsed.rows.push_back(fields);
        } else {
            parsed.after << line;
        }
    }
    return parsed;
}

// Every item of the check, in its order, with `result`.
void ExpectEveryItem(const CheckOutput& check, const char* result, const char* value = nullptr) {
    ASSERT_EQ(check.rows.size(), kCheckItemCount);
    for (std::size_t k = 0; k < kCheckItemCount; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(check.rows[k][0], QString::fromUtf8(CheckItemTable()[k].caption));
        EXPECT_EQ(check.rows[k][3], QString::fromUtf8(result));
        if (value != nullptr) {
            EXPECT_EQ(check.rows[k][1], QString::fromUtf8(value));
        }
    }
}

QJsonObject ReadJson(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
    EXPECT_EQ(error.error, QJsonParseError::NoError) << path.toStdString();
    return root;
}

QString Hex(const std::vector<std::uint8_t>& bytes) {
    QString hex;
    for (const std::uint8_t byte : bytes) {
        hex += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return hex;
}

// Sets one field of a profile's record and encodes the record again.
void Change(ProfileDocument& profile, std::uint8_t id, const char* field, const std::string& text) {
    for (ProfileRecord& record : profile.records) {
        const ConfigRecordDescriptor* descriptor = FindConfigRecord(record.identifier);
        if (record.identifier != id) {
            continue;
        }
        for (std::size_t k = 0; k < descriptor->fields.size(); ++k) {
            if (std::string_view(descriptor->fields[k].objectName) == field) {
                record.values[k].text = text;
                record.values[k].on = text == "true";
            }
        }
        const auto encoded = EncodeRecordBytes(*descriptor, record.values);
        ASSERT_TRUE(encoded.has_value()) << field;
        record.bytes.assign(encoded->data(), encoded->data() + encoded->length);
    }
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }
    void TearDown() override {
        if (emulator) {
            emulator->Signal(SIGCONT);
        }
    }

    void StartEmulator(const QStringList& options) {
        std::vector<std::string> args;
        for (const QString& option : options) {
            args.push_back(option.toStdString());
        }
        args.push_back("--quiet");
        emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(), args);
        ASSERT_TRUE(emulator->ReadBanner());
        port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
    }

    void Launch(QProcess& process, const QStringList& arguments) {
        test::StartWithRuntime(process, runtime.path(), QStringLiteral(TRAVO_CLI_PATH), arguments);
    }
    // Runs the event loop (the emulator's lines keep coming) until the program has ended.
    CliRun Finish(QProcess& process) {
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000);
        CliRun run;
        if (process.state() == QProcess::NotRunning &&
            process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    CliRun Run(const QStringList& arguments) {
        QProcess process;
        Launch(process, arguments);
        return Finish(process);
    }

    QString Path(const char* name) const { return runtime.filePath(QString::fromLatin1(name)); }

    // The emulator's records as a profile.
    ProfileDocument EmulatorProfile() {
        ProfileDocument profile;
        for (const std::uint8_t id : ConfigBatch::AllRecords()) {
            const auto bytes = emulator->RecordBytes(id);
            const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
            EXPECT_TRUE(decoded.has_value()) << int(id);
            profile.records.push_back({id, decoded->values, bytes});
        }
        return profile;
    }
    QString Save(const char* name, const ProfileDocument& profile) {
        QString error;
        EXPECT_TRUE(SaveProfile(Path(name), profile, &error)) << error.toStdString();
        return Path(name);
    }

    QTemporaryDir runtime;
    std::unique_ptr<EmulatorProcess> emulator;
    QString port;
};

// Read into a file, change the tracker with a second profile, compare shows exactly the
// changed fields, write the first profile back with verification: the tracker holds its bytes.
// A command ended before or during its port's open (a station stopped while its ports open,
// Ctrl+C at once): the open is abandoned or never begun, the port is left free for the next
// opener, and the command says only that it was interrupted.
TEST_F(CliTest, ACommandEndedBeforeOrDuringItsOpenLeavesThePortFree) {
    StartEmulator({});
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    class Output final : public jobs::CommandOutput {
    public:
        bool Out(const QString& text) override { return Out(text.toUtf8()); }
        bool Out(const QByteArray&) override { return true; }
        void Err(const QString& text) override { err += text; }
        void Finished(jobs::Outcome code) override {
            outcome = code;
            ++finished;
        }
        bool terminalProgress() const override { return false; }
        bool alone() const override { return true; }
        QString err;
        std::optional<jobs::Outcome> outcome;
        int finished = 0;
    };
    for (const bool startedFirst : {false, true}) {
        SCOPED_TRACE(startedFirst ? "interrupted during the open" : "interrupted before Start");
        Output output;
        LinkService link;
        jobs::JobRequest request;
        request.kind = jobs::JobKind::Identify;
        request.port = port;
        request.recorded = false;
        const auto command = jobs::MakeCommand(link, request, output);
        if (startedFirst) {
            command->Start();
            command->Interrupt();
        } else {
            command->Interrupt();
            command->Start();
        }
        WaitFor([] { return false; }, 300);
        EXPECT_FALSE(link.isOpen());
        EXPECT_FALSE(link.isOpening());
        EXPECT_EQ(output.finished, 1);
        EXPECT_EQ(output.outcome, jobs::Outcome::NotVerified);
        EXPECT_EQ(output.err, QStringLiteral("Interrompido.\n"));
        ComPort next;
        next.setDevicePath(QString::fromStdString(emulator->device()));
        QString error;
        EXPECT_TRUE(next.open(&error)) << error.toStdString();
    }
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

TEST_F(CliTest, ProfileRoundTrip) {
    StartEmulator({});
    const CliRun read = Run({"--port", port, "read", "-o", Path("a.json")});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const ProfileLoad a = LoadProfile(Path("a.json"));
    ASSERT_TRUE(a.profile.has_value()) << a.error.toStdString();
    ASSERT_EQ(a.profile->records.size(), 9u);
    for (const ProfileRecord& record : a.profile->records) {
        EXPECT_EQ(record.bytes, emulator->RecordBytes(record.identifier)) << int(record.identifier);
    }
    ASSERT_TRUE(a.profile->tracker.has_value());
    EXPECT_EQ(a.profile->tracker->serial, 1234567u);

    ProfileDocument b = *a.profile;
    Change(b, 2, "CfgTimerMsgTrackingIgnOn", "90");
    Change(b, 4, "CfgAPN", "frota.apn");
    Change(b, 13, "CfgDetectarCurvaValor", "30");
    const CliRun writeB = Run({"--port", port, "write", Save("b.json", b)});
    ASSERT_EQ(writeB.exitCode, 0) << writeB.err.toStdString();

    const CliRun compare = Run({"--port", port, "compare", Path("a.json")});
    EXPECT_EQ(compare.exitCode, 8) << compare.err.toStdString();
    EXPECT_EQ(compare.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{
                  "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO / Intervalo de envio msg de posição com "
                  "ign lig\t60\t90",
                  "CONFIGURAÇÃO DO SIMCARD APN / APN\t\"zap.vivo.com.br\"\t\"frota.apn\"",
                  "CONFIGURAÇÃO DETECÇÃO DE CURVA / Ângulo\t45\t30",
              }));

    const std::size_t storedBefore = emulator->stored().size();
    const CliRun writeA = Run({"--port", port, "write", Path("a.json")});
    EXPECT_EQ(writeA.exitCode, 0) << writeA.err.toStdString();
    EXPECT_EQ(Outcomes(writeA.out), QStringList(9, QStringLiteral("gravado e verificado")));
    const std::vector<std::string> stored(emulator->stored().begin() + storedBefore,
                                          emulator->stored().end());
    std::vector<std::string> expected;
    for (const ProfileRecord& record : a.profile->records) {
        expected.push_back(QStringLiteral("record %1 %2")
                               .arg(record.identifier)
                               .arg(Hex(record.bytes))
                               .toStdString());
    }
    EXPECT_EQ(stored, expected);

    const CliRun same = Run({"--port", port, "compare", Path("a.json")});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.out.isEmpty()) << same.out.toStdString();
}

// Read to standard output: the profile itself, nothing else.
TEST_F(CliTest, ReadWithoutFileWritesTheProfileToStandardOutput) {
    StartEmulator({});
    const CliRun read = Run({"--port", port, "read"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const ProfileLoad load = ProfileFromJson(read.out.toUtf8());
    ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
    EXPECT_EQ(load.profile->records.size(), 9u);
}

TEST_F(CliTest, RejectedWritesAreTabledAndNothingIsStored) {
    StartEmulator({"--reject-writes"});
    const CliRun write = Run({"--port", port, "write", Save("p.json", EmulatorProfile())});
    EXPECT_EQ(write.exitCode, 5) << write.err.toStdString();
    EXPECT_EQ(Outcomes(write.out), QStringList(9, QStringLiteral("recusado pelo equipamento")));
    EXPECT_TRUE(emulator->stored().empty());
}

// The tracker freezes after the first record it stores: the records before the silence are
// written and verified, the silent one is not claimed, the rest are not done.
TEST_F(CliTest, TrackerFrozenHalfWayThroughAWrite) {
    // At line rate a record takes tens of milliseconds, so the freeze lands part way.
    StartEmulator({"--line-rate", "9600"});
    QProcess cli;
    Launch(cli, {"--port", port, "write", Save("p.json", EmulatorProfile())});
    ASSERT_TRUE(WaitFor([&] { return !emulator->stored().empty(); }, 10000));
    emulator->Signal(SIGSTOP);
    const CliRun write = Finish(cli);
    emulator->Signal(SIGCONT);

    EXPECT_EQ(write.exitCode, 6) << write.err.toStdString();
    const QStringList outcomes = Outcomes(write.out);
    ASSERT_EQ(outcomes.size(), 9) << write.out.toStdString();
    qsizetype silent = 0;
    while (silent < outcomes.size() && outcomes[silent] == QLatin1String("gravado e verificado")) {
        ++silent;
    }
    ASSERT_LT(silent, outcomes.size()) << "nothing was left undone";
    EXPECT_TRUE(outcomes[silent] == QLatin1String("sem resposta do equipamento") ||
                outcomes[silent] == QStringLiteral("gravado, sem verificação"))
        << outcomes[silent].toStdString();
    for (qsizetype k = silent + 1; k < outcomes.size(); ++k) {
        EXPECT_EQ(outcomes[k], QStringLiteral("não feito")) << k;
    }
    // Every record reported as written was stored by the tracker.
    EXPECT_GE(emulator->stored().size(), static_cast<std::size_t>(silent));
}

// SIGINT or SIGTERM while a record's write is on its way: that record was sent and may be
// stored, so it is "sem resposta do equipamento", never "não feito"; the tracker holds exactly
// the records the table says reached it. Without read-back a write is always on its way.
TEST_F(CliTest, AnInterruptedWriteSaysWhatReachedTheTracker) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        // At 1200 bit/s each record's line takes a good part of a second.
        StartEmulator({"--line-rate", "1200"});
        QProcess cli;
        Launch(cli, {"--port", port, "write", "--no-verify", Save("p.json", EmulatorProfile())});
        ASSERT_TRUE(WaitFor([&] { return emulator->stored().size() >= 2; }, 20000));
        ::kill(static_cast<pid_t>(cli.processId()), signalNumber);
        const CliRun write = Finish(cli);

        EXPECT_EQ(write.exitCode, 6) << write.err.toStdString();
        EXPECT_TRUE(write.err.contains(QStringLiteral("Interrompido."))) << write.err.toStdString();
        const QStringList outcomes = Outcomes(write.out);
        ASSERT_EQ(outcomes.size(), 9) << write.out.toStdString();
        qsizetype written = 0;
        while (written < outcomes.size() &&
               outcomes[written] == QStringLiteral("gravado, sem verificação")) {
            ++written;
        }
        // Record 2 is stored at least: the first acknowledged, or on its way.
        EXPECT_GE(written, 1);
        ASSERT_LT(written, outcomes.size());
        EXPECT_EQ(outcomes[written].toStdString(), "sem resposta do equipamento");
        for (qsizetype k = written + 1; k < outcomes.size(); ++k) {
            EXPECT_EQ(outcomes[k].toStdString(), "não feito") << k;
        }
        // The tracker holds every record written and perhaps the one on its way (it normally
        // arrives), nothing reported as not done.
        const auto sent = static_cast<std::size_t>(written + 1);
        WaitFor([&] { return emulator->stored().size() >= sent; }, 3000);
        EXPECT_GE(emulator->stored().size(), static_cast<std::size_t>(written));
        EXPECT_LE(emulator->stored().size(), sent);
        emulator.reset();
    }
}

// Profiles refused before the port is touched: exit 4, a message naming the field or line, and
// nothing written.
TEST_F(CliTest, BadProfilesAreRefusedBeforeAnythingIsWritten) {
    StartEmulator({});
    const QByteArray good = ProfileToJson(EmulatorProfile());
    // Edits one record's field in the JSON text (the hex is left as it was).
    const auto withField = [&](int id, const char* field, const QJsonValue& value) {
        QJsonObject root = QJsonDocument::fromJson(good).object();
        QJsonArray records = root[QStringLiteral("records")].toArray();
        for (qsizetype k = 0; k < records.size(); ++k) {
            QJsonObject record = records[k].toObject();
            if (record[QStringLiteral("id")].toInt() == id) {
                QJsonObject fields = record[QStringLiteral("fields")].toObject();
                fields[QString::fromLatin1(field)] = value;
                record[QStringLiteral("fields")] = fields;
                records[k] = record;
            }
        }
        root[QStringLiteral("records")] = records;
        return QJsonDocument(root).toJson();
    };
    const auto withRoot = [&](const std::function<void(QJsonObject&)>& edit) {
        QJsonObject root = QJsonDocument::fromJson(good).object();
        edit(root);
        return QJsonDocument(root).toJson();
    };
    const auto withoutRecord = [&](int id) {
        return withRoot([id](QJsonObject& root) {
            QJsonArray records = root[QStringLiteral("records")].toArray();
            for (qsizetype k = records.size() - 1; k >= 0; --k) {
                if (records[k].toObject()[QStringLiteral("id")].toInt() == id) {
                    records.removeAt(k);
                }
            }
            root[QStringLiteral("records")] = records;
        });
    };
    ProfileDocument onlyConfigurable = EmulatorProfile();
    Change(onlyConfigurable, kApnModeRecord, "CfgSomenteApnConfigDesab", "false");

    struct Case {
        const char* what;
        QByteArray json;
        const char* message;  // part of the message on standard error
    };
    const Case cases[] = {
        {"truncated", good.left(good.size() / 2), "linha"},
        {"not JSON", "format=perfil\n", "linha 1"},
        // The reader's own texts, in Portuguese as in the window.
        {"garbage after the document", good + "}", "restos no fim do documento"},
        {"an illegal value", "{\"format\": tru}", "linha 1: valor inválido"},
        {"a field twice",
         QByteArray(good).replace("\"CfgDetectarCurvaValor\": 45",
                                  "\"CfgDetectarCurvaValor\": 45, \"CfgDetectarCurvaValor\": 90"),
         "a chave \"CfgDetectarCurvaValor\" mais de uma vez"},
        {"another format", withRoot([](QJsonObject& r) { r["format"] = "outro"; }), "formato"},
        {"another version", withRoot([](QJsonObject& r) { r["version"] = 2; }), "versão 2"},
        {"out of range", withField(13, "CfgDetectarCurvaValor", 361), "Ângulo"},
        {"negative", withField(2, "CfgDistMsgTracking", -1), "fora da faixa"},
        {"not an integer", withField(13, "CfgDetectarCurvaValor", 45.5),
         "CfgDetectarCurvaValor: o valor deve ser um número inteiro"},
        {"a text for a number", withField(13, "CfgDetectarCurvaValor", "45"),
         "CfgDetectarCurvaValor"},
        {"comma in the APN", withField(4, "CfgAPN", "zap,vivo"), "vírgula"},
        {"hash in the user name", withField(4, "CfgUserName", "vi#vo"), "cerquilha"},
        {"hex not matching", withField(7, "CfgModoSleepHab", false), "bytes do registro"},
        {"record missing", withoutRecord(7), "registro 7"},
        {"unknown record", withRoot([](QJsonObject& r) {
             QJsonArray records = r["records"].toArray();
             records.append(QJsonObject{{"id", 99}, {"fields", QJsonObject{}}, {"hex", "63"}});
             r["records"] = records;
         }),
         "id 99"},
        {"unknown field", withField(13, "CfgOutro", 1), "CfgOutro"},
        {"APN mode without confirmation", ProfileToJson(onlyConfigurable), "--confirm-apn-mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(Path("bad.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.json);
        file.close();
        const CliRun write = Run({"--port", port, "write", Path("bad.json")});
        EXPECT_EQ(write.exitCode, 4);
        EXPECT_TRUE(write.err.contains(QString::fromUtf8(c.message))) << write.err.toStdString();
        EXPECT_TRUE(write.out.isEmpty()) << write.out.toStdString();
    }
    EXPECT_TRUE(emulator->stored().empty());

    // The same profile with the flag is written.
    const CliRun confirmed =
        Run({"--port", port, "write", "--confirm-apn-mode", Save("apn.json", onlyConfigurable)});
    EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err.toStdString();
    EXPECT_EQ(emulator->Record(kApnModeRecord), "2100");
}

// A monitor holds the port: a second run is told the port is busy. SIGINT and SIGTERM end the
// monitor with status 0.
TEST_F(CliTest, SecondRunOnAHeldPortAndTheMonitorsEnd) {
    StartEmulator({});
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess monitor;
        Launch(monitor, {"--port", port, "monitor"});
        ASSERT_TRUE(WaitFor([&] { return monitor.bytesAvailable() > 0; }, 10000));
        const CliRun second = Run({"--port", port, "identify"});
        EXPECT_EQ(second.exitCode, 2);
        EXPECT_TRUE(second.err.contains(QStringLiteral("em uso por outro programa")))
            << second.err.toStdString();
        ::kill(static_cast<pid_t>(monitor.processId()), signal);
        const CliRun ended = Finish(monitor);
        EXPECT_EQ(ended.exitCode, 0) << ended.err.toStdString();
        EXPECT_TRUE(ended.out.contains(QStringLiteral("Número serial: 1234567")));
    }
    // The port is free again.
    const CliRun identify = Run({"--port", port, "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err.toStdString();
    EXPECT_EQ(identify.out,
              QStringLiteral("Modelo: TRAVO-MICRO  -  Versão: V1.02 - (oficial)  -  Serial: "
                             "1234567\n"));
}

TEST_F(CliTest, StatusAsJsonCarriesTheDebugCaptions) {
    StartEmulator({});
    const CliRun status = Run({"--port", port, "status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(status.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << status.out.toStdString();
    EXPECT_EQ(root["serial"].toInteger(), 1234567);
    QStringList tabs;
    std::map<QString, QString> values;
    for (const QJsonValue& tab : root["tabs"].toArray()) {
        tabs << tab["tab"].toString();
        for (const QJsonValue& row : tab["rows"].toArray()) {
            values[row["caption"].toString()] = row["value"].toString();
        }
    }
    EXPECT_EQ(tabs, (QStringList{"Rastreador", "Modem", "GPS", "Fila", "Status"}));
    EXPECT_EQ(values["Número serial"], "1234567");
    EXPECT_EQ(values["ERB MCC"], "724");
    EXPECT_EQ(values["Sensor ignição"], "Ligada");
}

// Output that could not be written is a failure, status 9 with the cause, as a script runs the
// tool: standard output on a full disk, closed, or a file that may not grow, and a profile
// named with -o on such a disk. The profile that was there keeps every byte.
TEST_F(CliTest, OutputThatCannotBeWrittenIsStatus9) {
    StartEmulator({});
    const CliRun first = Run({"--port", port, "read", "-o", Path("old.json")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    QFile oldFile(Path("old.json"));
    ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
    const QByteArray old = oldFile.readAll();
    oldFile.close();

    // `shell` runs before the program, `redirect` goes after it on the shell's command line;
    // "ulimit -f 1" lets no file grow past 512 bytes (its signal ignored, the write fails): room
    // for the port's lock, not for a profile or a status.
    struct Case {
        const char* shell;
        QStringList command;
        const char* redirect;
        QString message;
    };
    const QString output = QStringLiteral("Erro ao tentar escrever na saída padrão (%1).");
    const Case cases[] = {
        {"trap '' XFSZ; ulimit -f 1;",
         {"read", "-o", Path("old.json")},
         "",
         QStringLiteral("Erro ao tentar gravar o perfil \"%1\" (arquivo grande demais para o "
                        "disco).")
             .arg(Path("old.json"))},
        {"", {"read"}, "> /dev/full", output.arg("disco cheio")},
        {"", {"read", "-o", "-"}, ">&-", output.arg("a saída está fechada")},
        {"", {"status"}, "> /dev/full", output.arg("disco cheio")},
        {"trap '' XFSZ; ulimit -f 1;",
         {"status"},
         "> \"$XDG_RUNTIME_DIR/status.txt\"",
         output.arg("arquivo grande demais para o disco")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.command.join(' ') + ' ' + c.redirect).toStdString());
        const QStringList before = QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden);
        QProcess process;
        QStringList arguments = {
            "-c", QStringLiteral("%1 exec \"$0\" \"$@\" %2").arg(c.shell, c.redirect),
            TRAVO_CLI_PATH, "--port", port};
        arguments += c.command;
        test::StartWithRuntime(process, runtime.path(), QStringLiteral("/bin/sh"), arguments);
        const CliRun run = Finish(process);
        EXPECT_EQ(run.exitCode, 9) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        ASSERT_TRUE(oldFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(oldFile.readAll(), old);
        oldFile.close();
        QStringList after = QDir(runtime.path()).entryList(QDir::Files | QDir::Hidden);
        after.removeAll(QStringLiteral("status.txt"));  // made by the shell, empty
        EXPECT_EQ(after, before);
    }
}

TEST_F(CliTest, PortAndTrackerFailures) {
    StartEmulator({"--silent-after", "0"});
    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        {"a port nobody offers", {"--port", "COM7", "identify"}, 2, "COM7 não existe"},
        {"a silent tracker", {"--port", port, "identify"}, 3, "Nenhum rastreador respondeu"},
        {"a silent tracker, read", {"--port", port, "read"}, 3, "Nenhum rastreador respondeu"},
        {"a silent tracker, check", {"--port", port, "check"}, 3, "Nenhum rastreador respondeu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// The emulator hangs up its pseudo-terminal: the port is gone, which is status 2, not the
// monitor's normal end.
TEST_F(CliTest, APortThatGoesAwayEndsTheMonitorWithStatus2) {
    StartEmulator({"--hangup-after", "1"});
    const CliRun monitor = Run({"--port", port, "monitor", "--json"});
    EXPECT_EQ(monitor.exitCode, 2);
    EXPECT_TRUE(monitor.err.contains(QStringLiteral("Erro ao tentar ler da porta")))
        << monitor.err.toStdString();
}

// A tracker in good order passes well within the time: every item approved, the verdict and
// the position after the table and nothing else on standard output, the PDF written, and the
// report's JSON with the vehicle and the technician exactly as typed, whatever their script.
TEST_F(CliTest, CheckPassesOnAHealthyTracker) {
    StartEmulator({});
    const QString vehicle = QStringLiteral("Caminhão 東京 ✓");
    const QString technician = QStringLiteral("José Ñúñez");
    const CliRun check =
        Run({"--port", port, "check", "--vehicle", vehicle, "--technician=" + technician, "--json",
             Path("r.json"), "--pdf", Path("r.pdf"), "--timeout", "60"});
    ASSERT_EQ(check.exitCode, 0) << check.err.toStdString();
    const CheckOutput table = ParseCheck(check.out);
    ExpectEveryItem(table, "aprovado");
    ASSERT_EQ(table.after.size(), 2) << check.out.toStdString();
    EXPECT_EQ(table.after[0], QStringLiteral("Resultado: APROVADO"));
    // The emulator drives round the centre of São Paulo.
    EXPECT_TRUE(table.after[1].startsWith(QStringLiteral("Última posição válida: -23.5")))
        << table.after[1].toStdString();
    EXPECT_TRUE(check.err.contains(QStringLiteral("7 de 7 itens aprovados")))
        << check.err.toStdString();

    QFile pdf(Path("r.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_EQ(pdf.read(5), QByteArray("%PDF-"));

    const QJsonObject report = ReadJson(Path("r.json"));
    EXPECT_TRUE(report["aprovado"].toBool());
    EXPECT_EQ(report["veiculo"].toString(), vehicle);
    EXPECT_EQ(report["tecnico"].toString(), technician);
    EXPECT_EQ(report["rastreador"]["serial"].toInteger(), 1234567);
    // The configuration was read at the end, every page of it.
    const QJsonArray configuration = report["configuracao"].toArray();
    EXPECT_FALSE(configuration.isEmpty());
    for (const QJsonValue& page : configuration) {
        EXPECT_FALSE(page.toObject().contains("nao_lido"))
            << page["pagina"].toString().toStdString();
    }
}

// The result outlives a report path that cannot be written: the table is on standard output,
// the message names the file, and the status tells it from a failed check.
TEST_F(CliTest, AReportThatCannotBeWrittenLeavesTheResultOnScreen) {
    StartEmulator({});
    // A folder that takes no files: found only when the report is written (a target that can
    // never take it, a device or a folder, is refused before the check).
    const QString report = QStringLiteral("/proc/relatorio.json");
    const CliRun check = Run({"--port", port, "check", "--json", report});
    EXPECT_EQ(check.exitCode, 9) << check.err.toStdString();
    ExpectEveryItem(ParseCheck(check.out), "aprovado");
    EXPECT_TRUE(check.err.contains(QStringLiteral("\"%1\"").arg(report)))
        << check.err.toStdString();
}

// A tracker that stops answering fails every item not yet passed with "sem resposta" once the
// silence is clear, long before the check's own time is up.
TEST_F(CliTest, ATrackerFallingSilentFailsTheCheckWithoutWaitingOutItsTime) {
    StartEmulator({"--silent-after", "3"});
    const CliRun check =
        Run({"--port", port, "check", "--timeout", "60", "--json", Path("s.json")});
    EXPECT_EQ(check.exitCode, 10) << check.err.toStdString();
    const CheckOutput table = ParseCheck(check.out);
    ExpectEveryItem(table, "reprovado", "sem resposta");
    EXPECT_EQ(table.after.value(0),
              QStringLiteral("Resultado: REPROVADO: O equipamento não respondeu"));
    const QJsonObject report = ReadJson(Path("s.json"));
    EXPECT_FALSE(report["aprovado"].toBool());
    const QDateTime started = QDateTime::fromString(report["inicio"].toString(), Qt::ISODate);
    const QDateTime ended = QDateTime::fromString(report["fim"].toString(), Qt::ISODate);
    ASSERT_TRUE(started.isValid() && ended.isValid());
    EXPECT_LT(started.secsTo(ended), 30);
}

// The port going away during the check is a port fault (2), not a failed installation; what
// the check had seen is printed all the same.
TEST_F(CliTest, APortGoingAwayDuringTheCheckIsAPortFault) {
    StartEmulator({"--hangup-after", "2"});
    const CliRun check = Run({"--port", port, "check"});
    EXPECT_EQ(check.exitCode, 2) << check.err.toStdString();
    EXPECT_TRUE(check.err.contains(QStringLiteral("Erro ao tentar ler da porta")))
        << check.err.toStdString();
    const CheckOutput table = ParseCheck(check.out);
    ExpectEveryItem(table, "reprovado", "sem resposta");
    EXPECT_EQ(table.after.value(0),
              QStringLiteral("Resultado: REPROVADO: A porta serial foi fechada"));
}

// SIGINT or SIGTERM stops the check: what was found is printed, the configuration is still read
// for the report, and the status says the check did not pass. (A 24 V vehicle here.)
TEST_F(CliTest, AnInterruptedCheckReportsWhatItFound) {
    StartEmulator({});
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess cli;
        Launch(cli, {"--port", port, "check", "--json", Path("i.json"), "--volts=24"});
        QByteArray err;
        ASSERT_TRUE(WaitFor(
            [&] {
                err += cli.readAllStandardError();
                return err.contains("Verificação da instalação:");
            },
            10000));
        ::kill(static_cast<pid_t>(cli.processId()), signal);
        const CliRun check = Finish(cli);
        EXPECT_EQ(check.exitCode, 10) << (err + check.err.toUtf8()).toStdString();
        const CheckOutput table = ParseCheck(check.out);
        EXPECT_EQ(table.rows.size(), kCheckItemCount) << check.out.toStdString();
        EXPECT_EQ(table.after.value(0),
                  QStringLiteral("Resultado: REPROVADO: Verificação interrompida"));
        const QJsonObject report = ReadJson(Path("i.json"));
        EXPECT_EQ(report["resultado"].toString(),
                  QStringLiteral("REPROVADO: Verificação interrompida"));
        // Judged as a 24 V vehicle.
        EXPECT_EQ(report["sistema_eletrico"].toString(), QStringLiteral("24 V"));
        ASSERT_EQ(table.rows.size(), kCheckItemCount);
        EXPECT_TRUE(table.rows[IndexOf(CheckItem::ExtVoltage)][2].contains(QStringLiteral("24 V")));
        EXPECT_FALSE(report["configuracao"].toArray().isEmpty());
    }
}

TEST_F(CliTest, CommandLineErrorsAndHelp) {
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* text;  // in stderr for errors, stdout for help
    };
    const Case cases[] = {
        {{}, 1, "Falta o comando"},
        {{"--port", "COM200", "erase"}, 1, "Comando desconhecido"},
        {{"--port", "COM200", "write"}, 1, "precisa de um arquivo"},
        {{"--port", "COM200", "read", "--no-verify"}, 1, "não aceita a opção --no-verify"},
        {{"identify"}, 1, "precisa de --port"},
        {{"--port", "COM256", "identify"}, 1, "Número da porta serial inválido"},
        {{"--port", "0", "identify"}, 1, "Número da porta serial inválido"},
        {{"read", "-o"}, 1, "-o precisa de um valor"},
        {{"--port", "COM200", "write", "a.json", "b.json"}, 1, "Argumento a mais: b.json"},
        {{"--port", "COM200", "check", "--timeout", "14"}, 1, "de 15 a 3600 segundos, não 14"},
        {{"--port", "COM200", "check", "--timeout=3601"}, 1, "de 15 a 3600 segundos, não 3601"},
        {{"--port", "COM200", "check", "--timeout", "2m"}, 1, "de 15 a 3600 segundos, não 2m"},
        {{"--port", "COM200", "check", "--volts", "48"}, 1, "(--volts) é 12 ou 24, não 48"},
        {{"--port", "COM200", "check", "--vehicle"}, 1, "--vehicle precisa de um valor"},
        {{"--port", "COM200", "check", "--pdf="}, 1, "--pdf precisa de um nome de arquivo"},
        {{"--port", "COM200", "check", "--pdf", "r", "--json", "./r"}, 1, "o mesmo arquivo"},
        {{"--port", "COM200", "status", "--json=r.json"}, 1, "--json não leva valor"},
        {{"--port", "COM200", "read", "--timeout", "20"}, 1, "não aceita a opção --timeout"},
        {{"--port", "COM200", "update", "a.bin", "--baud", "9600"},
         1,
         "(--baud) é 115200, 230400, 460800 ou 921600, não 9600"},
        {{"--port", "COM200", "update", "a.bin", "--baud=1000000"}, 1, "não 1000000"},
        {{"--port", "COM200", "update", "a.bin", "--baud"}, 1, "--baud precisa de um valor"},
        {{"--port", "COM200", "read", "--baud", "460800"}, 1, "não aceita a opção --baud"},
        {{"--port", "COM200", "update", "a.bin", "--baud", "460800", "--baud=921600"},
         1,
         "A opção --baud foi dada mais de uma vez."},
        {{"--port", "COM200", "check", "--pdf", "a.pdf", "--pdf", "b.pdf"},
         1,
         "A opção --pdf foi dada mais de uma vez."},
        {{"--port", "COM200", "read", "-o", "a.json", "-o", "b.json"},
         1,
         "A opção -o foi dada mais de uma vez."},
        // Checked before the port is opened: the file is named, and why it would not open.
        {{"--port", "COM200", "update", "/sem/tal/imagem.bin"},
         4,
         "Erro ao tentar abrir o arquivo \"/sem/tal/imagem.bin\" (arquivo não encontrado)."},
        {{"--port", "COM200", "update", "/dev/null"},
         4,
         "Erro ao tentar abrir o arquivo \"/dev/null\" (não é um arquivo comum)."},
        // Options before the command: --json is the status command's flag and the check
        // command's file, so both get as far as the (missing) port.
        {{"--json", "--port", "COM200", "status"}, 2, "COM200 não existe"},
        {{"--json", "r.json", "--port=COM200", "check"}, 2, "COM200 não existe"},
        // Several ports: only the commands that run as a station, read into a folder.
        {{"--port", "COM200,COM201", "status"}, 1, "status trabalha com uma porta só"},
        {{"--port", "COM200", "--port", "COM201", "monitor"}, 1, "monitor trabalha com uma"},
        {{"--port", "all", "--port", "COM201", "identify"}, 1, "--port all já inclui"},
        {{"--port", "COM200,,COM201", "identify"}, 1, "Número da porta serial inválido"},
        {{"--port", "COM200,COM999", "identify"}, 1, "inválido: COM999"},
        {{"--port", "COM200,COM201", "read"}, 1, "read precisa de -o PASTA/"},
        {{"--port", "COM200,COM201", "read", "-o", "-"}, 1, "read precisa de -o PASTA/"},
        {{"--help"}, 0, "Códigos de saída"},
        {{"--version"}, 0, "travo-cli 1.06\n"},
        {{"help", "update"}, 0, "Versão nova OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CliRun run = Run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        const QString& text = c.exitCode == 0 ? run.out : run.err;
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.text))) << text.toStdString();
        if (c.exitCode == 1) {
            // The pointer to the help, once.
            EXPECT_EQ(run.err.count(QStringLiteral("--help mostra")), 1) << run.err.toStdString();
        }
    }
    for (const char* command : {"ports", "identify", "read", "write", "compare", "status",
                                "monitor", "update", "check", "history"}) {
        SCOPED_TRACE(command);
        const CliRun help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.startsWith(QStringLiteral("Uso: travo-cli")))
            << help.out.toStdString();
        EXPECT_TRUE(help.out.contains(QLatin1String(command)));
    }
}

// Output files are told apart as files, not as names, and a target that cannot take the file
// is refused before the tracker is asked for anything.
TEST_F(CliTest, OutputFilesAreCheckedAsFilesBeforeTheTracker) {
    ASSERT_TRUE(QFile::link(Path("a.out"), Path("link")));    // to a file not there yet
    ASSERT_TRUE(QFile::link(Path("b.out"), Path("link-b")));  // to a file that is there
    {
        QFile file(Path("b.out"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const auto& [pdf, json] : {std::pair{"a.out", "link"}, std::pair{"link-b", "b.out"}}) {
        SCOPED_TRACE(json);
        const CliRun run =
            Run({"--port", "COM200", "check", "--pdf", Path(pdf), "--json", Path(json)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("não podem ser o mesmo arquivo")))
            << run.err.toStdString();
    }

    StartEmulator({});
    const CliRun folder = Run({"--port", port, "read", "-o", Path("b.out") + "/"});
    EXPECT_EQ(folder.exitCode, 9);
    EXPECT_EQ(folder.err, QStringLiteral("Erro ao tentar gravar o perfil \"%1/\" (não é uma "
                                         "pasta).\n")
                              .arg(Path("b.out")));
    const CliRun device = Run({"--port", port, "check", "--json", "/dev/null"});
    EXPECT_EQ(device.exitCode, 9);
    EXPECT_EQ(device.err, QStringLiteral("Erro ao tentar gravar o relatório \"/dev/null\" (não "
                                         "é um arquivo comum).\n"));
    const CliRun aFolder = Run({"--port", port, "check", "--pdf", runtime.path()});
    EXPECT_EQ(aFolder.exitCode, 9);
    EXPECT_EQ(aFolder.err,
              QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (é uma pasta).\n")
                  .arg(runtime.path()));
    // Nothing reached the tracker: it answers as it did, nothing stored.
    EXPECT_TRUE(emulator->stored().empty());
}

class CliUpdateTest : public CliTest {
protected:
    // An image for model 37 made with travo-image: three packets unless told.
    QString MakeImage(int bytesOfFirmware = 500) {
        QFile firmware(Path("firmware.bin"));
        EXPECT_TRUE(firmware.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int k = 0; k < bytesOfFirmware; ++k) {
            bytes.append(static_cast<char>(k * 7));
        }
        firmware.write(bytes);
        firmware.close();
        QProcess tool;
        tool.start(QStringLiteral(TRAVO_IMAGE_PATH),
                   {"make", "--model", "37", "--version", "0x25", "--id", "7", "--time",
                    "1700000000", Path("firmware.bin"), "-o", Path("image.bin")});
        EXPECT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return Path("image.bin");
    }

    // An update of a tracker with a bootloader (and `options`), started in `cli` and followed
    // until the restart request has reached the tracker (its log, not quiet, shows it).
    void UpdateUntilTheRestartRequest(QProcess& cli, std::vector<std::string> options) {
        const QString image = MakeImage();
        options.insert(options.begin(), {"--bootloader", "37"});
        emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(), options);
        ASSERT_TRUE(emulator->ReadBanner());
        port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
        Launch(cli, {"--port", port, "update", image});
        ASSERT_TRUE(WaitFor(
            [&] { return emulator->StderrText().find("<- 0xB0") != std::string::npos; }, 10000));
    }
};

// --baud caps the proposal: the emulator's log shows the rate of the transfer, and with
// --baud 115200 no proposal at all; either way both sides end at 115200 bit/s.
TEST_F(CliUpdateTest, BaudCapsTheLineRateProposed) {
    struct Case {
        QStringList baud;
        const char* proposals;  // in the emulator's counters of requests, or none
        const char* rateLine;   // the rate of the transfer in the emulator's log; none: no change
    };
    const Case cases[] = {
        {{}, "<- 0xB6", "line rate 921600 bit/s"},
        {{"--baud", "460800"}, "<- 0xB6", "line rate 460800 bit/s"},
        {{"--baud=230400"}, "<- 0xB6", "line rate 230400 bit/s"},
        {{"--baud", "115200"}, nullptr, nullptr},
    };
    // 40 packets at the pace of a cable: the transfer is still at its start when the
    // proposal is answered.
    const QString image = MakeImage(40 * 192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud.join(' ').toStdString());
        std::vector<std::string> args = {"--bootloader", "37",    "--bl-write-time", "0",
                                         "--line-rate",  "115200"};
        emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(), args);
        ASSERT_TRUE(emulator->ReadBanner());
        port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
        const CliRun update = Run(QStringList{"--port", port, "update", image} + c.baud);
        EXPECT_EQ(update.exitCode, 0) << update.err.toStdString();
        EXPECT_TRUE(update.out.contains(QStringLiteral("Versão nova OK")));
        emulator->Stop();
        const std::string log = emulator->StderrText();
        EXPECT_EQ(log.find("<- 0xB6") != std::string::npos, c.proposals != nullptr) << log;
        EXPECT_EQ(log.find("\nline rate ") != std::string::npos, c.rateLine != nullptr) << log;
        if (c.rateLine != nullptr) {
            EXPECT_NE(log.find(c.rateLine), std::string::npos) << log;
        }
        EXPECT_NE(log.find("now 115200 bit/s"), std::string::npos) << log;
        emulator.reset();
    }
}

TEST_F(CliUpdateTest, UpdateEndsWithTheVerdict) {
    struct Case {
        const char* what;
        QStringList emulatorOptions;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"new version OK", {}, 0, "Versão nova OK", ""},
        {"CRC verdict", {"--bl-verdict", "7"}, 7, "", "Erro gravação versão nova (CRC)"},
        // The verdict lost: the tracker is asked what it runs, and the answer is the outcome.
        {"the verdict lost", {"--bl-lose-verdict"}, 0, "Versão nova OK", kVerdictLostAsking.data()},
        {"the verdict and every transfer end lost",
         {"--bl-lose-transfer-end"},
         0,
         "Versão nova OK",
         kVerdictLostAsking.data()},
        {"a failing verdict lost",
         {"--bl-lose-verdict", "--bl-verdict", "7"},
         7,
         "",
         kVerdictLostOldVersion.data()},
    };
    const QString image = MakeImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartEmulator(QStringList{"--bootloader", "37", "--bl-write-time", "0"} +
                      c.emulatorOptions);
        const CliRun update = Run({"--port", port, "update", image});
        EXPECT_EQ(update.exitCode, c.exitCode) << update.err.toStdString();
        EXPECT_TRUE(update.out.contains(QString::fromUtf8(c.out))) << update.out.toStdString();
        EXPECT_TRUE(update.err.contains(QString::fromUtf8(c.err))) << update.err.toStdString();
        // The history says the same: the newest entry, first in the listing.
        const CliRun history = Run({"history", "--json"});
        EXPECT_TRUE(history.out.section(QLatin1Char('\n'), 0, 0)
                        .contains(c.exitCode == 0
                                      ? QStringLiteral("\"outcome\":\"success\"")
                                      : QStringLiteral("\"outcome\":\"update-failed\"")))
            << history.out.toStdString();
        emulator.reset();
    }
}

// A console that stops taking text while an update runs: a click that selects text in
// Windows' console (QuickEdit, "Marcar"), a terminal's scroll lock. travo-cli's own console
// output (ConsoleOutput through the console writer, as main sets them up) over a console held
// from its first write until the update has ended: the update goes on to the tracker's
// verdict, and once the console takes text again every result and message reaches it, in
// order, with the progress lines superseded while it was held left out.
TEST_F(CliUpdateTest, AConsoleThatStopsTakingTextDoesNotStopTheUpdate) {
    using cli::ConsoleWriter;
    struct HeldConsole {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;  // a write has reached it and waits
        bool released = false;
        QByteArray out;
        QByteArray err;
    } console;
    ConsoleWriter writer([&console](ConsoleWriter::Stream stream, const QByteArray& bytes) {
        std::unique_lock<std::mutex> lock(console.mutex);
        console.held = true;
        // Bounded, so a failing test ends.
        console.changed.wait_for(lock, std::chrono::seconds(60), [&] { return console.released; });
        (stream == ConsoleWriter::Stream::Out ? console.out : console.err) += bytes;
        return true;
    });
    ConsoleWriter::SetCurrent(&writer);

    // travo-cli's ConsoleOutput on a terminal that redraws its progress line; its end (the
    // program's exit) recorded instead.
    class Output final : public jobs::CommandOutput {
    public:
        bool Out(const QString& text) override { return console_.Out(text); }
        bool Out(const QByteArray& utf8) override { return console_.Out(utf8); }
        void Err(const QString& text) override { console_.Err(text); }
        void Finished(jobs::Outcome code) override { outcome = code; }
        bool terminalProgress() const override { return console_.terminalProgress(); }
        bool alone() const override { return true; }
        std::optional<jobs::Outcome> outcome;

    private:
        cli::ConsoleOutput console_{true};
    } output;

    const QString image = MakeImage(12 * 192);
    StartEmulator({"--bootloader", "37", "--bl-write-time", "0"});
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    LinkService link;
    jobs::JobRequest request;
    request.kind = jobs::JobKind::Update;
    request.port = port;
    request.file = image;
    request.recorded = false;
    const auto command = jobs::MakeCommand(link, request, output);
    command->Start();
    const bool ended = WaitFor([&] { return output.outcome.has_value(); }, 60000);
    qputenv("XDG_RUNTIME_DIR", runtimeBefore);
    bool heldThroughout = false;
    {
        const std::lock_guard<std::mutex> lock(console.mutex);
        heldThroughout = console.held && console.out.isEmpty() && console.err.isEmpty();
        console.released = true;
    }
    console.changed.notify_all();
    writer.Drain();
    ConsoleWriter::SetCurrent(nullptr);

    ASSERT_TRUE(ended) << console.err.toStdString();
    EXPECT_TRUE(heldThroughout);
    EXPECT_EQ(*output.outcome, jobs::Outcome::Success) << console.err.toStdString();
    EXPECT_TRUE(console.out.contains("Versão nova OK")) << console.out.toStdString();
    // Progress was shown, and what the console could not show while held was left out.
    EXPECT_TRUE(console.err.contains("\r\033[K")) << console.err.toStdString();
    EXPECT_GT(writer.dropped(), 0u);
}

// A tracker sitting in its bootloader (an earlier tool went away mid-update) does not answer
// identification; the update reaches it all the same and ends with the new version.
TEST_F(CliUpdateTest, ATrackerAlreadyInItsBootloaderIsUpdated) {
    const QString image = MakeImage();
    StartEmulator({"--bootloader", "37", "--bl-write-time", "0"});
    {
        // The restart request, as a tool that vanished left it.
        const int fd = ::open(emulator->device().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        const std::string line = BuildFrameLine(nullptr, 0, boot::kCmdEnter);
        ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::close(fd);
    }
    const CliRun identify = Run({"--port", port, "identify"});
    EXPECT_NE(identify.exitCode, 0) << identify.out.toStdString();
    const CliRun update = Run({"--port", port, "update", image});
    EXPECT_EQ(update.exitCode, 0) << update.err.toStdString();
    EXPECT_TRUE(update.out.contains(QStringLiteral("Versão nova OK"))) << update.out.toStdString();
    const CliRun after = Run({"--port", port, "identify"});
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
}

TEST_F(CliUpdateTest, AnImageTheLoaderRefusesSendsNothing) {
    QFile bad(Path("bad.bin"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not an image at all");
    bad.close();
    const CliRun update = Run({"--port", "COM200", "update", Path("bad.bin")});
    EXPECT_EQ(update.exitCode, 4);
    EXPECT_TRUE(update.err.contains(QStringLiteral("Erro ao ler os dados do arquivo")))
        << update.err.toStdString();
}

// An image of no packets is refused before the port is opened: the tracker, in its
// application or its bootloader, never sees a byte.
TEST_F(CliUpdateTest, AnImageOfNoPacketsSendsNothing) {
    const auto header = test::ImageHeader(0);
    QFile image(Path("vazia.bin"));
    ASSERT_TRUE(image.open(QIODevice::WriteOnly));
    image.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
    image.close();
    // Not quiet: the counters at its exit tell what it received.
    emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(),
                                                 std::vector<std::string>{"--bootloader", "37"});
    ASSERT_TRUE(emulator->ReadBanner());
    port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));

    const CliRun update = Run({"--port", port, "update", Path("vazia.bin")});
    EXPECT_EQ(update.exitCode, 4);
    EXPECT_EQ(update.err, QString::fromUtf8(kImageNoPackets) + QLatin1Char('\n'));

    emulator->Stop();
    const QString log = QString::fromStdString(emulator->StderrText());
    int counterLines = 0;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("counters: "))) {
            continue;
        }
        ++counterLines;
        // Every count is 0: no request, no frame, no malformed line, no byte either way.
        for (const QString& item : line.mid(10).split(QStringLiteral(", "))) {
            EXPECT_TRUE(item.endsWith(QLatin1String(" 0"))) << item.toStdString();
        }
    }
    EXPECT_GE(counterLines, 4) << log.toStdString();
}

// A second Ctrl+C ends at once, while the tracker may wait in its bootloader: the message says
// so and how to bring it back.
TEST_F(CliUpdateTest, ASecondInterruptSaysHowToRecoverTheTracker) {
    // The cancellation is never answered, so the first interrupt leaves the update waiting.
    QProcess cli;
    UpdateUntilTheRestartRequest(cli, {"--bl-ignore-cancel"});
    cli.setReadChannel(QProcess::StandardError);
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    ASSERT_TRUE(WaitFor([&] { return cli.peek(4096).contains("Cancelando"); }, 10000));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    const CliRun update = Finish(cli);
    EXPECT_EQ(update.exitCode, 7) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(QStringLiteral("pode ter ficado no bootloader")))
        << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(QStringLiteral("travo-cli update de novo")))
        << update.err.toStdString();
}

// A bootloader of another model: the update is refused and the program ends at once, but the
// abandon request it sent reaches the tracker first, whose old firmware answers again within
// seconds (not after the bootloader's minute of silence).
TEST_F(CliUpdateTest, ARefusedUpdateLeavesWithTheAbandonSent) {
    const QString image = MakeImage();
    // Not quiet: its log shows what it heard.
    emulator = std::make_unique<EmulatorProcess>(runtime.path().toStdString(),
                                                 std::vector<std::string>{"--bootloader", "51"});
    ASSERT_TRUE(emulator->ReadBanner());
    port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
    const CliRun update = Run({"--port", port, "update", image});
    EXPECT_EQ(update.exitCode, 7) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(QString::fromUtf8(kModelMismatch))) << update.err.toStdString();
    EXPECT_TRUE(
        WaitFor([&] { return emulator->StderrText().find("<- 0xB3") != std::string::npos; }, 2000))
        << emulator->StderrText();
    // The old firmware restarts 3 s after the abandon; identify waits 5 s for it.
    const CliRun identify = Run({"--port", port, "identify"});
    EXPECT_EQ(identify.exitCode, 0) << identify.err.toStdString();
}

// The port lost once the restart request has gone out: a failed update (the tracker may wait
// in its bootloader), with how to bring the tracker back.
TEST_F(CliUpdateTest, APortLostAfterTheRestartRequestIsAFailedUpdate) {
    QProcess cli;
    UpdateUntilTheRestartRequest(cli, {});
    emulator->Signal(SIGKILL);
    const CliRun update = Finish(cli);
    EXPECT_EQ(update.exitCode, 7) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(
        QStringLiteral("A porta serial foi fechada durante a atualização. O rastreador pode ter "
                       "ficado no bootloader")))
        << update.err.toStdString();
    EXPECT_TRUE(update.err.contains(QStringLiteral("travo-cli update de novo")))
        << update.err.toStdString();
}

}  // namespace
// The ports a station works on: "--port all" leaves out what an automatic search must not open
// (a port over Bluetooth calls its paired phone for many seconds; a device Windows did not
// start never opens); ports given by name are taken as given.
TEST(StationPortNumbers, AllLeavesOutBluetoothAndNotStartedPorts) {
    using cli::StationPortNumbers;
    std::vector<ComPortEntry> machine(4);
    machine[0].number = 1;
    machine[1].number = 3;
    machine[2].number = 4;
    machine[2].bluetooth = true;
    machine[3].number = 5;
    machine[3].notStarted = true;
    struct Case {
        QStringList ports;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {{"all"}, {1, 3}},
        {{"COM4", "COM5"}, {4, 5}},  // named by the technician: tried
        {{"COM3", "nada"}, {3, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StationPortNumbers(c.ports, machine), c.numbers)
            << c.ports.join(',').toStdString();
    }
}

}  // namespace travo
