// The Histórico window with a team's server: it lists the server's entries (every computer's)
// and says how many of this computer's wait; a server out of reach leaves this computer's own
// history listed, with why; "Servidor do histórico…" tests a URL in the background, saves it in
// the settings file, and the program's recorder sends to it from then on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/ServerAddress.h"
#include "support_qt/EventWait.h"
#include "support_qt/FakePrompts.h"
#include "ui/history/HistoryServerDialog.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/uHistorico.h"

namespace travo::history {
namespace {

using test::MakeEntry;
using test::PostgresServer;
using travo::test::WaitFor;

class HistoryServerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        server.ExportPassword();
        ASSERT_TRUE(server.CreateDatabase(QStringLiteral("historico")));
        url = server.Url(QStringLiteral("historico"));
        file = dir.filePath(QStringLiteral("historico.sqlite"));
        settings = dir.filePath(QStringLiteral("configurador.ini"));
        qputenv("TRAVO_SETTINGS_FILE", settings.toUtf8());
        qunsetenv("TRAVO_HISTORY_URL");
    }
    void TearDown() override {
        window.reset();
        prompts.CheckNothingLeft();
        qunsetenv("TRAVO_HISTORY_URL");
    }
    void Show() {
        window = std::make_unique<TFormHistorico>(prompts, file);
        window->show();
        ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }));
    }
    template <typename T = QWidget>
    T* find(QWidget* in, const char* name) {
        T* widget = in->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Source() { return find<QLabel>(window.get(), "LabelServidor")->text(); }
    int Rows() { return window->model().total(); }

    PostgresServer server;
    QTemporaryDir dir;
    QString url;
    QString file;
    QString settings;
    travo::test::FakePrompts prompts;
    std::unique_ptr<TFormHistorico> window;
};

TEST_F(HistoryServerWindowTest, TheTeamsEntriesAreListedAndThisComputersWaitingOnesCounted) {
    {
        Database team;
        ASSERT_TRUE(team.OpenServer(*ServerAddress::Parse(url, nullptr)));
        for (int k = 0; k < 3; ++k) {
            Entry entry = MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), 900 + k);
            entry.computer = QStringLiteral("BANCADA-%1").arg(k);
            ASSERT_TRUE(team.Store(entry));
        }
        Database here;
        ASSERT_TRUE(here.Open(file, false));
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(here.Store(MakeEntry(1'700'000'100'000 + k, QStringLiteral("write"), k)));
        }
    }
    // No server set: this computer's file.
    Show();
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Source(), QStringLiteral("Histórico deste computador."));

    qputenv("TRAVO_HISTORY_URL", url.toUtf8());
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(Source(), QStringLiteral("Histórico da equipe no servidor %1. 2 entradas deste "
                                       "computador aguardam envio ao servidor.")
                            .arg(url));

    // The server away: this computer's history, and why.
    qputenv("TRAVO_HISTORY_URL",
            QStringLiteral("postgresql://%1@localhost:1/historico").arg(server.user()).toUtf8());
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    EXPECT_EQ(Rows(), 2);
    EXPECT_TRUE(Source().startsWith(QStringLiteral("O servidor do histórico não pôde ser lido "
                                                   "(postgresql://%1@localhost:1/historico): não "
                                                   "foi possível falar com o servidor")
                                        .arg(server.user())))
        << Source().toStdString();
    EXPECT_TRUE(Source().endsWith(QStringLiteral(
        "Segue o histórico deste computador. 2 entradas deste computador aguardam envio ao "
        "servidor.")))
        << Source().toStdString();
}

TEST_F(HistoryServerWindowTest, TheServerIsTestedSavedAndSentToFromThen) {
    Recorder recorder(file);
    Recorder::SetCurrent(&recorder);
    recorder.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 1));
    ASSERT_TRUE(recorder.Flush(5000));
    Show();
    EXPECT_EQ(Source(), QStringLiteral("Histórico deste computador."));
    find<QPushButton>(window.get(), "BtnServidor")->click();
    HistoryServerDialog* dialog = window->serverDialog();
    ASSERT_NE(dialog, nullptr);
    QLineEdit* edit = find<QLineEdit>(dialog, "EditServidor");
    EXPECT_EQ(edit->text(), QString());

    struct Case {
        QString url;
        QString said;
    };
    const Case cases[] = {
        {QStringLiteral("postgresql://ana:segredo@localhost/historico"),
         QStringLiteral("Endereço inválido: a senha não vai no endereço do servidor")},
        {QStringLiteral("postgresql://%1@localhost:1/historico").arg(server.user()),
         QStringLiteral("Não foi possível usar o servidor: não foi possível falar com o "
                        "servidor")},
        {url, QStringLiteral("Conexão bem-sucedida: 0 entradas no histórico do servidor; "
                             "conexão")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        edit->setText(c.url);
        find<QPushButton>(dialog, "BtnTestar")->click();
        ASSERT_TRUE(WaitFor([&] { return !dialog->testing(); }, 15000));
        EXPECT_TRUE(dialog->testResult().startsWith(c.said)) << dialog->testResult().toStdString();
        EXPECT_FALSE(dialog->testResult().contains(QLatin1String("segredo")));
    }
    find<QPushButton>(dialog, "BtnSalvar")->click();
    ASSERT_TRUE(WaitFor([&] { return window->serverDialog() == nullptr; }));
    EXPECT_EQ(StoredServerUrl(), url);
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value("historico/servidor").toString(),
              url);
    // The program sends to it now: this computer's entry reaches the server, and the window
    // follows the count.
    ASSERT_TRUE(WaitFor(
        [&] { return server.Psql("historico", "SELECT count(*) FROM entries") == "1"; }, 15000));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Source().endsWith(
                QStringLiteral("Nada deste computador "
                               "aguarda envio."));
        },
        15000))
        << Source().toStdString();
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    EXPECT_EQ(Rows(), 1);
    window.reset();
    Recorder::SetCurrent(nullptr);
}

TEST_F(HistoryServerWindowTest, AServerSetByTheEnvironmentIsShownAndNotChangedHere) {
    qputenv("TRAVO_HISTORY_URL", url.toUtf8());
    Show();
    find<QPushButton>(window.get(), "BtnServidor")->click();
    HistoryServerDialog* dialog = window->serverDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(find<QLineEdit>(dialog, "EditServidor")->text(), url);
    EXPECT_TRUE(find<QLineEdit>(dialog, "EditServidor")->isReadOnly());
    EXPECT_FALSE(find<QPushButton>(dialog, "BtnSalvar")->isEnabled());
    EXPECT_NE(find<QLabel>(dialog, "LabelAmbiente"), nullptr);
}

}  // namespace
}  // namespace travo::history
