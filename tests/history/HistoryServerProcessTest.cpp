// The real programs with a team's server: eight at once on one fresh server, each entry there
// once; a job's result and status the same whether the server refuses the password, cannot be
// reached or is of a newer schema; the entries left waiting sent by the next start, and listed
// by travo-cli history with every computer's; and no password on the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "support/EmulatorProcess.h"
#include "support_qt/EventWait.h"

namespace travo::history {
namespace {

using test::PostgresServer;
using travo::test::EmulatorProcess;

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// A profile as read, but for the second it was read in.
std::string WithoutReadTime(QString profile) {
    profile.replace(QRegularExpression(QStringLiteral("\"readAt\": \"[^\"]*\"")), QString());
    return profile.toStdString();
}

class HistoryServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        database = server.NewDatabase(QStringLiteral("historico"));
        ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
        url = server.Url(database);
        server.ExportPassword();
    }

    QProcessEnvironment Environment(const QString& historyUrl, const QString& password,
                                    const QString& file) const {
        QProcessEnvironment env = server.environment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TRAVO_HISTORY_FILE"), file);
        if (!historyUrl.isNull()) {
            env.insert(QStringLiteral("TRAVO_HISTORY_URL"), historyUrl);
        }
        env.insert(QStringLiteral("PGPASSWORD"), password);
        return env;
    }
    ProgramRun Cli(const QStringList& arguments, const QString& historyUrl,
                   const QString& password) {
        QProcess process;
        process.setProcessEnvironment(Environment(historyUrl, password, File()));
        process.start(QStringLiteral(TRAVO_CLI_PATH), arguments);
        ProgramRun run;
        if (process.waitForFinished(90000) && process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    QString File() const { return runtime.filePath(QStringLiteral("historico.sqlite")); }
    QString OnServer(const QString& sql) const {
        return server.Psql(database, sql);
    }

    PostgresServer server;
    QTemporaryDir runtime;
    QString database;
    QString url;
};

// Eight programs start at once on a server that has no history yet: one of them makes its
// schema, and every entry of each arrives there once, two programs sharing each file.
TEST_F(HistoryServerProcessTest, EightProgramsAtOnceOnOneServerLoseNothing) {
    constexpr int kPrograms = 8;
    constexpr int kEach = 250;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int k = 0; k < kPrograms; ++k) {
        const QString file = runtime.filePath(QStringLiteral("computador-%1.sqlite").arg(k / 2));
        auto writer = std::make_unique<QProcess>();
        writer->setProcessEnvironment(Environment(url, server.password(), file));
        writer->start(QStringLiteral(HISTORY_WRITER_PATH), {file, QString::number(kEach)});
        ASSERT_TRUE(writer->waitForStarted(5000));
        writers.push_back(std::move(writer));
    }
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().toStdString();
    }
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*), count(DISTINCT uid), count(DISTINCT pid) "
                                      "FROM entries WHERE outcome = 'success'")),
              QStringLiteral("%1|%1|%2").arg(kPrograms * kEach).arg(kPrograms));
    EXPECT_EQ(OnServer(QStringLiteral("SELECT version FROM schema_info")),
              QString::number(Database::kSchemaVersion));
    for (int k = 0; k < kPrograms / 2; ++k) {
        Database file;
        ASSERT_TRUE(
            file.Open(runtime.filePath(QStringLiteral("computador-%1.sqlite").arg(k)), false));
        EXPECT_EQ(file.WaitingCount(), 0);
    }
}

// The job reads a tracker as it does without a server, whatever the server does; what went
// wrong is said once on standard error, without the password, and the entries wait in the
// file until a start of the tool reaches the server: travo-cli history sends them and lists
// them with the other computers' entries.
TEST_F(HistoryServerProcessTest, AJobIsTheSameWhateverTheServerDoes) {
    auto emulator = std::make_unique<EmulatorProcess>(
        runtime.path().toStdString(), std::vector<std::string>{"--serial", "3100421", "--quiet"});
    ASSERT_TRUE(emulator->ReadBanner());
    const QString port = QStringLiteral("COM%1").arg(emulator->com().value_or(0));
    const QStringList read = {"--port", port, "read"};
    {
        Database made;
        ASSERT_TRUE(made.OpenServer(*ServerAddress::Parse(url, nullptr)));
    }
    const ProgramRun alone = Cli(read, QString(), server.password());
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    EXPECT_FALSE(alone.err.contains(QLatin1String("servidor")));

    // A server of a newer schema, in a database of its own.
    const QString novo = server.NewDatabase(QStringLiteral("novo"));
    ASSERT_FALSE(novo.isEmpty()) << server.error().toStdString();
    {
        Database newer;
        ASSERT_TRUE(newer.OpenServer(*ServerAddress::Parse(server.Url(novo), nullptr)));
    }
    server.Psql(novo, QStringLiteral("UPDATE schema_info SET version = 99"));

    struct Case {
        const char* name;
        QString url;
        QString password;
        QString said;
    };
    const Case cases[] = {
        {"a wrong password", url, QStringLiteral("nao-e-esta-123"),
         QStringLiteral("o servidor recusou o usuário ou a senha")},
        {"nobody listening",
         QStringLiteral("postgresql://%1@localhost:1/historico").arg(server.user()),
         server.password(), QStringLiteral("não foi possível falar com o servidor")},
        {"a newer schema", server.Url(novo), server.password(),
         QStringLiteral("o histórico é de uma versão mais nova do programa (esquema 99")},
        {"not a URL", QStringLiteral("postgresql://ana:segredo@localhost/historico"),
         server.password(), QStringLiteral("a senha não vai no endereço")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Cli(read, c.url, c.password);
        EXPECT_EQ(run.exitCode, alone.exitCode);
        EXPECT_EQ(WithoutReadTime(run.out), WithoutReadTime(alone.out));
        EXPECT_EQ(run.err.count(c.said), 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(c.password)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("segredo")));
    }
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM entries")), QLatin1String("0"));
    {
        Database file;
        ASSERT_TRUE(file.Open(File(), false));
        EXPECT_EQ(file.WaitingCount(), 5);
    }

    // Another computer's entry, on the server already.
    {
        Database other;
        ASSERT_TRUE(other.OpenServer(*ServerAddress::Parse(url, nullptr)));
        Entry entry = test::MakeEntry(1'600'000'000'000, QStringLiteral("update"), 3100999);
        entry.computer = QStringLiteral("BANCADA-2");
        ASSERT_TRUE(other.Store(entry));
    }
    const ProgramRun listed = Cli({"history", "--json"}, url, server.password());
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.err, QString());
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << listed.out.toStdString();
    EXPECT_TRUE(lines.last().contains(QLatin1String("\"computer\":\"BANCADA-2\"")))
        << lines.last().toStdString();
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM entries WHERE serial = 3100421")),
              QLatin1String("5"));
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    EXPECT_EQ(file.WaitingCount(), 0);
}

// Any start of travo-cli sends what waits, even one that does no job.
TEST_F(HistoryServerProcessTest, EveryStartOfTravoCliSendsWhatWaits) {
    {
        Database file;
        ASSERT_TRUE(file.Open(File(), false));
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(
                file.Store(test::MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k)));
        }
    }
    const ProgramRun run = Cli({"ports"}, url, server.password());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM entries")), QLatin1String("3"));
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    EXPECT_EQ(file.WaitingCount(), 0);
}

TEST_F(HistoryServerProcessTest, APasswordOnTheCommandLineIsRefusedUnrepeated) {
    for (const QStringList& arguments : {QStringList{"history", "--password", "s3gr3do"},
                                         QStringList{"--password=s3gr3do", "ports"}}) {
        const ProgramRun run = Cli(arguments, url, server.password());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("A senha do servidor do histórico não é aceita na linha de comando")))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(QLatin1String("s3gr3do")));
    }
}

}  // namespace
}  // namespace travo::history
