// travo-cli on many ports at once, as a fleet station runs it: the real program against
// several real emulator programs, each with its own serial number and, for some, its own fault.
// Standard output is a pipe here, so every event is a JSON line and the table goes to standard
// error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include <signal.h>

#include "CliProcess.h"
#include "config/ConfigCodec.h"
#include "session/ConfigBatch.h"
#include "session/ProfileFile.h"
#include "support/EmulatorProcess.h"
#include "support_qt/EventWait.h"

namespace travo {
namespace {

using test::EmulatorProcess;
using test::WaitFor;

struct StationOutput {
    int exitCode = -1;
    std::vector<QJsonObject> events;  // every JSON line of standard output, in order
    QString err;
    // The table's rows by COM: serial, model, result, time.
    std::map<QString, QStringList> table;

    // The "finished" event of a port.
    QJsonObject Finished(const QString& port) const {
        for (const QJsonObject& event : events) {
            if (event.value("event").toString() == "finished" &&
                event.value("port").toString() == port) {
                return event;
            }
        }
        return {};
    }
    QJsonObject Summary() const { return events.empty() ? QJsonObject() : events.back(); }
};

class StationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    // One more tracker; returns its port, "COMn".
    QString AddTracker(std::uint32_t serial, const QStringList& options = {}) {
        std::vector<std::string> args = {"--quiet", "--serial", std::to_string(serial)};
        for (const QString& option : options) {
            args.push_back(option.toStdString());
        }
        emulators.push_back(std::make_unique<EmulatorProcess>(runtime.path().toStdString(), args));
        EXPECT_TRUE(emulators.back()->ReadBanner());
        return QStringLiteral("COM%1").arg(emulators.back()->com().value_or(0));
    }

    void Launch(QProcess& process, const QStringList& arguments) {
        test::StartWithRuntime(process, runtime.path(), QStringLiteral(TRAVO_CLI_PATH), arguments);
    }
    StationOutput Finish(QProcess& process, int deadlineMs = 90000) {
        WaitFor([&] { return process.state() == QProcess::NotRunning; }, deadlineMs);
        StationOutput run;
        if (process.state() == QProcess::NotRunning &&
            process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
            run.events.push_back(document.object());
        }
        run.err = QString::fromUtf8(process.readAllStandardError());
        const QStringList lines = run.err.split(QLatin1Char('\n'));
        const qsizetype header =
            lines.indexOf(QStringLiteral("COM\tSerial\tModelo\tResultado\tTempo"));
        EXPECT_GE(header, 0) << run.err.toStdString();
        for (qsizetype k = header + 1; header >= 0 && k < lines.size(); ++k) {
            const QStringList fields = lines[k].split(QLatin1Char('\t'));
            if (fields.size() == 5) {
                run.table[fields[0]] = fields.mid(1);
            }
        }
        return run;
    }
    StationOutput Run(const QStringList& arguments) {
        QProcess process;
        Launch(process, arguments);
        return Finish(process);
    }

    // The first emulator's records as a profile file.
    QString SaveProfileOfFirst() {
        ProfileDocument profile;
        for (const std::uint8_t id : ConfigBatch::AllRecords()) {
            const auto bytes = emulators.front()->RecordBytes(id);
            const auto decoded = DecodeConfigRecord(bytes.data(), bytes.size());
            EXPECT_TRUE(decoded.has_value()) << int(id);
            profile.records.push_back({id, decoded->values, bytes});
        }
        const QString path = runtime.filePath(QStringLiteral("perfil.json"));
        QString error;
        EXPECT_TRUE(SaveProfile(path, profile, &error)) << error.toStdString();
        return path;
    }

    // A small image for the bootloader model 37, made with travo-image.
    QString MakeImage() {
        QFile firmware(runtime.filePath(QStringLiteral("firmware.bin")));
        EXPECT_TRUE(firmware.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int k = 0; k < 900; ++k) {
            bytes.append(static_cast<char>(k * 13));
        }
        firmware.write(bytes);
        firmware.close();
        const QString image = runtime.filePath(QStringLiteral("image.bin"));
        QProcess tool;
        tool.start(QStringLiteral(TRAVO_IMAGE_PATH),
                   {"make", "--model", "37", "--version", "0x25", "--id", "7", "--time",
                    "1700000000", firmware.fileName(), "-o", image});
        EXPECT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return image;
    }

    QTemporaryDir runtime;
    std::vector<std::unique_ptr<EmulatorProcess>> emulators;
};

// One profile to five trackers: two take it, one refuses every write, one is silent from the
// start, one hangs up part way. Each failure is named on its own row, the good ones are written
// and verified, and the status is the worst: a record refused.
TEST_F(StationTest, AProfileWrittenToManyTrackersNamesEachFailureOnItsRow) {
    const QString good1 = AddTracker(1001);
    const QString good2 = AddTracker(1002);
    const QString rejects = AddTracker(1003, {"--reject-writes"});
    const QString silent = AddTracker(1004, {"--silent-after", "0"});
    // At 1200 bit/s the write takes seconds: the hang-up lands in the middle of it.
    const QString hangsUp = AddTracker(1005, {"--line-rate", "1200", "--hangup-after", "1.5"});
    const QString profile = SaveProfileOfFirst();

    const StationOutput run = Run({"--port", QStringList{good1, good2, rejects}.join(','), "--port",
                                   silent, "--port", hangsUp, "write", profile});

    EXPECT_EQ(run.exitCode, 5) << run.err.toStdString();
    ASSERT_EQ(run.table.size(), 5u) << run.err.toStdString();
    for (const QString& port : {good1, good2}) {
        EXPECT_EQ(run.table.at(port).value(2), "OK") << port.toStdString();
        EXPECT_EQ(run.Finished(port).value("status").toInt(), 0);
        // The row's own output: nine records written and verified.
        int verified = 0;
        for (const QJsonObject& event : run.events) {
            if (event.value("port").toString() == port &&
                event.value("event").toString() == "output") {
                verified += static_cast<int>(
                    event.value("text").toString().count(QStringLiteral("gravado e verificado")));
            }
        }
        EXPECT_EQ(verified, 9) << port.toStdString();
    }
    EXPECT_EQ(emulators[0]->stored().size(), 9u);
    EXPECT_EQ(emulators[1]->stored().size(), 9u);
    EXPECT_EQ(run.table.at(good2).value(0), "1002");
    EXPECT_EQ(run.table.at(good2).value(1), "TRAVO-MICRO");

    EXPECT_EQ(run.Finished(rejects).value("status").toInt(), 5);
    EXPECT_EQ(run.table.at(rejects).value(0), "1003");
    EXPECT_TRUE(emulators[2]->stored().empty());

    EXPECT_EQ(run.Finished(silent).value("status").toInt(), 3);
    EXPECT_EQ(run.table.at(silent).value(2).toStdString(),
              QStringLiteral("Nenhum rastreador respondeu à identificação na porta %1.")
                  .arg(silent)
                  .toStdString());

    EXPECT_EQ(run.Finished(hangsUp).value("status").toInt(), 2);
    EXPECT_EQ(run.table.at(hangsUp).value(2).toStdString(), "Erro ao tentar ler da porta.");

    const QJsonObject summary = run.Summary();
    EXPECT_EQ(summary.value("event").toString(), "summary");
    EXPECT_EQ(summary.value("status").toInt(), 5);
    EXPECT_EQ(summary.value("trackers").toInt(), 5);
    EXPECT_EQ(summary.value("succeeded").toInt(), 2);
}

// A firmware for four trackers at once: two are updated, one's bootloader is of another
// model, one goes silent. The status says the update failed.
TEST_F(StationTest, AnUpdateOfManyTrackersEndsEachOnItsOwn) {
    const QString image = MakeImage();
    const QString good1 = AddTracker(2001, {"--bootloader", "37", "--bl-write-time", "0"});
    const QString good2 = AddTracker(2002, {"--bootloader", "37", "--bl-write-time", "0"});
    const QString otherModel = AddTracker(2003, {"--bootloader", "51", "--bl-write-time", "0"});
    const QString silent = AddTracker(2004, {"--bootloader", "37", "--silent-after", "0"});

    const StationOutput run =
        Run({"--port", QStringList{good1, good2, otherModel, silent}.join(','), "update", image});

    EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
    for (const QString& port : {good1, good2}) {
        EXPECT_EQ(run.table.at(port).value(2), "OK") << run.err.toStdString();
    }
    for (int k = 0; k < 2; ++k) {
        const auto line = emulators[static_cast<std::size_t>(k)]->ReadLine(test::Millis(5000));
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->rfind("firmware ", 0), 0u) << *line;
    }
    EXPECT_EQ(run.table.at(otherModel).value(2).toStdString(),
              "Modelo de equipamento diferente da versão de firmware.");
    EXPECT_EQ(run.table.at(otherModel).value(0), "2003");
    EXPECT_EQ(run.Finished(silent).value("status").toInt(), 7);
    EXPECT_EQ(run.table.at(silent).value(2).toStdString(),
              "Erro ao enviar o comando de identificação.");
    // Progress went out as events, each port on its own.
    int progress = 0;
    for (const QJsonObject& event : run.events) {
        progress += event.value("event").toString() == "progress" &&
                            event.value("port").toString() == good1 && event.contains("percent")
                        ? 1
                        : 0;
    }
    EXPECT_GE(progress, 2);
}

// "read -o PASTA/" on two trackers: one profile per serial number.
TEST_F(StationTest, ReadIntoAFolderNamesEachProfileBySerial) {
    const QString a = AddTracker(3001);
    const QString b = AddTracker(3002);
    const QString folder = runtime.filePath(QStringLiteral("perfis")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));

    const StationOutput run = Run({"--port", a + QLatin1Char(',') + b, "read", "-o", folder});

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const std::uint32_t serial : {3001u, 3002u}) {
        const ProfileLoad load = LoadProfile(folder + QString::number(serial) + ".json");
        ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
        ASSERT_TRUE(load.profile->tracker.has_value());
        EXPECT_EQ(load.profile->tracker->serial, serial);
        EXPECT_EQ(load.profile->records.size(), 9u);
    }
}

// A port nobody offers is a row of its own, its failure said for that row; the tracker beside
// it answers all the same.
TEST_F(StationTest, APortNobodyOffersFailsOnItsOwnRow) {
    const QString tracker = AddTracker(5001);
    const StationOutput run = Run({"--port", tracker + QStringLiteral(",COM7"), "identify"});

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_EQ(run.table.at(tracker).value(2), "OK");
    EXPECT_EQ(run.table.at(QStringLiteral("COM7")).value(2).toStdString(),
              "A porta COM7 não existe.");
}

// "--port all" takes every port where a tracker answers; SIGINT part way through a write stops
// every link, and the table so far is printed with the interruption's status.
TEST_F(StationTest, AllPortsThenAnInterruptStopsEveryLink) {
    const QString a = AddTracker(4001, {"--line-rate", "1200"});
    const QString b = AddTracker(4002, {"--line-rate", "1200"});
    const QString profile = SaveProfileOfFirst();

    QProcess cli;
    Launch(cli, {"--port", "all", "write", "--no-verify", profile});
    ASSERT_TRUE(WaitFor(
        [&] { return emulators[0]->stored().size() >= 1 && emulators[1]->stored().size() >= 1; },
        30000));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    const StationOutput run = Finish(cli, 20000);

    EXPECT_EQ(run.exitCode, 6) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Interrompido."))) << run.err.toStdString();
    // Only the two trackers are rows; any other port of the machine answered nothing.
    ASSERT_EQ(run.table.size(), 2u) << run.err.toStdString();
    for (const QString& port : {a, b}) {
        EXPECT_EQ(run.Finished(port).value("status").toInt(), 6);
        EXPECT_EQ(run.table.at(port).value(2), "Interrompido.");
    }
    EXPECT_TRUE(run.Summary().value("interrupted").toBool());
    // Neither tracker was given every record.
    EXPECT_LT(emulators[0]->stored().size(), 9u);
    EXPECT_LT(emulators[1]->stored().size(), 9u);
}

}  // namespace
}  // namespace travo
