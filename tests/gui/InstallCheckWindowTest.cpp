#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "../diagnostics/StatusRecordFixture.h"
#include "session/ConfigBatch.h"
#include "session/InstallCheckRun.h"
#include "session/InstallReport.h"
#include "support_qt/AppFixture.h"
#include "ui/uVerificacao.h"

namespace travo::test {
namespace {

constexpr int kStateColumn = 3;
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// A status record in which every item of the check meets its limit: the sample record with
// the server connected and a valid fix (its GSM and GPRS are registered roaming, 12.34 V,
// three signal bars, HDOP 12).
StatusBytes HealthyRecord() {
    StatusBytes r = SampleStatusRecord();
    Put(r, 69, {1});   // server connected
    Put(r, 101, {1});  // valid fix
    return r;
}

Bytes Payload(const StatusBytes& record) {
    return Bytes(record.begin(), record.end());
}

// The installation check window over the fixture's link: a pseudo-terminal played by the test,
// or the real emulator.
class InstallCheckWindowTest : public AppFixture {
protected:
    TFormVerificacao& check() { return *windows.verificacao; }
    InstallCheckRun& run() { return check().run(); }

    template <typename T>
    T* find(const char* name) {
        T* widget = check().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QAction* menuItem() {
        return main().findChild<QAction*>(QStringLiteral("VerificarInstalacao1"));
    }
    QTableWidget* table() { return find<QTableWidget>("TabelaItens"); }
    QString Cell(int row, int column) { return table()->item(row, column)->text(); }
    QColor CellColour(int row, int column) {
        return table()->item(row, column)->foreground().color();
    }
    std::vector<QString> Column(int column) {
        std::vector<QString> texts;
        for (int row = 0; row < table()->rowCount(); ++row) {
            texts.push_back(Cell(row, column));
        }
        return texts;
    }
    QString Verdict() { return find<QLabel>("LabelResultado")->text(); }
    QString StatusLine() { return find<QLabel>("LabelStatusVerificacao")->text(); }
    bool Enabled(const char* name) { return find<QWidget>(name)->isEnabled(); }

    // Opens the pseudo-terminal's port with an identified tracker, shows the window and starts
    // a check on the fixture's clock; its request timer is stopped, the test steps time.
    void StartOnPeer() {
        OpenAndIdentify();
        menuItem()->trigger();
        ASSERT_TRUE(check().isVisible());
        run().SetClock([this] { return nowMs; });
        find<QPushButton>("BtnIniciar")->click();
        ASSERT_EQ(run().phase(), InstallCheckRun::Phase::Checking);
        run().findChild<QTimer*>(QStringLiteral("TimerVerificacao"))->stop();
    }
    // Half a second passes; a record arrives first when one is given.
    void Step(const StatusBytes* record) {
        if (record != nullptr) {
            Deliver(0x02, Payload(*record));
        }
        nowMs += InstallCheckRun::kRequestIntervalMs;
        run().Poll();
    }
    // A tracker that answered for a while and then went silent, until the check ends.
    void RunUntilSilent(const StatusBytes& record, int answeredSteps) {
        for (int i = 0; i < answeredSteps; ++i) {
            Step(&record);
        }
        for (int i = 0; i < 30 && run().running(); ++i) {
            Step(nullptr);
        }
        ASSERT_EQ(run().phase(), InstallCheckRun::Phase::Done);
    }
    void FillReport(const QString& vehicle, const QString& technician) {
        find<QLineEdit>("EditVeiculo")->setText(vehicle);
        find<QLineEdit>("EditTecnico")->setText(technician);
    }

    TempDir work;
};

TEST_F(InstallCheckWindowTest, MenuItemIsThereOnlyWhileThePortIsOpen) {
    ASSERT_NE(menuItem(), nullptr);
    EXPECT_EQ(menuItem()->text(), "Verificar instalação");
    EXPECT_TRUE(menuItem()->isVisible());
    EXPECT_FALSE(menuItem()->isEnabled());
    menuItem()->trigger();
    EXPECT_FALSE(check().isVisible());

    OpenAndTakeRequest();
    EXPECT_TRUE(menuItem()->isEnabled());
    menuItem()->trigger();
    EXPECT_TRUE(check().isVisible());
    EXPECT_EQ(check().windowTitle(), "Verificação da instalação");
    // Not modal: the main window stays usable while the check runs.
    EXPECT_EQ(check().windowModality(), Qt::NonModal);
    EXPECT_TRUE(Enabled("BtnIniciar"));

    main().MenuSerialFecharClick();
    EXPECT_FALSE(menuItem()->isEnabled());
    EXPECT_FALSE(Enabled("BtnIniciar"));
}

TEST_F(InstallCheckWindowTest, StartsWithTwelveVoltsTwoMinutesAndTheSevenItems) {
    EXPECT_TRUE(find<QRadioButton>("RadioVeiculo12V")->isChecked());
    EXPECT_EQ(find<QRadioButton>("RadioVeiculo12V")->text(), "Veículo 12 V");
    EXPECT_EQ(find<QRadioButton>("RadioVeiculo24V")->text(), "Veículo 24 V");
    auto* minutes = find<QSpinBox>("SpinDuracao");
    EXPECT_EQ(minutes->value(), 2);
    EXPECT_EQ(minutes->minimum(), 1);
    EXPECT_EQ(minutes->maximum(), 60);
    EXPECT_EQ(find<QLabel>("LabelTempoRestante")->text(), "02:00");
    minutes->setValue(15);
    EXPECT_EQ(find<QLabel>("LabelTempoRestante")->text(), "15:00");
    std::vector<QString> headers;
    for (int column = 0; column < table()->columnCount(); ++column) {
        headers.push_back(table()->horizontalHeaderItem(column)->text());
    }
    EXPECT_EQ(headers, (std::vector<QString>{"Item", "Valor", "Limite", "Situação"}));
    std::vector<QString> captions;
    for (const CheckItemInfo& info : CheckItemTable()) {
        captions.push_back(QString::fromUtf8(info.caption));
    }
    EXPECT_EQ(Column(0), captions);
    const int voltage = static_cast<int>(IndexOf(CheckItem::ExtVoltage));
    EXPECT_EQ(Cell(voltage, 2), QString::fromStdString(
                                    CheckLimitText(CheckItem::ExtVoltage, VehicleSystem::Volts12)));
    // Before a check the limits follow the choice of system.
    find<QRadioButton>("RadioVeiculo24V")->setChecked(true);
    EXPECT_EQ(Cell(voltage, 2), QString::fromStdString(
                                    CheckLimitText(CheckItem::ExtVoltage, VehicleSystem::Volts24)));
    EXPECT_FALSE(Enabled("BtnIniciar"));  // the port is closed
    EXPECT_FALSE(Enabled("BtnParar"));
    EXPECT_FALSE(Enabled("GroupRelatorio"));
}

// The real emulator, healthy: every item passes once it has held ten seconds, the
// configuration is read, and the report goes to a PDF with its JSON beside it, with names
// that Latin-1 cannot hold.
TEST_F(InstallCheckWindowTest, HealthyEmulatorPassesAndTheReportIsSaved) {
    OpenEmulator({"--serial", "3000000000"});
    ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }));
    menuItem()->trigger();
    find<QPushButton>("BtnIniciar")->click();
    ASSERT_TRUE(run().running());
    EXPECT_EQ(Verdict(), "EM ANDAMENTO");
    EXPECT_FALSE(Enabled("BtnIniciar"));
    EXPECT_TRUE(Enabled("BtnParar"));
    EXPECT_FALSE(Enabled("RadioVeiculo24V"));

    QStringList progress;
    const QMetaObject::Connection watch =
        QObject::connect(&run(), &InstallCheckRun::configurationProgress, &check(),
                         [&] { progress << StatusLine(); });
    ASSERT_TRUE(WaitFor([&] { return run().phase() == InstallCheckRun::Phase::Done; }, 60'000))
        << Verdict().toStdString();
    QObject::disconnect(watch);
    EXPECT_EQ(Verdict(), "APROVADO");
    EXPECT_EQ(find<QLabel>("LabelResultado")->palette().color(QPalette::WindowText), kGreen);
    for (int row = 0; row < table()->rowCount(); ++row) {
        EXPECT_EQ(Cell(row, kStateColumn), "aprovado") << row;
        EXPECT_EQ(CellColour(row, kStateColumn), kGreen) << row;
        EXPECT_NE(Cell(row, 1), "-") << row;
    }
    EXPECT_EQ(find<QLabel>("LabelTempoRestante")->text(), "--:--");
    ASSERT_EQ(progress.size(), 9);
    EXPECT_EQ(progress.front(), "Lendo a configuração: registro 1 de 9");
    EXPECT_EQ(progress[2], "Lendo a configuração: registro 3 de 9");
    EXPECT_EQ(StatusLine(), "Configuração lida: 9 de 9 registros");
    EXPECT_TRUE(Enabled("GroupRelatorio"));
    EXPECT_TRUE(Enabled("BtnIniciar"));
    EXPECT_FALSE(Enabled("BtnParar"));

    const QString vehicle = QStringLiteral("Frota 17 — Caminhão Ωmega 🚚");
    const QString technician = QStringLiteral("Łukasz Dvořák 李");
    FillReport(vehicle, technician);
    const QString pdf = QString::fromStdString(work.File("relatorio.pdf"));
    prompts.answers.push_back(pdf);
    find<QPushButton>("BtnSalvarRelatorio")->click();
    ASSERT_EQ(prompts.proposals.size(), 1u);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^relatorio-instalacao-3000000000-\\d{8}-\\d{4}\\.pdf$"))
            .match(prompts.proposals[0])
            .hasMatch())
        << prompts.proposals[0].toStdString();
    const QString json = QString::fromStdString(work.File("relatorio.json"));
    EXPECT_EQ(
        prompts.Take(),
        (std::vector<ShownPrompt>{{QStringLiteral("Informação"),
                                   QStringLiteral("Relatório salvo em:\n") + pdf + "\n" + json,
                                   PromptIcon::Information}}));
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdfFile.read(5) == "%PDF-");
    QFile jsonFile(json);
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(jsonFile.readAll()).object();
    EXPECT_EQ(saved.value("veiculo").toString(), vehicle);
    EXPECT_EQ(saved.value("tecnico").toString(), technician);
    EXPECT_TRUE(saved.value("aprovado").toBool());
    const QJsonArray pages = saved.value("configuracao").toArray();
    EXPECT_EQ(pages.size(), static_cast<qsizetype>(ConfigurationSections({}).size()));
    for (const QJsonValue& page : pages) {
        EXPECT_FALSE(page.toObject().contains("nao_lido"))
            << page.toObject().value("pagina").toString().toStdString();
    }
}

// The tracker answers for eleven seconds without its server, then goes silent: what had
// passed stays passed, the rest fails with "sem resposta", and no configuration is asked for.
TEST_F(InstallCheckWindowTest, SilenceFailsTheItemsStillWaiting) {
    StartOnPeer();
    EXPECT_EQ(find<QLabel>("LabelTempoRestante")->text(), "02:00");
    EXPECT_EQ(Column(kStateColumn), std::vector<QString>(7, "aguardando"));
    EXPECT_EQ(CellColour(0, kStateColumn), kBlue);

    StatusBytes noServer = HealthyRecord();
    Put(noServer, 69, {0});
    Step(&noServer);
    Step(&noServer);
    Step(&noServer);
    EXPECT_EQ(find<QLabel>("LabelTempoRestante")->text(), "01:59");
    const int server = static_cast<int>(IndexOf(CheckItem::Server));
    EXPECT_EQ(Cell(server, 1), "Não conectado");
    EXPECT_EQ(CellColour(server, 1), kRed);
    EXPECT_EQ(Verdict(), "EM ANDAMENTO");
    EXPECT_EQ(find<QLabel>("LabelResultado")->palette().color(QPalette::WindowText), kBlue);

    RunUntilSilent(noServer, 20);
    std::vector<QString> states(7, "aprovado");
    states[static_cast<std::size_t>(server)] = "reprovado";
    EXPECT_EQ(Column(kStateColumn), states);
    EXPECT_EQ(Cell(server, 1), "sem resposta");
    EXPECT_EQ(CellColour(server, kStateColumn), kRed);
    EXPECT_EQ(CellColour(0, kStateColumn), kGreen);
    EXPECT_EQ(Verdict(), "REPROVADO: O equipamento não respondeu");
    EXPECT_EQ(find<QLabel>("LabelResultado")->palette().color(QPalette::WindowText), kRed);
    EXPECT_EQ(StatusLine(), "Configuração não lida: o equipamento não respondeu");
    EXPECT_TRUE(run().configuration().empty());
    EXPECT_TRUE(Enabled("GroupRelatorio"));
    EXPECT_FALSE(Enabled("BtnParar"));

    // Iniciar again: a new check, the table back to waiting, the report out of reach.
    find<QPushButton>("BtnIniciar")->click();
    EXPECT_EQ(run().phase(), InstallCheckRun::Phase::Checking);
    EXPECT_EQ(Column(kStateColumn), std::vector<QString>(7, "aguardando"));
    EXPECT_EQ(Verdict(), "EM ANDAMENTO");
    EXPECT_EQ(StatusLine(), "");
    EXPECT_FALSE(Enabled("GroupRelatorio"));
    check().close();
}

// The link forgets a tracker that stops answering; the report still names the one checked.
TEST_F(InstallCheckWindowTest, TheReportNamesTheTrackerCheckedAfterTheLinkForgotIt) {
    StartOnPeer();
    const StatusBytes record = HealthyRecord();
    Step(&record);
    Step(nullptr);
    for (int tick = 0; tick < 5; ++tick) {
        main().TimerPollingTimer();
    }
    ASSERT_FALSE(link.IsDeviceConnected());
    RunUntilSilent(record, 0);
    FillReport(QStringLiteral("ABC1D23"), QStringLiteral("Ana"));
    prompts.answers.push_back(QString());  // the file dialog cancelled: nothing is saved
    find<QPushButton>("BtnSalvarRelatorio")->click();
    // Ended 11:20:41 UTC, five seconds of silence after the last record.
    ASSERT_EQ(prompts.proposals.size(), 1u);
    EXPECT_EQ(prompts.proposals[0].toStdString(), "relatorio-instalacao-123456-20261207-1120.pdf");
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

TEST_F(InstallCheckWindowTest, TheReportNeedsTheVehicleAndTheTechnician) {
    StartOnPeer();
    RunUntilSilent(HealthyRecord(), 2);
    const char* cases[][2] = {{"", ""}, {"", "Ana"}, {"ABC1D23", "   "}};
    for (const auto& c : cases) {
        FillReport(QString::fromUtf8(c[0]), QString::fromUtf8(c[1]));
        // No file dialog: the fake fails the test on one it was not given an answer for.
        find<QPushButton>("BtnSalvarRelatorio")->click();
        EXPECT_EQ(prompts.Take(),
                  (std::vector{ErrorBox("Informe o veículo (placa ou frota) e o técnico para "
                                        "salvar o relatório.")}))
            << c[0] << "/" << c[1];
    }
    EXPECT_TRUE(std::filesystem::is_empty(work.path()));
}

// A report that cannot be written says which file and why; the result stays, and it can be
// saved somewhere else.
TEST_F(InstallCheckWindowTest, AReportThatCannotBeWrittenKeepsTheResult) {
    StartOnPeer();
    RunUntilSilent(HealthyRecord(), 2);
    const QString verdict = Verdict();
    const std::vector<QString> values = Column(1);
    FillReport(QStringLiteral("ABC1D23"), QStringLiteral("Ana"));

    std::filesystem::create_directory(work.path() / "pasta.pdf");
    std::filesystem::create_directory(work.path() / "relatorio.json");
    WriteBytes(work.File("arquivo"), {'x'});
    struct Case {
        std::string path;
        std::string named;  // the file the message names
    };
    const Case cases[] = {
        {work.File("pasta.pdf"), work.File("pasta.pdf")},                          // a directory
        {work.File("arquivo/relatorio.pdf"), work.File("arquivo/relatorio.pdf")},  // under a file
        {work.File("falta/relatorio.pdf"), work.File("falta/relatorio.pdf")},      // no such folder
        {work.File("relatorio.pdf"), work.File("relatorio.json")},  // the JSON's place is taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.answers.push_back(QString::fromStdString(c.path));
        find<QPushButton>("BtnSalvarRelatorio")->click();
        const std::vector<ShownPrompt> shown = prompts.Take();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Erro");
        EXPECT_EQ(shown[0].icon, PromptIcon::Error);
        EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(c.named)))
            << shown[0].text.toStdString();
        EXPECT_EQ(Verdict(), verdict);
        EXPECT_EQ(Column(1), values);
        EXPECT_TRUE(Enabled("BtnSalvarRelatorio"));
    }

    // A name without an extension gets ".pdf", and the JSON goes beside it.
    prompts.answers.push_back(QString::fromStdString(work.File("outro")));
    find<QPushButton>("BtnSalvarRelatorio")->click();
    const QString pdf = QString::fromStdString(work.File("outro.pdf"));
    const QString json = QString::fromStdString(work.File("outro.json"));
    EXPECT_EQ(
        prompts.Take(),
        (std::vector<ShownPrompt>{{QStringLiteral("Informação"),
                                   QStringLiteral("Relatório salvo em:\n") + pdf + "\n" + json,
                                   PromptIcon::Information}}));
    EXPECT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(QFile::exists(json));
}

// A report replaces nothing without asking: the question names both files it writes (the
// PDF chosen and the JSON beside it) and those already there. "No" leaves every file as it was.
TEST_F(InstallCheckWindowTest, ReplacingAReportAsksFirstNamingBothFiles) {
    StartOnPeer();
    RunUntilSilent(HealthyRecord(), 2);
    FillReport(QStringLiteral("ABC1D23"), QStringLiteral("Ana"));
    const QString pdf = QString::fromStdString(work.File("r.pdf"));
    const QString json = QString::fromStdString(work.File("r.json"));
    const QString both =
        QStringLiteral("Serão gravados os arquivos:\n") + pdf + "\n" + json + "\n\n";
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        QString question;  // empty: nothing is asked
        const char* answer;
        bool written;
    };
    const Case cases[] = {
        {"only the JSON is there",
         {"r.json"},
         both + "O arquivo \"r.json\" já existe.\nDeseja substituí-lo?",
         "no",
         false},
        {"both are there",
         {"r.pdf", "r.json"},
         both + "Os arquivos \"r.pdf\" e \"r.json\" já existem.\nDeseja substituí-los?",
         "no",
         false},
        {"both are there, replaced",
         {"r.pdf", "r.json"},
         both + "Os arquivos \"r.pdf\" e \"r.json\" já existem.\nDeseja substituí-los?",
         "yes",
         true},
        {"neither is there", {}, QString(), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(work.File("r.pdf"));
        std::filesystem::remove(work.File("r.json"));
        for (const std::string& name : c.existing) {
            WriteBytes(work.File(name), old);
        }
        prompts.answers.push_back(pdf);
        if (c.answer != nullptr) {
            prompts.answers.push_back(QString::fromLatin1(c.answer));
        }
        find<QPushButton>("BtnSalvarRelatorio")->click();
        std::vector<ShownPrompt> expected;
        if (!c.question.isEmpty()) {
            expected.push_back({QStringLiteral("Salvar"), c.question, PromptIcon::Question});
        }
        if (c.written) {
            expected.push_back({QStringLiteral("Informação"),
                                QStringLiteral("Relatório salvo em:\n") + pdf + "\n" + json,
                                PromptIcon::Information});
        }
        EXPECT_EQ(prompts.Take(), expected);
        for (const std::string name : {"r.pdf", "r.json"}) {
            const bool wasThere =
                std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
            if (c.written) {
                EXPECT_GT(std::filesystem::file_size(work.File(name)), old.size()) << name;
            } else {
                EXPECT_EQ(std::filesystem::exists(work.File(name)), wasThere) << name;
                if (wasThere) {
                    EXPECT_EQ(ReadBytes(work.File(name)), old) << name;
                }
            }
        }
    }
}

TEST_F(InstallCheckWindowTest, ThePortClosingEndsTheCheck) {
    StartOnPeer();
    const StatusBytes record = HealthyRecord();
    Step(&record);
    Step(&record);
    main().MenuSerialFecharClick();
    EXPECT_EQ(run().phase(), InstallCheckRun::Phase::Done);
    EXPECT_EQ(Verdict(), "REPROVADO: A porta serial foi fechada");
    EXPECT_EQ(Column(kStateColumn), std::vector<QString>(7, "reprovado"));
    EXPECT_EQ(Column(1), std::vector<QString>(7, "sem resposta"));
    EXPECT_EQ(StatusLine(), "Configuração não lida: a porta serial foi fechada");
    EXPECT_FALSE(Enabled("BtnIniciar"));
    EXPECT_FALSE(Enabled("BtnParar"));
    EXPECT_TRUE(Enabled("GroupRelatorio"));  // the failed check can still be reported
    EXPECT_TRUE(check().isVisible());
}

// Parar ends the check and reads the configuration, the status line counting the records;
// closing the window then ends the reading at once.
TEST_F(InstallCheckWindowTest, StopReadsTheConfigurationAndClosingAborts) {
    StartOnPeer();
    const StatusBytes record = HealthyRecord();
    Step(&record);
    peer.Take();
    find<QPushButton>("BtnParar")->click();
    EXPECT_EQ(Verdict(), "REPROVADO: Verificação interrompida");
    EXPECT_EQ(run().phase(), InstallCheckRun::Phase::ReadingConfiguration);
    EXPECT_EQ(StatusLine(), "Lendo a configuração: registro 1 de 9");
    EXPECT_FALSE(Enabled("BtnParar"));
    EXPECT_FALSE(Enabled("BtnIniciar"));
    EXPECT_FALSE(Enabled("GroupRelatorio"));

    check().close();
    EXPECT_FALSE(run().running());
    EXPECT_EQ(StatusLine(), "Configuração não lida");
    // The reading is gone with its reply timer, and the replies are the windows' again.
    EXPECT_TRUE(run().findChildren<ConfigBatch*>().isEmpty());
    EXPECT_EQ(link.dispatcher().statusHandler(), &debug());
}

TEST_F(InstallCheckWindowTest, ClosingTheWindowDuringACheckAbortsIt) {
    StartOnPeer();
    const StatusBytes record = HealthyRecord();
    Step(&record);
    check().close();
    EXPECT_FALSE(run().running());
    EXPECT_EQ(Verdict(), "REPROVADO: Verificação interrompida");
    EXPECT_EQ(StatusLine(), "Configuração não lida");
    EXPECT_TRUE(run().configuration().empty());
}

}  // namespace
}  // namespace travo::test
