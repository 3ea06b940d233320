// A team's server never holds a program: a table locked on the server, a server that accepts and
// never answers (whatever connect_timeout its URL asks for) and a connection cut in the middle of
// a listing each leave travo-cli ending, with this computer's history and the reason in its own
// words, never the driver's; and no message ever shows a password, whatever form the address
// was given in.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "SilentServer.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySender.h"
#include "history/ServerAddress.h"

namespace travo::history {
namespace {

using test::PostgresServer;
using test::SilentServer;

struct ProgramRun {
    bool ended = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// How long a program is given to end in these tests: far less than the lock is held or than the
// connect_timeout the URLs ask for, far more than the program's own bounds.
constexpr int kEndsWithinMs = 60000;

class HistoryServerBoundsTest : public ::testing::Test {
protected:
    // One server for every test here: starting one costs seconds. The server may be the one
    // other tests share: what a test here ends or counts is its own database's alone.
    static void SetUpTestSuite() { server = new PostgresServer(); }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(server->error().isEmpty()) << server->error().toStdString();
        database = server->NewDatabase(QStringLiteral("historico"));
        ASSERT_FALSE(database.isEmpty()) << server->error().toStdString();
        url = server->Url(database);
        server->ExportPassword();
        Database made;
        ASSERT_TRUE(made.OpenServer(*ServerAddress::Parse(url, nullptr)))
            << made.error().toStdString();
    }
    void TearDown() override { Unlock(); }
    // The lock's session ended on the server: its client gone, a backend asleep would hold it.
    void Unlock() {
        if (!locker) {
            return;
        }
        server->Psql(database,
                     "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                     "query LIKE '%pg_sleep(120)%' AND pid <> pg_backend_pid() AND "
                     "datname = current_database()");
        locker->waitForFinished(10000);
        locker.reset();
    }

    ProgramRun Cli(const QStringList& arguments, const QString& historyUrl,
                   const QString& password = QString()) {
        QProcess process;
        QProcessEnvironment env = server->environment();
        if (!password.isNull()) {
            env.insert(QStringLiteral("PGPASSWORD"), password);
        }
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TRAVO_HISTORY_FILE"), File());
        env.insert(QStringLiteral("TRAVO_HISTORY_URL"), historyUrl);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRAVO_CLI_PATH), arguments);
        ProgramRun run;
        run.ended = process.waitForFinished(kEndsWithinMs);
        if (!run.ended) {
            process.kill();
            process.waitForFinished(5000);
        } else if (process.exitStatus() == QProcess::NormalExit) {
            run.exitCode = process.exitCode();
        }
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    QString File() const { return runtime.filePath(QStringLiteral("historico.sqlite")); }
    // An entry of this computer, waiting for the server.
    void StoreWaiting(qint64 serial) {
        Database file;
        ASSERT_TRUE(file.Open(File(), false));
        ASSERT_TRUE(file.Store(
            test::MakeEntry(1'700'000'000'000 + serial, QStringLiteral("read"), serial)));
    }
    std::optional<int> Waiting() {
        Database file;
        if (!file.Open(File(), false)) {
            return std::nullopt;
        }
        return file.WaitingCount();
    }
    // The history's table locked on the server, as any role with the documented grants can, and
    // held for two minutes.
    void LockTheTable() {
        locker = std::make_unique<QProcess>();
        locker->setProcessEnvironment(server->environment());
        locker->start(QStringLiteral("psql"),
                      {QStringLiteral("-h"), QStringLiteral("localhost"), QStringLiteral("-p"),
                       QString::number(server->port()), QStringLiteral("-U"), server->user(),
                       QStringLiteral("-d"), database, QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                       QStringLiteral("BEGIN; LOCK TABLE entries IN ACCESS EXCLUSIVE MODE; "
                                      "SELECT pg_sleep(120);")});
        ASSERT_TRUE(locker->waitForStarted(5000));
        // Held once the server lists it.
        for (int k = 0; k < 200; ++k) {
            if (server->Psql(database,
                             "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = "
                             "l.relation WHERE c.relname = 'entries' AND l.mode = "
                             "'AccessExclusiveLock' AND l.granted AND l.database = (SELECT oid "
                             "FROM pg_database WHERE datname = current_database())") ==
                QLatin1String("1")) {
                return;
            }
            QThread::msleep(50);
        }
        FAIL() << "the table was never locked";
    }

    static PostgresServer* server;
    QTemporaryDir runtime;
    QString database;
    QString url;
    std::unique_ptr<QProcess> locker;
};

PostgresServer* HistoryServerBoundsTest::server = nullptr;

// The words a driver or Qt would print, which never reach a technician's terminal.
void ExpectNoDriverWords(const QString& err) {
    for (const char* raw : {"QSqlQuery", "QSqlDatabase", "QPSQL", "WARNING:", "FATAL:", "ERROR:",
                            "terminating connection", "database not open"}) {
        EXPECT_FALSE(err.contains(QLatin1String(raw))) << raw << " in: " << err.toStdString();
    }
}

TEST_F(HistoryServerBoundsTest, ALockedTableHoldsNoProgramAndLosesNothing) {
    StoreWaiting(4100001);
    LockTheTable();

    // Sending at the end of a program: it ends, and the entry waits for the next time.
    const ProgramRun ports = Cli({"ports"}, url);
    ASSERT_TRUE(ports.ended) << "travo-cli ports waited on the locked server";
    EXPECT_EQ(ports.exitCode, 0) << ports.err.toStdString();
    ExpectNoDriverWords(ports.err);
    EXPECT_EQ(Waiting(), 1);

    // A listing: this computer's history, and why not the team's.
    const ProgramRun listed = Cli({"history", "--json"}, url);
    ASSERT_TRUE(listed.ended) << "travo-cli history waited on the locked server";
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QLatin1String("4100001"))) << listed.out.toStdString();
    EXPECT_TRUE(listed.err.contains(
        QStringLiteral("O servidor do histórico não pôde ser lido (localhost:%1/%2): o histórico "
                       "está bloqueado no servidor")
            .arg(server->port())
            .arg(database)))
        << listed.err.toStdString();
    EXPECT_TRUE(listed.err.contains(QStringLiteral("Segue o histórico deste computador.")));
    ExpectNoDriverWords(listed.err);
    EXPECT_EQ(Waiting(), 1);

    // Once the lock is gone, the next start sends it.
    Unlock();
    const ProgramRun after = Cli({"ports"}, url);
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(server->Psql(database, "SELECT count(*) FROM entries"), QLatin1String("1"));
}

TEST_F(HistoryServerBoundsTest, AConnectionCutMidListingLeavesThisComputersHistoryWithWhy) {
    StoreWaiting(4100002);
    LockTheTable();
    // The program's statement waits for the lock; the server then ends its connection, as an
    // administrator's pg_terminate_backend or a server's restart does.
    QProcess cutter;
    cutter.setProcessEnvironment(server->environment());
    cutter.start(QStringLiteral("psql"),
                 {QStringLiteral("-h"), QStringLiteral("localhost"), QStringLiteral("-p"),
                  QString::number(server->port()), QStringLiteral("-U"), server->user(),
                  QStringLiteral("-d"), database, QStringLiteral("-c"),
                  QStringLiteral("DO $$ BEGIN FOR k IN 1..600 LOOP PERFORM "
                                 "pg_stat_clear_snapshot(); PERFORM pg_terminate_backend(pid) "
                                 "FROM pg_stat_activity WHERE application_name = 'Configurador "
                                 "TRAVO-MICRO' AND wait_event_type = 'Lock' AND datname = "
                                 "current_database(); EXIT WHEN FOUND; "
                                 "PERFORM pg_sleep(0.02); END LOOP; END $$;")});
    ASSERT_TRUE(cutter.waitForStarted(5000));

    const ProgramRun listed = Cli({"history", "--json"}, url);
    cutter.waitForFinished(20000);
    ASSERT_TRUE(listed.ended);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains(QLatin1String("4100002"))) << listed.out.toStdString();
    EXPECT_TRUE(listed.err.contains(QStringLiteral("Segue o histórico deste computador.")))
        << listed.err.toStdString();
    ExpectNoDriverWords(listed.err);
    EXPECT_EQ(Waiting(), 1);
}

// An entry the server refuses (another technician's) is said by travo-cli history once, and the
// listing goes on.
TEST_F(HistoryServerBoundsTest, AListingSaysWhatTheServerRefusedOnce) {
    for (const char* role : {"tecnico_carla", "tecnico_davi"}) {
        ASSERT_TRUE(server->CreateRole(QLatin1String(role), QStringLiteral("senha-%1").arg(role)));
        bool ok = false;
        const QString out = server->Psql(
            database,
            QStringLiteral("GRANT SELECT, INSERT, UPDATE ON entries TO %1; GRANT SELECT ON "
                           "schema_info TO %1")
                .arg(QLatin1String(role)),
            &ok);
        ASSERT_TRUE(ok) << out.toStdString();
    }
    const Entry hers = test::MakeEntry(1'700'000'000'000, QStringLiteral("update"), 4100004);
    {
        qputenv("PGPASSWORD", "senha-tecnico_carla");
        Database carla;
        const bool opened = carla.OpenServer(*ServerAddress::Parse(
            server->UrlAs(QStringLiteral("tecnico_carla"), database), nullptr));
        const bool stored = opened && carla.Store(hers);
        server->ExportPassword();
        ASSERT_TRUE(stored) << carla.error().toStdString();
    }
    {
        Database davi;
        ASSERT_TRUE(davi.Open(File(), false));
        Entry copy = hers;
        copy.outcome = QStringLiteral("success");
        // A newer revision than hers, which the server would otherwise keep.
        ASSERT_TRUE(davi.Store(copy));
        ASSERT_TRUE(davi.Store(copy));
    }
    const ProgramRun listed =
        Cli({"history", "--json"}, server->UrlAs(QStringLiteral("tecnico_davi"), database),
            QStringLiteral("senha-tecnico_davi"));
    ASSERT_TRUE(listed.ended);
    EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.err.count(QStringLiteral("recusou uma entrada deste computador")), 1)
        << listed.err.toStdString();
    ExpectNoDriverWords(listed.err);
    EXPECT_EQ(Waiting(), 0);
}

// The file held by another program (the recorder of a busy station) while the sender takes its
// entries off the waiting list is no fault of the server's: nothing is said, and they go once
// the file is free.
TEST_F(HistoryServerBoundsTest, AFileHeldWhileSendingIsNoServerProblem) {
    for (qint64 serial = 4100010; serial < 4100013; ++serial) {
        StoreWaiting(serial);
    }
    const QString holder = QStringLiteral("holder");
    {
        QSqlDatabase held = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        held.setDatabaseName(File());
        ASSERT_TRUE(held.open());
        QSqlQuery begin(held);
        ASSERT_TRUE(begin.exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    {
        Sender sender(File(), *ServerAddress::Parse(url, nullptr));
        QSignalSpy problems(&sender, &Sender::problem);
        QSignalSpy counted(&sender, &Sender::waitingChanged);
        // A sending that found the file held: its entries still wait.
        ASSERT_TRUE(counted.wait(20000));
        EXPECT_EQ(counted.first().at(0).toInt(), 3);
        {
            QSqlQuery commit(QSqlDatabase::database(holder, false));
            ASSERT_TRUE(commit.exec(QStringLiteral("COMMIT")));
        }
        QSqlDatabase::removeDatabase(holder);
        // Each later sending says its count; the last of them, none.
        QDeadlineTimer deadline(20000);
        while (sender.waiting() != 0 && !deadline.hasExpired()) {
            counted.wait(500);
        }
        ASSERT_EQ(sender.waiting(), 0);
        EXPECT_EQ(problems.size(), 0) << problems.first().at(0).toString().toStdString();
    }
    EXPECT_EQ(server->Psql(database, "SELECT count(*) FROM entries"), QLatin1String("3"));
}

TEST(HistoryServerSilentTest, AServerThatNeverAnswersCostsNoCommandItsConnectTimeout) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    const QString url =
        QStringLiteral("postgresql://tecnico@127.0.0.1:%1/historico?connect_timeout=600")
            .arg(silent.port());
    const QString file = runtime.filePath(QStringLiteral("historico.sqlite"));
    {
        Database here;
        ASSERT_TRUE(here.Open(file, false));
        ASSERT_TRUE(
            here.Store(test::MakeEntry(1'700'000'000'000, QStringLiteral("read"), 4100003)));
    }
    struct Case {
        QStringList arguments;
        const char* said;  // on standard error, or nothing
    };
    const Case cases[] = {
        {{"ports"}, nullptr},
        {{"history", "--json"}, "o servidor não respondeu em"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("TRAVO_HISTORY_FILE"), file);
        env.insert(QStringLiteral("TRAVO_HISTORY_URL"), url);
        env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("qualquer"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TRAVO_CLI_PATH), c.arguments);
        const bool ended = process.waitForFinished(kEndsWithinMs);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "held by a server that never answers";
        EXPECT_EQ(process.exitCode(), 0);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (c.said != nullptr) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.said))) << err.toStdString();
            EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput())
                            .contains(QLatin1String("4100003")));
        }
        ExpectNoDriverWords(err);
    }
}

// Whatever form the address is given in, no message says the password in it.
TEST(HistoryServerPasswordTest, NoMessageShowsAPasswordGivenInTheAddress) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString urls[] = {
        QStringLiteral("postgresql://tecnico@localhost/travo?password=S3cr3tPW"),
        QStringLiteral("postgresql://tecnico:S3cr3tPW@localhost:1/travo"),
        QStringLiteral("postgresql://tecnico@localhost:1/travo?sslmode=prefer&password=S3cr3tPW"),
        QStringLiteral("host=localhost port=1 dbname=travo user=tecnico password=S3cr3tPW"),
        QStringLiteral("postgresql://localhost:1/travo?passwd=S3cr3tPW"),
        QStringLiteral("S3cr3tPW"),
    };
    for (const QString& url : urls) {
        for (const QStringList& arguments : {QStringList{"history"}, QStringList{"ports"}}) {
            SCOPED_TRACE((url + QLatin1Char(' ') + arguments.join(' ')).toStdString());
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
            env.insert(QStringLiteral("TRAVO_HISTORY_FILE"),
                       runtime.filePath(QStringLiteral("historico.sqlite")));
            env.insert(QStringLiteral("TRAVO_HISTORY_URL"), url);
            process.setProcessEnvironment(env);
            process.start(QStringLiteral(TRAVO_CLI_PATH), arguments);
            ASSERT_TRUE(process.waitForFinished(kEndsWithinMs));
            const QString said = QString::fromUtf8(process.readAllStandardOutput()) +
                                 QString::fromUtf8(process.readAllStandardError());
            EXPECT_FALSE(said.contains(QLatin1String("S3cr3t"))) << said.toStdString();
        }
    }
}

TEST(ServerAddressWhereTest, SaysWhereWithNothingThatCanHoldAPassword) {
    struct Case {
        QString given;
        QString where;
    };
    const Case cases[] = {
        {"postgresql://tecnico@servidor/travo?sslmode=verify-full&sslrootcert=/etc/ca.crt",
         "servidor/travo"},
        {"postgres://servidor.empresa:5433/travo", "servidor.empresa:5433/travo"},
        {"postgresql://tecnico@localhost/travo?password=S3cr3tPW", "localhost/travo"},
        {"postgresql://tecnico:S3cr3tPW@localhost:5432/travo", "localhost/travo"},
        {"host=localhost password=S3cr3tPW dbname=travo", "endereço não reconhecido"},
        {"S3cr3tPW", "endereço não reconhecido"},
        {"", "endereço não reconhecido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(ServerAddress::WhereOf(c.given), c.where);
    }
    EXPECT_EQ(ServerAddress::Parse("postgresql://ana@servidor:6543/travo?sslmode=require", nullptr)
                  ->where(),
              QStringLiteral("servidor:6543/travo"));
}

}  // namespace
}  // namespace travo::history
