// The Histórico window with a team's server: it lists the server's entries (every computer's)
// and says how many of this computer's wait; a server out of reach leaves this computer's own
// history listed, with why; "Servidor do histórico…" tests a URL in the background, saves it in
// the settings file, and the program's recorder sends to it from then on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "SilentServer.h"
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
        database = server.NewDatabase(QStringLiteral("historico"));
        ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
        url = server.Url(database);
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
    QString database;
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

    // The server's entries replace this computer's when they come.
    qputenv("TRAVO_HISTORY_URL", url.toUtf8());
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    ASSERT_TRUE(WaitFor([&] { return Rows() == 3; }, 15000));
    const QString where = QStringLiteral("localhost:%1/%2").arg(server.port()).arg(database);
    EXPECT_EQ(Source(), QStringLiteral("Histórico da equipe no servidor %1. 2 entradas deste "
                                       "computador aguardam envio ao servidor.")
                            .arg(where));

    // The server away: this computer's history, and why.
    qputenv("TRAVO_HISTORY_URL",
            QStringLiteral("postgresql://%1@localhost:1/historico").arg(server.user()).toUtf8());
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    EXPECT_EQ(Rows(), 2);
    ASSERT_TRUE(WaitFor([&] { return Source().startsWith(QLatin1String("O servidor")); }, 15000));
    EXPECT_TRUE(Source().startsWith(QStringLiteral("O servidor do histórico não pôde ser lido "
                                                   "(localhost:1/historico): não foi possível "
                                                   "falar com o servidor: o servidor recusou a "
                                                   "conexão")))
        << Source().toStdString();
    EXPECT_TRUE(Source().endsWith(QStringLiteral(
        "Segue o histórico deste computador. 2 entradas deste computador aguardam envio ao "
        "servidor.")))
        << Source().toStdString();
}

// A server that takes the connection and never answers, or a table locked on the server, never
// holds the window: this computer's history is listed at once, the window says it waits for the
// server, and then why the server could not be read. No message says a password.
TEST_F(HistoryServerWindowTest, AServerThatDoesNotAnswerNeverHoldsTheWindow) {
    {
        Database here;
        ASSERT_TRUE(here.Open(file, false));
        ASSERT_TRUE(here.Store(MakeEntry(1'700'000'100'000, QStringLiteral("write"), 7)));
        Database team;
        ASSERT_TRUE(team.OpenServer(*ServerAddress::Parse(url, nullptr)));
    }
    // Listening, never accepting: the connection waits for an answer that never comes.
    test::SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    QProcess locker;

    struct Case {
        const char* name;
        QString url;
        QString waiting;  // where, while the window waits
        QString said;     // why not, once known
    };
    const QString silentUrl =
        QStringLiteral("postgresql://tecnico@127.0.0.1:%1/historico?connect_timeout=3")
            .arg(silent.port());
    const Case cases[] = {
        {"silent", silentUrl, QStringLiteral("127.0.0.1:%1/historico").arg(silent.port()),
         QStringLiteral("não foi possível falar com o servidor: o servidor não respondeu a "
                        "tempo")},
        {"locked", url, QStringLiteral("localhost:%1/%2").arg(server.port()).arg(database),
         QStringLiteral("o histórico está bloqueado no servidor por outra conexão")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (QLatin1String(c.name) == QLatin1String("locked")) {
            locker.setProcessEnvironment(server.environment());
            locker.start(QStringLiteral("psql"),
                         {QStringLiteral("-h"), QStringLiteral("localhost"), QStringLiteral("-p"),
                          QString::number(server.port()), QStringLiteral("-U"), server.user(),
                          QStringLiteral("-d"), database, QStringLiteral("-c"),
                          QStringLiteral("BEGIN; LOCK TABLE entries IN ACCESS EXCLUSIVE MODE; "
                                         "SELECT pg_sleep(120);")});
            ASSERT_TRUE(locker.waitForStarted(5000));
            ASSERT_TRUE(WaitFor(
                [&] {
                    return server.Psql(database,
                                       "SELECT count(*) FROM pg_locks WHERE mode = "
                                       "'AccessExclusiveLock' AND granted AND relation = "
                                       "'entries'::regclass AND database = (SELECT oid FROM "
                                       "pg_database WHERE datname = current_database())") ==
                           QLatin1String("1");
                },
                10000));
        }
        qputenv("TRAVO_HISTORY_URL", c.url.toUtf8());
        window.reset();
        Show();
        // At once, before any answer.
        EXPECT_EQ(Rows(), 1);
        EXPECT_EQ(Source().toStdString(),
                  QStringLiteral("Aguardando o servidor do histórico (%1)… Enquanto isso, o "
                                 "histórico deste computador. 1 entrada deste computador "
                                 "aguarda envio ao servidor.")
                      .arg(c.waiting)
                      .toStdString());
        ASSERT_TRUE(WaitFor([&] { return Source().startsWith(QLatin1String("O servidor")); },
                            30000))
            << Source().toStdString();
        EXPECT_TRUE(Source().contains(c.said)) << Source().toStdString();
        EXPECT_EQ(Rows(), 1);
    }
    // Its session ended on the server: a backend asleep would hold the lock. The server may be
    // the one other tests share: only this test's database's sessions are ended.
    server.Psql(database, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                          "query LIKE '%pg_sleep(120)%' AND pid <> pg_backend_pid() AND "
                          "datname = current_database()");
    locker.waitForFinished(10000);
}

// However the address was written, the window never shows a password in it.
TEST_F(HistoryServerWindowTest, TheWindowNeverShowsAPassword) {
    for (const QString& given : {
             QStringLiteral("postgresql://tecnico@localhost/travo?password=S3cr3tPW"),
             QStringLiteral("host=localhost password=S3cr3tPW dbname=travo"),
         }) {
        SCOPED_TRACE(given.toStdString());
        qputenv("TRAVO_HISTORY_URL", given.toUtf8());
        window.reset();
        Show();
        EXPECT_FALSE(Source().contains(QLatin1String("S3cr3t"))) << Source().toStdString();
        EXPECT_TRUE(Source().startsWith(QStringLiteral("O servidor do histórico não pôde ser "
                                                       "lido")))
            << Source().toStdString();
    }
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
        // The dialog grows with the result: the explanation above it is never cut.
        QLabel* explanation = dialog->explanation();
        EXPECT_GE(explanation->height(), explanation->heightForWidth(explanation->width()));
    }
    find<QPushButton>(dialog, "BtnSalvar")->click();
    ASSERT_TRUE(WaitFor([&] { return window->serverDialog() == nullptr; }));
    EXPECT_EQ(StoredServerUrl(), url);
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).value("historico/servidor").toString(),
              url);
    // The program sends to it now: this computer's entry reaches the server, and the window
    // follows the count.
    ASSERT_TRUE(WaitFor(
        [&] { return server.Psql(database, "SELECT count(*) FROM entries") == "1"; }, 15000));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Source().endsWith(
                QStringLiteral("Nada deste computador "
                               "aguarda envio."));
        },
        15000))
        << Source().toStdString();
    find<QPushButton>(window.get(), "BtnAtualizar")->click();
    EXPECT_TRUE(WaitFor([&] { return Rows() == 1 && window->model().fromServer(); }, 15000));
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
