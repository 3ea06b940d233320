// The windows' jobs against the real emulator program leave their entries: the Perfil menu's
// read, compare and write, the update window, the installation check (amended when its report
// is saved) and a batch of the Estação, whose search of the ports leaves none.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include "firmware/ImageWriter.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "serial/FirmwareUpdater.h"
#include "session/InstallCheckRun.h"
#include "support_qt/AppFixture.h"
#include "ui/ProfileActions.h"
#include "ui/uAtualizacao.h"
#include "ui/uEstacao.h"
#include "ui/uVerificacao.h"

namespace travo::test {
namespace {

using history::Entry;

class WindowHistoryTest : public AppFixture {
protected:
    // The recorder is made current before AppFixture::SetUp, so the windows the fixture creates
    // find it already in place. Each test's history is its own SQLite file in a temporary
    // directory.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        historyPath = files.filePath(QStringLiteral("historico.sqlite"));
        recorder = std::make_unique<history::Recorder>(historyPath);
        history::Recorder::SetCurrent(recorder.get());
        AppFixture::SetUp();
    }
    // The order matters: the fixture tears down first, then the windows are dropped, and only then
    // is the current recorder cleared and destroyed. Any entry a window ends while closing still
    // reaches a live recorder.
    void TearDown() override {
        AppFixture::TearDown();
        // The windows end their jobs' entries as they go; the recorder outlives them.
        windows = AppWindows();
        history::Recorder::SetCurrent(nullptr);
        recorder.reset();
    }

    // Flush waits up to 20 s for pending entries to reach the file, and a separate Database then
    // reads them back. A failed list yields an empty vector, so the caller's size assertion
    // reports it. The tests' indexes show the newest entry comes first.
    std::vector<Entry> Entries() {
        EXPECT_TRUE(recorder->Flush(20000));
        history::Database db;
        EXPECT_TRUE(db.Open(historyPath, false)) << db.error().toStdString();
        return db.List({}, true).value_or(std::vector<Entry>{});
    }
    // Checks what every window job shares: the place is "window", the port is "COM" plus the
    // emulator's number, and the serial is the one passed to the emulator with --serial.
    void ExpectWindowEntry(const Entry& entry, const char* kind, const char* outcome) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(entry.kind, kind);
        EXPECT_EQ(entry.outcome, outcome) << entry.message.toStdString();
        EXPECT_EQ(entry.place, "window");
        EXPECT_EQ(entry.port, QStringLiteral("COM%1").arg(*emulator->com()));
        EXPECT_EQ(entry.serial, 3100421);
        EXPECT_GE(entry.endedMs, entry.startedMs);
    }
    // Looks up the main window's action by object name and fires it, just as a menu click would.
    void Trigger(const char* name) { main().findChild<QAction*>(QLatin1String(name))->trigger(); }
    // Polls until the Perfil batch stops running, allowing up to 20 s, so the next trigger does
    // not overlap it.
    void WaitBatch() {
        ASSERT_TRUE(WaitFor([&] { return !main().profileActions().batch().running(); }, 20000));
    }
    // Writes a firmware image to imagem.bin and returns its path. The first header field matches
    // the emulator's --bootloader 37. With this firmware length, the update test sees 20 packets.
    QString WriteImage(std::uint8_t version) {
        const std::vector<std::uint8_t> firmware(20 * 192 - 61, 0x3C);
        const auto image = BuildImage({37, version, 0x1234, 1700000000}, firmware);
        EXPECT_TRUE(image);
        const QString path = files.filePath(QStringLiteral("imagem.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image->data()),
                   static_cast<qint64>(image->size()));
        return path;
    }

    QTemporaryDir files;
    QString historyPath;
    std::unique_ptr<history::Recorder> recorder;
};

TEST_F(WindowHistoryTest, ThePerfilMenusReadCompareAndWrite) {
    // The serial given here is the one ExpectWindowEntry requires on every entry.
    OpenEmulator({"--serial", "3100421"});
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    Trigger("LerTodas");
    WaitBatch();
    const QString saved = files.filePath(QStringLiteral("frota.json"));
    // Each queued answer is taken by the next file prompt. Save and open both use frota.json, so
    // the compare runs against the profile just read.
    prompts.answers.push_back(saved);
    Trigger("SalvarPerfil");
    prompts.answers.push_back(saved);
    Trigger("AbrirPerfil");
    Trigger("CompararPerfil");
    WaitBatch();
    Trigger("GravarTodas");
    WaitBatch();

    // Only read, compare and write leave entries; saving and opening the profile leave none. The
    // write, run last, is first in the list.
    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    ExpectWindowEntry(entries[0], "write", "success");
    EXPECT_EQ(entries[0].message, "9 de 9 registros gravados e verificados.");
    ExpectWindowEntry(entries[1], "compare", "success");
    EXPECT_EQ(entries[1].message, "O equipamento tem exatamente os valores do perfil.");
    ExpectWindowEntry(entries[2], "read", "success");
    // Every job covers the same 9 registers. The write's records say "gravado e verificado", and
    // the read's and compare's records say "lido".
    for (const Entry& entry : entries) {
        const QJsonArray records = entry.details["records"].toArray();
        ASSERT_EQ(records.size(), 9) << entry.kind.toStdString();
        EXPECT_EQ(records[0]["result"].toString(),
                  entry.kind == "write" ? "gravado e verificado" : "lido");
    }
}

TEST_F(WindowHistoryTest, TheUpdateWindowsUpdateNamesTheVersionTheTrackerGot) {
    // "--bl-write-time 0" lets the bootloader emulator write without delay, so the update finishes
    // well inside the 30 s wait.
    OpenEmulator({"--serial", "3100421", "--bootloader", "37", "--bl-write-time", "0"});
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    const QString image = WriteImage(0x21);
    main().Atualizaodefirmware1Click();
    TFormAtualizacao& update = *windows.atualizacao;
    // The queued path is answered by the file prompt behind Button4Click. Button3Click then starts
    // the update, and the test waits until its single info box is shown.
    prompts.answers.push_back(image);
    update.Button4Click();
    update.Button3Click();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }, 30000));
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{InfoBox("Versão nova OK.")});

    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    ExpectWindowEntry(entries[0], "update", "success");
    EXPECT_EQ(entries[0].message, "Versão nova OK.");
    EXPECT_EQ(entries[0].newFirmware, 0x21);
    EXPECT_EQ(entries[0].details["packets"].toInt(), 20);
    EXPECT_EQ(entries[0].details["file"].toString(), image);
    // The rate must be at least 115200, so only a lower bound is checked.
    EXPECT_GE(entries[0].details["line_rate"].toInteger(), 115200);
}

// The verdict lost: the update asks the tracker, whose new version answers; the window records
// the update done, and the main window's status bar hears that answer too.
TEST_F(WindowHistoryTest, AnUpdateWhoseVerdictWasLostIsRecordedByWhatTheTrackerRuns) {
    // "--bl-lose-verdict" makes the emulator drop the bootloader's final verdict. The outcome must
    // then come from the version the restarted tracker reports.
    OpenEmulator(
        {"--serial", "3100421", "--bootloader", "37", "--bl-write-time", "0", "--bl-lose-verdict"});
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    const QString image = WriteImage(0x21);
    main().Atualizaodefirmware1Click();
    TFormAtualizacao& update = *windows.atualizacao;
    prompts.answers.push_back(image);
    update.Button4Click();
    update.Button3Click();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }, 30000));
    EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{InfoBox("Versão nova OK.")});
    // The link's connection already holds the new version, which the tracker reported after
    // restarting.
    EXPECT_EQ(link.connection().deviceVersion, 0x21);

    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    ExpectWindowEntry(entries[0], "update", "success");
    EXPECT_EQ(entries[0].message, "Versão nova OK.");
    EXPECT_EQ(entries[0].newFirmware, 0x21);
}

TEST_F(WindowHistoryTest, TheCheckIsEndedByItsVerdictAndAmendedByItsReport) {
    OpenEmulator({"--serial", "3100421"});
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    main().findChild<QAction*>(QStringLiteral("VerificarInstalacao1"))->trigger();
    TFormVerificacao& check = *windows.verificacao;
    // Starting and then stopping at once makes the check end failed, with all 7 items present and
    // no report files yet.
    check.findChild<QPushButton*>(QStringLiteral("BtnIniciar"))->click();
    ASSERT_TRUE(check.run().running());
    check.findChild<QPushButton*>(QStringLiteral("BtnParar"))->click();
    ASSERT_TRUE(
        WaitFor([&] { return check.run().phase() == InstallCheckRun::Phase::Done; }, 30000));

    std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    ExpectWindowEntry(entries[0], "check", "check-failed");
    EXPECT_TRUE(entries[0].message.startsWith(QStringLiteral("Resultado: REPROVADO")))
        << entries[0].message.toStdString();
    EXPECT_EQ(entries[0].details["items"].toArray().size(), 7);
    EXPECT_TRUE(entries[0].details["files"].toArray().isEmpty());

    // Vehicle and technician are filled in before the report is saved, so the amendment carries
    // them into the existing entry.
    check.findChild<QLineEdit*>(QStringLiteral("EditVeiculo"))->setText(QStringLiteral("ABC1D23"));
    check.findChild<QLineEdit*>(QStringLiteral("EditTecnico"))->setText(QStringLiteral("Ana"));
    const QString pdf = files.filePath(QStringLiteral("relatorio.pdf"));
    prompts.answers.push_back(pdf);
    check.findChild<QPushButton*>(QStringLiteral("BtnSalvarRelatorio"))->click();
    // Take clears the prompts shown while saving, so they do not leak into what follows.
    prompts.Take();

    // The save amends the one entry rather than adding a second one. Its files list holds the
    // chosen PDF and a JSON file with the same stem beside it.
    entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, "check-failed");
    EXPECT_EQ(entries[0].details["vehicle"].toString(), "ABC1D23");
    EXPECT_EQ(entries[0].details["technician"].toString(), "Ana");
    EXPECT_EQ(entries[0].details["files"].toArray(),
              (QJsonArray{pdf, files.filePath(QStringLiteral("relatorio.json"))}));
}

// A history that cannot be written: the job is done as ever, and the status line says why once.
TEST_F(WindowHistoryTest, AHistoryThatCannotBeWrittenIsSaidInTheStatusLine) {
    // The emulator is opened first. The fixture's recorder is then swapped for one whose path is a
    // directory, so every write to the history fails.
    OpenEmulator({"--serial", "3100421"});
    // The windows listen to the recorder before it can say anything.
    history::Recorder::SetCurrent(nullptr);
    recorder.reset();
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("pasta.sqlite")));
    const QString bad = files.filePath(QStringLiteral("pasta.sqlite"));
    recorder = std::make_unique<history::Recorder>(bad);
    history::Recorder::SetCurrent(recorder.get());
    // Connects the windows to this recorder's messages before it records anything. The failure is
    // only heard through this link.
    ShowHistoryMessages(windows, *recorder);
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    Trigger("LerTodas");
    // The read itself still succeeds, as the result window's summary shows.
    WaitBatch();
    EXPECT_EQ(main().profileActions().resultWindow()->findChild<QLabel*>("LabelResumo")->text(),
              "9 de 9 registros lidos.");
    // Flush still returns true here. By then the status bar holds one message naming the path in
    // native separators and the reason.
    ASSERT_TRUE(recorder->Flush(20000));
    EXPECT_EQ(main().statusBar()->currentMessage().toStdString(),
              QStringLiteral("O histórico não pôde ser gravado (%1): o caminho não é um arquivo.")
                  .arg(QDir::toNativeSeparators(bad))
                  .toStdString());
}

// The machine's ports that are this test's emulators.
std::vector<ComPortEntry> EmulatorPorts() {
    // Keeps only /dev/pts/ devices, so the station's search sees this test's emulators and not the
    // machine's real ports.
    std::vector<ComPortEntry> ports;
    for (const ComPortEntry& port : ListComPorts()) {
        if (port.devicePath.rfind("/dev/pts/", 0) == 0) {
            ports.push_back(port);
        }
    }
    return ports;
}

TEST_F(WindowHistoryTest, AStationBatchLeavesAnEntryPerTrackerAndItsSearchNone) {
    std::vector<std::unique_ptr<EmulatorProcess>> trackers;
    // Two emulators with distinct serials; each one's banner must appear within 5 s before the
    // windows are created.
    for (const char* serial : {"1001", "1002"}) {
        trackers.push_back(std::make_unique<EmulatorProcess>(
            runtime.path(), std::vector<std::string>{"--serial", serial, "--bootloader", "37",
                                                     "--bl-write-time", "0", "--quiet"}));
        ASSERT_TRUE(trackers.back()->ReadBanner(Millis(5000)));
    }
    // The windows list ports through EmulatorPorts, so the station finds exactly these two
    // trackers.
    CreateWindows(EmulatorPorts);
    TFormEstacao& station = *windows.estacao;
    // The spy exists before start() runs, so a signal emitted during start() is counted. Only if
    // none came yet does it wait up to 60 s.
    const auto runToEnd = [&](const std::function<void()>& start) {
        QSignalSpy ended(&station, &TFormEstacao::activityEnded);
        start();
        ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
    };
    // Opening the station runs its search of the ports, which must leave no entry.
    runToEnd([&] { main().findChild<QAction*>(QStringLiteral("Estacao1"))->trigger(); });
    // The queued image answers the station's file prompt for the batch update of both trackers.
    prompts.answers.push_back(WriteImage(0x21));
    runToEnd(
        [&] { station.findChild<QPushButton*>(QStringLiteral("BtnAtualizarFirmware"))->click(); });

    const std::vector<Entry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // Entry order is not checked; the serial set only requires one entry per tracker.
    std::set<qint64> serials;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.serial);
        EXPECT_EQ(entry.kind, "update");
        EXPECT_EQ(entry.place, "station");
        EXPECT_EQ(entry.outcome, "success") << entry.message.toStdString();
        EXPECT_EQ(entry.newFirmware, 0x21);
        serials.insert(entry.serial);
    }
    EXPECT_EQ(serials, (std::set<qint64>{1001, 1002}));
}

}  // namespace
}  // namespace travo::test
