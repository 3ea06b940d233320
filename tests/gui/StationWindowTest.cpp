#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>

#include "config/ConfigCodec.h"
#include "config/ConfigRecords.h"
#include "config/PageWorkflow.h"
#include "firmware/ImageWriter.h"
#include "session/ProfileFile.h"
#include "support_qt/AppFixture.h"
#include "ui/uEstacao.h"

namespace travo::test {
namespace {

enum Column { kPort, kSerial, kModel, kVersion, kProgress, kResult, kTime };

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

// The machine's ports that are pseudo-terminals: the emulators of this test, without the
// machine's own serial ports (which the station would otherwise try too).
std::vector<ComPortEntry> EmulatorPorts() {
    std::vector<ComPortEntry> ports;
    for (const ComPortEntry& port : ListComPorts()) {
        if (port.devicePath.rfind("/dev/pts/", 0) == 0) {
            ports.push_back(port);
        }
    }
    return ports;
}

// The station window over real emulator programs: three trackers for the station (serials
// 1001, 1002 and 1003, the last refusing every write; all take firmware updates), one more
// open in the main window (serial 4000) and one that never answers.
class StationWindowTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        for (const char* serial : {"1001", "1002", "1003"}) {
            std::vector<std::string> options{"--serial", serial, "--bootloader", "37", "--quiet"};
            if (std::string(serial) == "1003") {
                options.push_back("--reject-writes");
            }
            trackers.push_back(Start(options));
        }
        busy = Start({"--serial", "4000", "--quiet"});
        silent = Start({"--silent-after", "0", "--quiet"});
        CreateWindows(EmulatorPorts);
        auto* item = main().findChild<QAction*>(QStringLiteral("COM%1").arg(*busy->com()));
        ASSERT_NE(item, nullptr);
        item->trigger();
        Open();
        ASSERT_TRUE(link.isOpen());
    }

    std::unique_ptr<EmulatorProcess> Start(const std::vector<std::string>& options) {
        auto emulator = std::make_unique<EmulatorProcess>(runtime.path(), options);
        EXPECT_TRUE(emulator->ReadBanner(Millis(5000))) << emulator->StderrText();
        EXPECT_GT(emulator->com().value_or(0), 0);
        return emulator;
    }

    TFormEstacao& station() { return *windows.estacao; }
    template <typename T = QWidget>
    T* find(const char* name) {
        T* widget = station().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTableWidget* table() { return find<QTableWidget>("TabelaPortas"); }
    // The table row of an emulator's port.
    int Row(const EmulatorProcess& emulator) {
        const QString name = QStringLiteral("COM%1").arg(*emulator.com());
        for (int row = 0; row < table()->rowCount(); ++row) {
            if (table()->item(row, kPort)->text() == name) {
                return row;
            }
        }
        ADD_FAILURE() << "no row for " << name.toStdString();
        return 0;
    }
    QString Cell(const EmulatorProcess& emulator, int column) {
        return table()->item(Row(emulator), column)->text();
    }
    bool Tickable(const EmulatorProcess& emulator) {
        return table()->item(Row(emulator), kPort)->flags().testFlag(Qt::ItemIsUserCheckable);
    }
    bool Ticked(const EmulatorProcess& emulator) {
        return table()->item(Row(emulator), kPort)->checkState() == Qt::Checked;
    }
    QString Text(const char* label) { return find<QLabel>(label)->text(); }

    // Runs a click (or anything) and waits until the search or job it starts has ended.
    void RunToEnd(const std::function<void()>& start, int timeoutMs = 30000) {
        QSignalSpy ended(&station(), &TFormEstacao::activityEnded);
        start();
        ASSERT_TRUE(ended.count() > 0 || ended.wait(timeoutMs));
        ASSERT_FALSE(station().searching() || station().jobRunning());
    }
    void OpenStation() {
        RunToEnd([this] { main().findChild<QAction*>(QStringLiteral("Estacao1"))->trigger(); });
        ASSERT_TRUE(station().isVisible());
    }

    // An image of 600 packets: an update of it is under way for a while.
    std::string WriteLongImage() {
        const std::vector<std::uint8_t> firmware(600 * 192, 0x5A);
        const auto image = BuildImage({37, 0x21, 0x1234, 1700000000}, firmware);
        EXPECT_TRUE(image);
        const std::string path = work.File("frota.bin");
        if (image) {
            WriteBytes(path, *image);
        }
        return path;
    }

    // The first two trackers were told to abandon their update: each is back on its old
    // firmware ("firmware-end …", not "firmware …").
    void ExpectUpdatesAbandoned() {
        for (int k : {0, 1}) {
            std::string end;
            while (const auto line =
                       trackers[static_cast<std::size_t>(k)]->ReadLine(Millis(5000))) {
                if (line->rfind("firmware", 0) == 0) {
                    end = *line;
                    break;
                }
            }
            EXPECT_EQ(end.rfind("firmware-end ", 0), 0u) << k << ": " << end;
        }
    }

    std::vector<std::unique_ptr<EmulatorProcess>> trackers;
    std::unique_ptr<EmulatorProcess> busy;
    std::unique_ptr<EmulatorProcess> silent;
    TempDir work;
};

TEST_F(StationWindowTest, ListsTheTrackersTheBusyPortAndThePortWithoutTracker) {
    OpenStation();
    EXPECT_EQ(station().windowTitle(), "Estação");
    EXPECT_EQ(station().windowModality(), Qt::NonModal);
    EXPECT_EQ(table()->rowCount(), 5);
    const char* serials[] = {"1001", "1002", "1003"};
    for (std::size_t k = 0; k < trackers.size(); ++k) {
        SCOPED_TRACE(serials[k]);
        EXPECT_EQ(Cell(*trackers[k], kSerial), serials[k]);
        EXPECT_EQ(Cell(*trackers[k], kModel), "TRAVO-MICRO");
        EXPECT_EQ(Cell(*trackers[k], kVersion), "V1.02 - (oficial)");
        EXPECT_EQ(Cell(*trackers[k], kResult), "");
        EXPECT_TRUE(Tickable(*trackers[k]));
        EXPECT_TRUE(Ticked(*trackers[k]));
    }
    // The main window's port is left alone, and the main window's work goes on.
    EXPECT_EQ(Cell(*busy, kResult), "Em uso na janela principal");
    EXPECT_EQ(Cell(*busy, kSerial), "");
    EXPECT_FALSE(Tickable(*busy));
    EXPECT_FALSE(Ticked(*busy));
    EXPECT_TRUE(link.isOpen());
    EXPECT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }));
    EXPECT_EQ(Cell(*silent, kResult), "Sem rastreador");
    EXPECT_FALSE(Tickable(*silent));
    EXPECT_FALSE(Ticked(*silent));
    EXPECT_EQ(Text("LabelStatusEstacao"), "3 rastreador(es) encontrado(s) em 5 porta(s).");
    EXPECT_TRUE(find("BtnGravarPerfil")->isEnabled());

    // Nothing ticked, nothing to do.
    for (const auto& tracker : trackers) {
        table()->item(Row(*tracker), kPort)->setCheckState(Qt::Unchecked);
    }
    EXPECT_FALSE(find("BtnGravarPerfil")->isEnabled());
    EXPECT_FALSE(find("BtnAtualizarFirmware")->isEnabled());
    EXPECT_FALSE(find("BtnLerTudo")->isEnabled());

    // The main window lets its port go: the station looks for a tracker there.
    RunToEnd([this] { main().MenuSerialFecharClick(); });
    EXPECT_EQ(Cell(*busy, kSerial), "4000");
    EXPECT_TRUE(Tickable(*busy));
    EXPECT_TRUE(Ticked(*busy));
}

// One profile for every ticked tracker: read all of them into a folder, then write one of those
// profiles, changed to "only the configurable APN" (asked first), to all three; the tracker that
// refuses writes fails alone. The report holds the table.
TEST_F(StationWindowTest, ReadsIntoAFolderWritesAProfileAndSavesTheReport) {
    OpenStation();
    const QString folder = QString::fromStdString(work.File("perfis"));
    ASSERT_TRUE(QDir().mkpath(folder));
    prompts.answers = {folder};
    RunToEnd([this] { find<QPushButton>("BtnLerTudo")->click(); });
    for (const auto& tracker : trackers) {
        const QString serial = Cell(*tracker, kSerial);
        EXPECT_EQ(Cell(*tracker, kResult), "Salvo em " + serial + ".json");
        const ProfileLoad load = LoadProfile(folder + "/" + serial + ".json");
        ASSERT_TRUE(load.profile) << load.error.toStdString();
        EXPECT_EQ(load.profile->tracker->serial, serial.toUInt());
    }
    EXPECT_EQ(Text("LabelResumo"), "3 de 3 rastreador(es) com sucesso.");

    ProfileDocument profile = *LoadProfile(folder + "/1001.json").profile;
    for (ProfileRecord& record : profile.records) {
        if (record.identifier == kApnModeRecord) {
            record.values.at(0).on = false;
            const auto encoded =
                EncodeRecordBytes(*FindConfigRecord(kApnModeRecord), record.values);
            ASSERT_TRUE(encoded);
            record.bytes.assign(encoded->data(), encoded->data() + encoded->length);
        }
    }
    const QString profilePath = QString::fromStdString(work.File("somente-apn.json"));
    ASSERT_TRUE(SaveProfile(profilePath, profile, nullptr));

    prompts.answers = {profilePath, "yes"};
    RunToEnd([this] { find<QPushButton>("BtnGravarPerfil")->click(); });
    EXPECT_EQ(prompts.Take(),
              (std::vector<ShownPrompt>{{"Configuração", QString::fromUtf8(kApnModeQuestionText),
                                         PromptIcon::Question}}));
    for (int k : {0, 1}) {
        EXPECT_EQ(Cell(*trackers[k], kResult), "Perfil gravado e verificado");
        EXPECT_EQ(table()->item(Row(*trackers[k]), kResult)->foreground().color(), kGreen);
        EXPECT_EQ(trackers[k]->Record(kApnModeRecord), "2100");
    }
    EXPECT_EQ(Cell(*trackers[2], kResult), "O rastreador recusou algum registro");
    EXPECT_EQ(table()->item(Row(*trackers[2]), kResult)->foreground().color(), kRed);
    EXPECT_EQ(trackers[2]->Record(kApnModeRecord), "211A");
    EXPECT_TRUE(trackers[2]->stored().empty());
    EXPECT_EQ(Text("LabelResumo"), "2 de 3 rastreador(es) com sucesso.");
    EXPECT_EQ(Cell(*busy, kResult), "Em uso na janela principal");
    EXPECT_EQ(Cell(*busy, kTime), "");

    // The report replaces a file there only when asked to; ".csv" is added to a bare name.
    const QString report = QString::fromStdString(work.File("lote.csv"));
    {
        QFile old(report);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("antigo\n");
    }
    prompts.answers = {QString::fromStdString(work.File("lote")), "yes"};
    find<QPushButton>("BtnSalvarRelatorio")->click();
    const auto shown = prompts.Take();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, "Salvar");
    EXPECT_EQ(shown[1], InfoBox(qPrintable("Relatório salvo em:\n" + report)));
    EXPECT_TRUE(prompts.proposals.back().startsWith("relatorio-estacao-"));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.takeLast(), "");
    // Each row as the table shows it, the time in seconds with a decimal comma.
    const QString com = QStringLiteral("COM%1;");
    const std::vector<QString> expected = {
        com.arg(*trackers[0]->com()) +
            "1001;TRAVO-MICRO;V1.02 - (oficial);"
            "Perfil gravado e verificado;",
        com.arg(*trackers[1]->com()) +
            "1002;TRAVO-MICRO;V1.02 - (oficial);"
            "Perfil gravado e verificado;",
        com.arg(*trackers[2]->com()) +
            "1003;TRAVO-MICRO;V1.02 - (oficial);"
            "O rastreador recusou algum registro;",
        com.arg(*busy->com()) + ";;;Em uso na janela principal;",
        com.arg(*silent->com()) + ";;;Sem rastreador;",
    };
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "COM;Serial;Modelo;Versão;Resultado;Tempo (s)");
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const QString& line = lines[static_cast<int>(k) + 1];
        EXPECT_TRUE(line.startsWith(expected[k])) << line.toStdString();
        const QString time = line.mid(expected[k].size());
        EXPECT_TRUE(k < 3 ? QRegularExpression(QStringLiteral("^\\d+,\\d$")).match(time).hasMatch()
                          : time.isEmpty())
            << line.toStdString();
    }
}

// Two trackers with one serial number read into one folder: both profiles are kept, the
// second named with its COM number, and the row and the summary say so.
TEST_F(StationWindowTest, ReadingTwoTrackersWithOneSerialKeepsBothProfiles) {
    trackers.push_back(Start({"--serial", "1001", "--version", "0x13", "--quiet"}));
    OpenStation();
    const QString folder = QString::fromStdString(work.File("perfis"));
    ASSERT_TRUE(QDir().mkpath(folder));
    prompts.answers = {folder};
    RunToEnd([this] { find<QPushButton>("BtnLerTudo")->click(); });

    const EmulatorProcess* twins[] = {trackers[0].get(), trackers[3].get()};
    QStringList results;
    for (const EmulatorProcess* twin : twins) {
        results << Cell(*twin, kResult);
        EXPECT_EQ(table()->item(Row(*twin), kResult)->foreground().color(), kGreen);
    }
    // Either may have finished first.
    const int second = results[0] == "Salvo em 1001.json" ? 1 : 0;
    EXPECT_EQ(results[1 - second], "Salvo em 1001.json");
    const QString renamed = QStringLiteral("1001-COM%1.json").arg(*twins[second]->com());
    EXPECT_EQ(results[second], "Salvo em " + renamed + " (serial repetido, também em outra porta)");
    for (int k : {0, 1}) {
        const ProfileLoad load =
            LoadProfile(folder + "/" + (k == second ? renamed : QStringLiteral("1001.json")));
        ASSERT_TRUE(load.profile) << load.error.toStdString();
        EXPECT_EQ(load.profile->tracker->version, k == 0 ? 0x12 : 0x13);
    }
    EXPECT_EQ(Text("LabelResumo"),
              "4 de 4 rastreador(es) com sucesso. Serial repetido em 1 porta(s): seus arquivos "
              "levam o número da porta no nome.");
}

// A port over Bluetooth (opening it calls a paired phone for many seconds) and a device Windows
// did not start are shown with what they are, and never opened by the search: the trackers
// behind them here would answer if they were.
TEST_F(StationWindowTest, BluetoothAndNotStartedPortsAreShownButNeverSearched) {
    const int bluetooth = *trackers[0]->com();
    const int notStarted = *trackers[1]->com();
    CreateWindows([bluetooth, notStarted] {
        std::vector<ComPortEntry> ports = EmulatorPorts();
        for (ComPortEntry& port : ports) {
            port.bluetooth = port.number == bluetooth;
            port.notStarted = port.number == notStarted;
        }
        return ports;
    });
    OpenStation();
    const auto row = [this](const EmulatorProcess& emulator) {
        QStringList cells;
        const int index = Row(emulator);
        for (int column = kPort; column <= kTime; ++column) {
            const QTableWidgetItem* item = table()->item(index, column);
            cells << (item != nullptr ? item->text() : QString());
        }
        return cells.join(QLatin1Char('|'));
    };
    EXPECT_TRUE(row(*trackers[0]).contains("Porta Bluetooth: não procurada"))
        << row(*trackers[0]).toStdString();
    EXPECT_TRUE(row(*trackers[1]).contains("Dispositivo não iniciado pelo Windows"))
        << row(*trackers[1]).toStdString();
    for (int k : {0, 1}) {
        EXPECT_EQ(Cell(*trackers[static_cast<std::size_t>(k)], kSerial), "");
        EXPECT_FALSE(Tickable(*trackers[static_cast<std::size_t>(k)]));
    }
    EXPECT_EQ(Cell(*trackers[2], kSerial), "1003");
    EXPECT_TRUE(Tickable(*trackers[2]));
}

// Closing the window during an update asks first; agreed, each update is cancelled as an
// interrupt cancels it, behind the hidden window, and the trackers answer again at once.
TEST_F(StationWindowTest, ClosingDuringAnUpdateCancelsItAndLeavesNoTrackerInItsBootloader) {
    OpenStation();
    table()->item(Row(*trackers[2]), kPort)->setCheckState(Qt::Unchecked);
    const std::string imagePath = WriteLongImage();

    QSignalSpy ended(&station(), &TFormEstacao::activityEnded);
    prompts.answers = {QString::fromStdString(imagePath)};
    find<QPushButton>("BtnAtualizarFirmware")->click();
    ASSERT_TRUE(station().jobRunning());
    ASSERT_TRUE(WaitFor([&] { return station().ports()[Row(*trackers[0])].percent >= 5; }, 30000));
    // The desktop session is asked to wait, with the batch's own words.
    EXPECT_EQ(main().WorkUnderWay(), "Atualizando o firmware de 2 rastreador(es)…");

    // Not yet: the window stays, the update goes on.
    prompts.answers = {"no"};
    EXPECT_FALSE(station().close());
    EXPECT_TRUE(station().isVisible());
    EXPECT_TRUE(station().jobRunning());
    prompts.answers = {"yes"};
    EXPECT_TRUE(station().close());
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].caption, "Estação");
    EXPECT_TRUE(asked[1].text.startsWith("Há um trabalho em andamento em 2 rastreador(es)."));
    EXPECT_FALSE(station().isVisible());

    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    for (int k : {0, 1}) {
        const StationPort& port = station().ports()[Row(*trackers[k])];
        EXPECT_EQ(port.succeeded, false);
        EXPECT_FALSE(port.result.isEmpty());
    }
    EXPECT_EQ(Text("LabelStatusEstacao"), "Interrompido.");
    EXPECT_EQ(Text("LabelResumo"), "0 de 2 rastreador(es) com sucesso.");
    EXPECT_EQ(main().WorkUnderWay(), "");
    // Opened again, the window searches: both trackers answer as trackers, not bootloaders.
    OpenStation();
    for (int k : {0, 1}) {
        EXPECT_EQ(Cell(*trackers[k], kSerial), k == 0 ? "1001" : "1002");
        EXPECT_TRUE(Tickable(*trackers[k]));
    }
}

// Closing the tool (its main window) during a station's update: the station asks, its batch
// is cancelled with each tracker, and the main window closes only once that has ended.
TEST_F(StationWindowTest, ClosingTheToolDuringAnUpdateWaitsForTheCancellation) {
    main().show();
    OpenStation();
    table()->item(Row(*trackers[2]), kPort)->setCheckState(Qt::Unchecked);
    const std::string imagePath = WriteLongImage();
    prompts.answers = {QString::fromStdString(imagePath)};
    find<QPushButton>("BtnAtualizarFirmware")->click();
    ASSERT_TRUE(WaitFor([&] { return station().ports()[Row(*trackers[0])].percent >= 5; }, 30000));

    prompts.answers = {"yes"};
    EXPECT_FALSE(main().close());
    EXPECT_TRUE(main().isVisible());
    EXPECT_FALSE(station().isVisible());
    EXPECT_TRUE(station().jobRunning());
    ASSERT_TRUE(WaitFor([&] { return !main().isVisible(); }, 30000));
    EXPECT_FALSE(station().jobRunning());
    const auto asked = prompts.Take();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Estação");
    // Each tracker was told to abandon the update: back to its old firmware.
    ExpectUpdatesAbandoned();
}

// The desktop session ending during a station's update (SIGTERM, a logoff on Windows): nobody
// is asked, each row's update is cancelled with its tracker, and the ending waits for that
// within its bound (Windows gives a logoff about 5 s) before the tool quits.
TEST_F(StationWindowTest, TheSessionEndingDuringAnUpdateCancelsItWithoutAsking) {
    main().show();
    OpenStation();
    table()->item(Row(*trackers[2]), kPort)->setCheckState(Qt::Unchecked);
    const std::string imagePath = WriteLongImage();
    prompts.answers = {QString::fromStdString(imagePath)};
    find<QPushButton>("BtnAtualizarFirmware")->click();
    ASSERT_TRUE(WaitFor([&] { return station().ports()[Row(*trackers[0])].percent >= 5; }, 30000));
    prompts.Take();

    bool quit = false;
    EndSession(windows, link, [&quit] { quit = true; });
    EXPECT_TRUE(quit);
    EXPECT_TRUE(prompts.Take().empty());
    EXPECT_FALSE(main().isVisible());
    EXPECT_FALSE(station().jobRunning());
    EXPECT_EQ(main().WorkUnderWay(), "");
    ExpectUpdatesAbandoned();
}

}  // namespace
}  // namespace travo::test
