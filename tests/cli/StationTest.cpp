// travo-cli on many ports at once, as a fleet station runs it: the real program against
// several real emulator programs, each with its own serial number and, for some, its own fault.
// Standard output is a pipe here, so every event is a JSON line and the table goes to standard
// error.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include "CliProcess.h"
#include "config/ConfigCodec.h"
#include "connection/DisplayTexts.h"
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
    // "--port all" also tries the machine's own serial ports, which another test running at the
    // same time may hold (a failed row, status 2): the rows of ports not in `ours` are never a
    // tracker's.
    void ExpectNoOtherTracker(const QStringList& ours) const {
        for (const auto& [port, row] : table) {
            if (!ours.contains(port)) {
                EXPECT_EQ(row.value(0), "") << port.toStdString() << ": " << err.toStdString();
                EXPECT_EQ(Finished(port).value("status").toInt(), 2) << port.toStdString();
            }
        }
    }
    // The files a port's command wrote, from its "finished" event.
    QStringList Files(const QString& port) const {
        QStringList files;
        for (const QJsonValue& file : Finished(port).value("files").toArray()) {
            files << file.toString();
        }
        return files;
    }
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
    // Its row sent the abandon before its port closed: the old firmware answers again within
    // seconds.
    const StationOutput identify =
        Run({"--port", otherModel + QStringLiteral(",COM7"), "identify"});
    EXPECT_EQ(identify.table.at(otherModel).value(2), "OK") << identify.err.toStdString();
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
    // The two trackers are rows; any other port of the machine answered nothing (or was held by
    // another program).
    run.ExpectNoOtherTracker({a, b});
    for (const QString& port : {a, b}) {
        EXPECT_EQ(run.Finished(port).value("status").toInt(), 6);
        EXPECT_EQ(run.table.at(port).value(2), "Interrompido.");
    }
    EXPECT_TRUE(run.Summary().value("interrupted").toBool());
    // Neither tracker was given every record.
    EXPECT_LT(emulators[0]->stored().size(), 9u);
    EXPECT_LT(emulators[1]->stored().size(), 9u);
}

// Two trackers with one serial number: neither file replaces the other. The second row's
// files get its COM number in their names, and its row and the summary say so.
TEST_F(StationTest, TwoTrackersWithOneSerialKeepBothFiles) {
    // One serial, two versions: each file shows whose it is.
    const QString a = AddTracker(1001, {"--version", "0x12"});
    const QString b = AddTracker(1001, {"--version", "0x13"});
    const std::map<QString, int> versionOf = {{a, 0x12}, {b, 0x13}};
    const QString folder = runtime.filePath(QStringLiteral("same")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));

    const StationOutput read = Run({"--port", a + QLatin1Char(',') + b, "read", "-o", folder});

    EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
    QStringList clashing;
    for (const QString& port : {a, b}) {
        const QStringList files = read.Files(port);
        ASSERT_EQ(files.size(), 1) << port.toStdString();
        const ProfileLoad load = LoadProfile(files[0]);
        ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
        EXPECT_EQ(load.profile->tracker->serial, 1001u);
        EXPECT_EQ(load.profile->tracker->version, versionOf.at(port)) << port.toStdString();
        if (files[0] != folder + "1001.json") {
            clashing << port;
            EXPECT_EQ(files[0], folder + "1001-" + port + ".json");
            EXPECT_TRUE(read.table.at(port).value(2).startsWith("OK; serial 1001 repetido"))
                << read.table.at(port).value(2).toStdString();
        } else {
            EXPECT_EQ(read.table.at(port).value(2), "OK");
        }
    }
    ASSERT_EQ(clashing.size(), 1) << read.err.toStdString();
    EXPECT_EQ(read.Summary().value("clashes").toInt(), 1);
    EXPECT_TRUE(read.err.contains(QStringLiteral("Serial repetido em 1 porta(s)")))
        << read.err.toStdString();

    // The installation check's reports, a PDF named as a file and the JSON in a folder.
    const QString reports = runtime.filePath(QStringLiteral("rep")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(reports));
    const StationOutput check = Run({"--port", a + QLatin1Char(',') + b, "check", "--pdf",
                                     reports + "r.pdf", "--json", reports, "--timeout", "60"});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    QStringList written;
    for (const QString& port : {a, b}) {
        written += check.Files(port);
    }
    written.sort();
    const QString second = check.Files(a).value(0).contains(a) ? a : b;
    EXPECT_EQ(written, (QStringList{reports + "1001-" + second + ".json", reports + "1001.json",
                                    reports + "r-1001-" + second + ".pdf", reports + "r-1001.pdf"}))
        << check.err.toStdString();
    for (const QString& file : written) {
        EXPECT_TRUE(QFileInfo(file).size() > 0) << file.toStdString();
    }
    EXPECT_EQ(check.Summary().value("clashes").toInt(), 1);
}

// The reader of standard output goes away part way (a pipe into a viewer that was closed): the
// updates run to their end, the trackers are updated, standard error says why the output
// stopped, and the status is 9.
TEST_F(StationTest, AReaderThatGoesAwayLeavesEveryUpdateToItsEnd) {
    const QString image = MakeImage();
    // Two ports: a reader that takes the first lines and leaves. One port writes standard
    // output only at the end: a reader gone from the start.
    const std::pair<int, const char*> cases[] = {{2, "head -n 3 >/dev/null"}, {1, "true"}};
    for (const auto& [ports, reader] : cases) {
        SCOPED_TRACE(reader);
        emulators.clear();
        QStringList names;
        for (int k = 0; k < ports; ++k) {
            names << AddTracker(6001 + static_cast<std::uint32_t>(k),
                                {"--bootloader", "37", "--bl-write-time", "0"});
        }
        QProcess cli;
        // The shell reports the program's own status, not the reader's.
        test::StartWithRuntime(
            cli, runtime.path(), QStringLiteral("/bin/bash"),
            {"-c", QStringLiteral("\"$0\" \"$@\" | %1; exit ${PIPESTATUS[0]}").arg(reader),
             TRAVO_CLI_PATH, "--port", names.join(','), "update", image});
        WaitFor([&] { return cli.state() == QProcess::NotRunning; }, 90000);
        ASSERT_EQ(cli.state(), QProcess::NotRunning);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(cli.exitCode(), 9) << err.toStdString();
        EXPECT_EQ(err.count(QStringLiteral(
                      "Erro ao tentar escrever na saída padrão (a saída está fechada).")),
                  1)
            << err.toStdString();
        for (const auto& emulator : emulators) {
            const auto line = emulator->ReadLine(test::Millis(5000));
            ASSERT_TRUE(line.has_value());
            EXPECT_EQ(line->rfind("firmware ", 0), 0u) << *line;
        }
        if (ports > 1) {
            EXPECT_TRUE(err.contains(QStringLiteral("2 de 2 rastreador(es) com sucesso.")))
                << err.toStdString();
        }
    }
}

// "--port all" with one tracker's port held by another program: that port is a failed row of
// its own, not a port without a tracker.
TEST_F(StationTest, AllPortsCountsABusyPortAsAFailedRow) {
    const QString free = AddTracker(7001);
    const QString held = AddTracker(7002);
    QProcess holder;
    Launch(holder, {"--port", held, "monitor"});
    ASSERT_TRUE(holder.waitForReadyRead(10000));

    const StationOutput run = Run({"--port", "all", "identify"});
    holder.kill();
    holder.waitForFinished(5000);

    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    run.ExpectNoOtherTracker({free, held});
    EXPECT_EQ(run.table.at(free).value(2), "OK");
    EXPECT_TRUE(run.table.at(held).value(2).contains(QStringLiteral("em uso")))
        << run.table.at(held).value(2).toStdString();
    EXPECT_FALSE(run.Finished(held).contains("absent"));
    EXPECT_EQ(run.Finished(held).value("status").toInt(), 2);
    // Counted in the summary as a port of the station.
    EXPECT_EQ(run.Summary().value("trackers").toInt(), static_cast<int>(run.table.size()));
    EXPECT_EQ(run.Summary().value("succeeded").toInt(), 1);
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("1 de %1 rastreador(es) com sucesso.").arg(run.table.size())));
}

// A tracker's port lost after the restart request: the row says the tracker may be waiting in
// its bootloader and how to recover it, and counts as a failed update. The other tracker is
// updated, and its row carries the version it answers with afterwards.
TEST_F(StationTest, APortLostDuringAnUpdateSaysHowToRecoverTheTracker) {
    const QString image = MakeImage();
    const QString good = AddTracker(8001, {"--bootloader", "37", "--bl-write-time", "0"});
    // Not quiet: its log shows the restart request arriving.
    emulators.push_back(std::make_unique<EmulatorProcess>(
        runtime.path().toStdString(),
        std::vector<std::string>{"--serial", "8002", "--bootloader", "37"}));
    ASSERT_TRUE(emulators.back()->ReadBanner());
    const QString lost = QStringLiteral("COM%1").arg(emulators.back()->com().value_or(0));

    QProcess cli;
    Launch(cli, {"--port", good + QLatin1Char(',') + lost, "update", image});
    ASSERT_TRUE(
        WaitFor([&] { return emulators.back()->StderrText().find("<- 0xB0") != std::string::npos; },
                10000));
    emulators.back()->Signal(SIGKILL);
    const StationOutput run = Finish(cli);

    EXPECT_EQ(run.exitCode, 7) << run.err.toStdString();
    EXPECT_EQ(run.Finished(lost).value("status").toInt(), 7);
    const QString result = run.table.at(lost).value(2);
    EXPECT_TRUE(
        result.startsWith(QStringLiteral("A porta serial foi fechada durante a "
                                         "atualização. O rastreador pode ter ficado no "
                                         "bootloader")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("atualize-o de novo"))) << result.toStdString();

    EXPECT_EQ(run.table.at(good).value(2), "OK");
    // The image's version, 0x25, as the new firmware identifies itself.
    EXPECT_EQ(run.Finished(good).value("version").toString(),
              QString::fromStdString(TextoVersao(0x25)));
    for (const QJsonObject& event : run.events) {
        if (event.value("event").toString() == "progress") {
            EXPECT_FALSE(event.value("step").toString().isEmpty())
                << QJsonDocument(event).toJson().toStdString();
        }
    }
}

// Where "read -o" cannot put a profile per tracker is refused before any port is opened; a
// file name without an extension keeps ".json" after the serial number.
TEST_F(StationTest, ReadOutputTargetsAreCheckedBeforeAnythingIsSent) {
    const QString a = AddTracker(9001);
    const QString b = AddTracker(9002);
    const QString ports = a + QLatin1Char(',') + b;
    const QString regular = runtime.filePath(QStringLiteral("arquivo"));
    {
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        QString output;
        const char* problem;
    };
    const Case refused[] = {
        {QStringLiteral("/dev/null"), "não é um arquivo comum"},
        {regular + QLatin1Char('/'), "não é uma pasta"},
        {runtime.filePath(QStringLiteral("falta")) + QLatin1Char('/'), "a pasta não existe"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.output.toStdString());
        const StationOutput run = Run({"--port", ports, "read", "-o", c.output});
        EXPECT_EQ(run.exitCode, 9) << run.err.toStdString();
        for (const QString& port : {a, b}) {
            EXPECT_EQ(run.table.at(port).value(2),
                      QStringLiteral("Erro ao tentar gravar o perfil \"%1\" (%2).")
                          .arg(c.output, QString::fromUtf8(c.problem)));
            // Refused before the port was opened: nobody identified.
            EXPECT_EQ(run.table.at(port).value(0), "");
        }
    }
    EXPECT_TRUE(QDir(QStringLiteral("/dev")).entryList({QStringLiteral("null-*")}).isEmpty());

    const QString bare = runtime.filePath(QStringLiteral("perfil"));
    const StationOutput run = Run({"--port", ports, "read", "-o", bare});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* serial : {"9001", "9002"}) {
        EXPECT_TRUE(LoadProfile(bare + "-" + serial + ".json").profile.has_value()) << serial;
    }
}

// A link left by a port killed with SIGKILL, to the pseudo-terminal a live emulator now has:
// the device is listed once, under the live emulator's own (newer) number.
TEST_F(StationTest, AStaleLinkGivesTheDeviceNoSecondNumber) {
    const QString live = AddTracker(9501);
    const QString stale =
        QDir(runtime.filePath(QStringLiteral("travo/ports"))).filePath(QStringLiteral("COM250"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(emulators[0]->device()), stale));
    const timespec before[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), before, AT_SYMLINK_NOFOLLOW),
        0);

    QProcess ports;
    Launch(ports, {"ports"});
    ASSERT_TRUE(ports.waitForFinished(10000));
    const QString listed = QString::fromUtf8(ports.readAllStandardOutput());
    EXPECT_EQ(listed.count(QString::fromStdString(emulators[0]->device()) + QLatin1Char('\t')), 1)
        << listed.toStdString();
    EXPECT_TRUE(listed.contains(live + QLatin1Char('\t'))) << listed.toStdString();
    EXPECT_FALSE(listed.contains(QStringLiteral("COM250"))) << listed.toStdString();

    const StationOutput run = Run({"--port", "all", "identify"});
    run.ExpectNoOtherTracker({live});
    EXPECT_EQ(run.table.count(QStringLiteral("COM250")), 0u) << run.err.toStdString();
    EXPECT_EQ(run.table.at(live).value(0), "9501");
    EXPECT_EQ(run.table.at(live).value(2), "OK");
}

}  // namespace
}  // namespace travo
