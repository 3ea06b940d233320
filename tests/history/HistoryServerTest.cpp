// The history on a real PostgreSQL 15 server, started for these tests: the same entries and
// listings as in a file, the file's waiting entries sent each once with the newest revision
// kept, a server lost mid-send, a newer schema refused, TLS, and failures in words that never
// carry the password.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <thread>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/HistorySender.h"
#include "history/ServerAddress.h"
#include "support_qt/EventWait.h"

namespace travo::history {
namespace {

using test::MakeEntry;
using test::PostgresServer;

// The server for the tests that do not stop it, each test on a database of its own.
PostgresServer& Shared() {
    static PostgresServer server;
    return server;
}

ServerAddress AddressOf(const QString& url) {
    QString error;
    const std::optional<ServerAddress> address = ServerAddress::Parse(url, &error);
    EXPECT_TRUE(address) << error.toStdString();
    return address.value_or(ServerAddress{});
}

// The uids of a listing, sorted, as one digest: two histories with the same entries agree.
QString UidDigest(const std::vector<Entry>& entries) {
    QStringList uids;
    for (const Entry& entry : entries) {
        uids << entry.uid;
    }
    uids.sort();
    return uids.join(u',');
}

struct AddressCase {
    const char* url;
    const char* error;  // a part of the message; nullptr: valid
};

TEST(ServerAddressTest, ReadsTheUrlAndRefusesWhatItMayNotCarry) {
    const AddressCase cases[] = {
        {"postgresql://ana@db.example:5433/historico", nullptr},
        {"postgres://db.example/historico?sslmode=verify-full&sslrootcert=/etc/ca.crt", nullptr},
        {"postgresql://ana:segredo@db.example/historico", "a senha não vai no endereço"},
        {"postgresql://ana@db.example/historico?password=segredo", "a senha não vai no endereço"},
        {"mysql://ana@db.example/historico", "deve começar por postgresql://"},
        {"postgresql:///historico", "não diz o servidor"},
        {"postgresql://db.example/a/b", "mais que o nome do banco"},
        {"postgresql://db.example/h?sslmode=sometimes", "sslmode deve ser um de"},
        {"postgresql://db.example/h?host=other", "opção desconhecida"},
        {"postgresql://db.example/h?sslrootcert=a;b", "valor inválido para sslrootcert"},
        {"postgresql://db.example/h?connect_timeout=0", "connect_timeout deve ser"},
        {"", "não é uma URL"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.url);
        QString error;
        const std::optional<ServerAddress> address =
            ServerAddress::Parse(QString::fromUtf8(c.url), &error);
        if (c.error == nullptr) {
            EXPECT_TRUE(address) << error.toStdString();
        } else {
            EXPECT_FALSE(address);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            EXPECT_FALSE(error.contains(QLatin1String("segredo")));
        }
    }
    const ServerAddress address =
        AddressOf(QStringLiteral("postgresql://ana@db.example:5433/"
                                 "historico?sslmode=verify-full&sslrootcert=C:/a b/ca.crt"));
    EXPECT_EQ(address.user, QLatin1String("ana"));
    EXPECT_EQ(address.host, QLatin1String("db.example"));
    EXPECT_EQ(address.port, 5433);
    EXPECT_EQ(address.database, QLatin1String("historico"));
    EXPECT_EQ(address.option(QStringLiteral("sslmode")), QLatin1String("verify-full"));
    // The driver's options: each value quoted for libpq, and the tool's time limits added.
    const QString options = address.connectOptions();
    EXPECT_TRUE(options.contains(QLatin1String("sslrootcert='C:/a b/ca.crt'")))
        << options.toStdString();
    EXPECT_TRUE(options.contains(QLatin1String("connect_timeout=5")));
    // Read back from its own URL, the same address.
    const ServerAddress again = AddressOf(address.url());
    EXPECT_EQ(again.url(), address.url());
    EXPECT_EQ(again.options, address.options);
}

class HistoryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Shared().error().isEmpty()) << Shared().error().toStdString();
        Shared().ExportPassword();
        database = Shared().NewDatabase(QStringLiteral("historico"));
        ASSERT_FALSE(database.isEmpty()) << Shared().error().toStdString();
        url = Shared().Url(database);
    }
    QString File() const { return dir.filePath(QStringLiteral("historico.sqlite")); }
    QString OnServer(const QString& sql) const { return Shared().Psql(database, sql); }

    QTemporaryDir dir;
    QString database;
    QString url;
};

TEST_F(HistoryServerTest, TheServerHoldsTheSameHistoryAsAFile) {
    Database server;
    ASSERT_TRUE(server.OpenServer(AddressOf(url))) << server.error().toStdString();
    EXPECT_EQ(OnServer(QStringLiteral("SELECT version FROM schema_info")),
              QString::number(Database::kSchemaVersion));
    // The list of entries waiting to be sent is a file's alone.
    EXPECT_EQ(
        OnServer(QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'waiting'")),
        QLatin1String("0"));
    Database file;
    ASSERT_TRUE(file.Open(File(), false));

    std::vector<Entry> entries;
    for (int k = 0; k < 40; ++k) {
        Entry entry = MakeEntry(1'700'000'000'000 + k * 60'000,
                                k % 3 == 0 ? QStringLiteral("update") : QStringLiteral("read"),
                                k % 4 == 0 ? -1 : 3'100'000 + k % 5);
        entry.outcome = k % 7 == 0 ? QStringLiteral("failed") : QStringLiteral("success");
        entry.message = QStringLiteral("Versão nova OK; ação ‘%1’ — 100 %").arg(k);
        entry.details =
            QJsonObject{{QStringLiteral("arquivo"), QStringLiteral("C:\\Perfis\\ônibus.json")},
                        {QStringLiteral("pacotes"), k}};
        entries.push_back(entry);
        ASSERT_TRUE(server.Store(entry)) << server.error().toStdString();
        ASSERT_TRUE(file.Store(entry));
    }
    Filter bySerial;
    bySerial.serial = 3'100'002;
    Filter byPeriod;
    byPeriod.sinceMs = 1'700'000'000'000 + 10 * 60'000;
    byPeriod.untilMs = 1'700'000'000'000 + 20 * 60'000;
    Filter byKindAndOutcome;
    byKindAndOutcome.kinds = {QStringLiteral("update")};
    byKindAndOutcome.outcomes = {QStringLiteral("failed")};
    Filter page;
    page.limit = 7;
    page.offset = 5;
    for (const Filter& filter : {Filter{}, bySerial, byPeriod, byKindAndOutcome, page}) {
        const auto fromServer = server.List(filter, true);
        const auto fromFile = file.List(filter, true);
        ASSERT_TRUE(fromServer && fromFile) << server.error().toStdString();
        ASSERT_EQ(fromServer->size(), fromFile->size());
        for (std::size_t k = 0; k < fromFile->size(); ++k) {
            const Entry& a = (*fromServer)[k];
            const Entry& b = (*fromFile)[k];
            EXPECT_EQ(a.uid, b.uid);
            EXPECT_EQ(a.serial, b.serial);
            EXPECT_EQ(a.startedMs, b.startedMs);
            EXPECT_EQ(a.message, b.message);
            EXPECT_EQ(a.details, b.details);
            EXPECT_EQ(a.user, b.user);
        }
        EXPECT_EQ(server.Count(filter), file.Count(filter));
    }
    const std::optional<Entry> found = server.Find(entries[5].uid);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->details, entries[5].details);
    EXPECT_EQ(found->model, entries[5].model);
    EXPECT_EQ(found->endedMs, entries[5].endedMs);
}

TEST_F(HistoryServerTest, WaitingEntriesGoEachOnceAndTheNewestRevisionStays) {
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    std::vector<Entry> entries;
    for (int k = 0; k < 1200; ++k) {
        entries.push_back(MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k));
        ASSERT_TRUE(file.Store(entries.back()));
    }
    EXPECT_EQ(file.WaitingCount(), 1200);
    Database server;
    ASSERT_TRUE(server.OpenServer(AddressOf(url))) << server.error().toStdString();
    SendResult result = SendWaiting(file, server, 500);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.sent, 1200);
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(UidDigest(server.List({}).value()), UidDigest(file.List({}).value()));

    // The entry changes where it ran (its job ended): only it waits, and the server takes it.
    Entry changed = entries[10];
    changed.message = QStringLiteral("gravado de novo");
    ASSERT_TRUE(file.Store(changed));
    EXPECT_EQ(file.WaitingCount(), 1);
    result = SendWaiting(file, server, 500);
    EXPECT_EQ(result.sent, 1);
    EXPECT_EQ(server.Find(changed.uid)->message, QLatin1String("gravado de novo"));
    EXPECT_EQ(server.Find(changed.uid)->revision, 2);

    // An older copy arriving late, and everything sent again: nothing changes on the server.
    Entry old = entries[10];
    old.revision = 1;
    std::vector<Entry> again = file.List({}, true).value();
    again.push_back(old);
    ASSERT_TRUE(server.StoreSent(again)) << server.error().toStdString();
    EXPECT_EQ(server.Count({}), 1200);
    EXPECT_EQ(server.Find(changed.uid)->message, QLatin1String("gravado de novo"));
}

TEST_F(HistoryServerTest, AServerOfANewerSchemaIsRefusedAndLeftAsItIs) {
    {
        Database server;
        ASSERT_TRUE(server.OpenServer(AddressOf(url)));
        ASSERT_TRUE(server.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 5)));
    }
    OnServer(
        QStringLiteral("UPDATE schema_info SET version = %1").arg(Database::kSchemaVersion + 1));
    Database server;
    EXPECT_FALSE(server.OpenServer(AddressOf(url)));
    EXPECT_EQ(server.error(), QStringLiteral("o histórico é de uma versão mais nova do programa "
                                             "(esquema %1; este programa conhece até o %2)")
                                  .arg(Database::kSchemaVersion + 1)
                                  .arg(Database::kSchemaVersion));
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM entries")), QLatin1String("1"));
    EXPECT_EQ(OnServer(QStringLiteral("SELECT version FROM schema_info")),
              QString::number(Database::kSchemaVersion + 1));
}

TEST_F(HistoryServerTest, AWrongPasswordAndAnUnreachableServerAreSaidWithoutThePassword) {
    const QByteArray right = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "senha-errada-123");
    Database refused;
    EXPECT_FALSE(refused.OpenServer(AddressOf(url)));
    qputenv("PGPASSWORD", right);
    EXPECT_TRUE(
        refused.error().startsWith(QStringLiteral("o servidor recusou o usuário ou a senha")))
        << refused.error().toStdString();
    EXPECT_FALSE(refused.error().contains(QLatin1String("senha-errada-123")));

    // Nobody listens on the port: said at once, not after a time-out.
    Database away;
    const QString nobody = QStringLiteral("postgresql://%1@localhost:%2/%3")
                               .arg(Shared().user())
                               .arg(Shared().port() == 1 ? 2 : 1)
                               .arg(database);
    EXPECT_FALSE(away.OpenServer(AddressOf(nobody)));
    EXPECT_TRUE(away.error().startsWith(QStringLiteral("não foi possível falar com o servidor")))
        << away.error().toStdString();
    // libpq's hint ("Is the server running…?") is left out, and no "FATAL:" is kept.
    EXPECT_FALSE(away.error().contains(QLatin1Char('?'))) << away.error().toStdString();
    EXPECT_FALSE(refused.error().contains(QLatin1String("FATAL"))) << refused.error().toStdString();
    EXPECT_FALSE(away.error().contains(QString::fromUtf8(right)));
}

// What a technician's role may do is the server's to say: with no grant, the reason in words;
// with those the documentation names (SELECT, INSERT, UPDATE on entries, SELECT on
// schema_info), the history is sent and read.
TEST_F(HistoryServerTest, ATechniciansRoleDoesWhatTheServerGrantsIt) {
    {
        Database admin;
        ASSERT_TRUE(admin.OpenServer(AddressOf(url)));
    }
    ASSERT_TRUE(Shared().CreateRole(QStringLiteral("tecnico"), QStringLiteral("senha-do-tecnico")))
        << Shared().error().toStdString();
    const QString asTechnician =
        QStringLiteral("postgresql://tecnico@localhost:%1/%2").arg(Shared().port()).arg(database);
    const QByteArray admins = qgetenv("PGPASSWORD");
    qputenv("PGPASSWORD", "senha-do-tecnico");
    Database refused;
    EXPECT_FALSE(refused.OpenServer(AddressOf(asTechnician)));
    EXPECT_TRUE(refused.error().startsWith(QStringLiteral("sem permissão no servidor")))
        << refused.error().toStdString();

    qputenv("PGPASSWORD", admins);
    OnServer(
        QStringLiteral("GRANT SELECT, INSERT, UPDATE ON entries TO tecnico; "
                       "GRANT SELECT ON schema_info TO tecnico"));
    qputenv("PGPASSWORD", "senha-do-tecnico");
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    ASSERT_TRUE(file.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 7)));
    Database server;
    const bool opened = server.OpenServer(AddressOf(asTechnician));
    const SendResult sent = opened ? SendWaiting(file, server, 500) : SendResult{};
    const auto listed = opened ? server.List({}) : std::nullopt;
    qputenv("PGPASSWORD", admins);
    ASSERT_TRUE(opened) << server.error().toStdString();
    EXPECT_TRUE(sent.ok) << sent.error.toStdString();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u);
}

TEST_F(HistoryServerTest, TheRecorderSendsWhatItWritesAndCountsWhatWaits) {
    {
        Recorder recorder(File());
        QSignalSpy waiting(&recorder, &Recorder::waitingChanged);
        QSignalSpy problems(&recorder, &Recorder::problem);
        recorder.SendTo(AddressOf(url));
        for (int k = 0; k < 50; ++k) {
            recorder.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k));
        }
        ASSERT_TRUE(recorder.Flush(10000));
        EXPECT_TRUE(travo::test::WaitFor(
            [&] { return OnServer(QStringLiteral("SELECT count(*) FROM entries")) == "50"; },
            20000));
        EXPECT_TRUE(travo::test::WaitFor(
            [&] { return !waiting.isEmpty() && waiting.last().at(0).toInt() == 0; }, 10000));
        EXPECT_TRUE(problems.isEmpty());
        // Written as the program ends: sent before it has ended.
        recorder.Store(MakeEntry(1'700'000'100'000, QStringLiteral("write"), 1));
    }
    EXPECT_EQ(OnServer(QStringLiteral("SELECT count(*) FROM entries")), QLatin1String("51"));
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    EXPECT_EQ(file.WaitingCount(), 0);
}

TEST_F(HistoryServerTest, AnUnreachableServerIsSaidOnceAndTheEntriesWait) {
    {
        Recorder recorder(File());
        QSignalSpy problems(&recorder, &Recorder::problem);
        QSignalSpy waiting(&recorder, &Recorder::waitingChanged);
        recorder.SendTo(AddressOf(QStringLiteral("postgresql://ninguem@localhost:1/historico")));
        for (int k = 0; k < 20; ++k) {
            recorder.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k));
            ASSERT_TRUE(recorder.Flush(10000));
        }
        ASSERT_TRUE(recorder.sender()->WaitTried(10000));
        EXPECT_EQ(problems.size(), 1);
        ASSERT_FALSE(problems.isEmpty());
        EXPECT_TRUE(problems.first().at(0).toString().startsWith(QStringLiteral(
            "O histórico não pôde ser enviado ao servidor (localhost:1/historico): não foi "
            "possível falar com o servidor: o servidor recusou a conexão")))
            << problems.first().at(0).toString().toStdString();
        EXPECT_EQ(recorder.sender()->waiting(), 20);
    }
    // Kept in the file, and sent by the next program that reaches the server.
    Database file;
    ASSERT_TRUE(file.Open(File(), false));
    EXPECT_EQ(file.WaitingCount(), 20);
    Database server;
    ASSERT_TRUE(server.OpenServer(AddressOf(url)));
    EXPECT_EQ(SendWaiting(file, server, 500).sent, 20);
}

// A server of its own, stopped while entries go: at a batch's end, and at a moment the test does
// not choose. Started again, everything arrives once.
TEST(HistoryServerStopTest, AServerLostMidSendLosesNothingAndDuplicatesNothing) {
    PostgresServer own(PostgresServer::Options{.own = true});
    ASSERT_TRUE(own.error().isEmpty()) << own.error().toStdString();
    own.ExportPassword();
    ASSERT_TRUE(own.CreateDatabase(QStringLiteral("historico")));
    const ServerAddress address = AddressOf(own.Url(QStringLiteral("historico")));
    QTemporaryDir dir;
    Database file;
    ASSERT_TRUE(file.Open(dir.filePath(QStringLiteral("h.sqlite")), false));
    ASSERT_TRUE(file.Store(MakeEntry(1'600'000'000'000, QStringLiteral("read"), 1)));
    std::vector<Entry> entries;
    for (int k = 0; k < 6000; ++k) {
        entries.push_back(MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k));
    }
    for (const Entry& entry : entries) {
        ASSERT_TRUE(file.Store(entry));
    }

    // Stopped after two batches have gone.
    {
        Database server;
        ASSERT_TRUE(server.OpenServer(address)) << server.error().toStdString();
        int batches = 0;
        const SendResult result = SendWaiting(file, server, 500, [&] {
            if (++batches == 3) {
                EXPECT_TRUE(own.Stop()) << own.error().toStdString();
            }
            return false;
        });
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.sent, 1000);
        EXPECT_EQ(result.waiting, 6001 - 1000);
        EXPECT_TRUE(
            result.error.startsWith(QStringLiteral("não foi possível falar com o servidor")))
            << result.error.toStdString();
    }
    // Stopped at a moment of its own, likely inside a transaction.
    ASSERT_TRUE(own.Start()) << own.error().toStdString();
    {
        Database server;
        ASSERT_TRUE(server.OpenServer(address)) << server.error().toStdString();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            own.Stop();
        });
        const SendResult result = SendWaiting(file, server, 100);
        stopper.join();
        EXPECT_LE(result.sent, 5001);
    }
    ASSERT_TRUE(own.Start()) << own.error().toStdString();
    Database server;
    ASSERT_TRUE(server.OpenServer(address)) << server.error().toStdString();
    const SendResult result = SendWaiting(file, server, 500);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(own.Psql(QStringLiteral("historico"),
                       QStringLiteral("SELECT count(*), count(DISTINCT uid) FROM entries")),
              QLatin1String("6001|6001"));
    EXPECT_EQ(UidDigest(server.List({}).value()), UidDigest(file.List({}).value()));
}

// A laptop in the field: the server goes away while entries are written, and comes back. The
// sender says it once, keeps trying, and sends everything once the server answers, with no job
// needed to wake it.
TEST(HistoryServerStopTest, TheSenderTriesAgainUntilTheServerIsBack) {
    PostgresServer own(PostgresServer::Options{.own = true});
    ASSERT_TRUE(own.error().isEmpty()) << own.error().toStdString();
    own.ExportPassword();
    ASSERT_TRUE(own.CreateDatabase(QStringLiteral("historico")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("h.sqlite"));
    Database file;
    ASSERT_TRUE(file.Open(path, false));
    ASSERT_TRUE(own.Stop()) << own.error().toStdString();
    {
        Sender sender(path, AddressOf(own.Url(QStringLiteral("historico"))), nullptr, 300);
        QSignalSpy problems(&sender, &Sender::problem);
        for (int k = 0; k < 30; ++k) {
            ASSERT_TRUE(file.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k)));
            sender.Poke();
        }
        ASSERT_TRUE(sender.WaitTried(10000));
        EXPECT_EQ(sender.waiting(), 30);
        ASSERT_TRUE(own.Start()) << own.error().toStdString();
        EXPECT_TRUE(travo::test::WaitFor([&] { return sender.waiting() == 0; }, 20000))
            << sender.waiting();
        EXPECT_EQ(problems.size(), 1);
    }
    EXPECT_EQ(own.Psql(QStringLiteral("historico"),
                       QStringLiteral("SELECT count(*), count(DISTINCT uid) FROM entries")),
              QLatin1String("30|30"));
}

TEST(HistoryServerTlsTest, TlsWhenTheServerOffersItAndItsNameCheckedWhenAsked) {
    PostgresServer own(PostgresServer::Options{.tls = true});
    ASSERT_TRUE(own.error().isEmpty()) << own.error().toStdString();
    own.ExportPassword();
    const QString db = QStringLiteral("postgres");
    const QString ca = QStringLiteral("sslrootcert=") + own.caFile();
    struct Case {
        QString url;
        std::optional<bool> encrypted;  // nullopt: refused
    };
    const Case cases[] = {
        {own.Url(db), true},
        {own.Url(db, QStringLiteral("sslmode=disable")), false},
        {own.Url(db, QStringLiteral("sslmode=verify-full&") + ca), true},
        // The certificate names "localhost", not the address.
        {own.Url(db, QStringLiteral("sslmode=verify-full&") + ca)
             .replace(QLatin1String("@localhost:"), QLatin1String("@127.0.0.1:")),
         std::nullopt},
        // A CA that did not sign it.
        {own.Url(db, QStringLiteral("sslmode=verify-full&sslrootcert=/etc/ssl/certs/"
                                    "ssl-cert-snakeoil.pem")),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        Database server;
        const bool opened = server.OpenServer(AddressOf(c.url));
        ASSERT_EQ(opened, c.encrypted.has_value()) << server.error().toStdString();
        if (opened) {
            EXPECT_EQ(server.Encrypted(), c.encrypted);
        } else {
            EXPECT_TRUE(
                server.error().startsWith(QStringLiteral("não foi possível falar com o servidor")))
                << server.error().toStdString();
        }
    }
}

}  // namespace
}  // namespace travo::history
