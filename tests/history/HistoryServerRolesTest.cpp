// Who may write what on a team's server, with two technicians' roles that have the documented
// grants: the server records which role wrote each entry, and one technician cannot change,
// take over or poison another's entries (nor, past a small step, its own), whether through the
// tool or plain psql; what the server refuses from a computer stays in that computer's file for
// an administrator, said once, and the other entries go on; and a server of a newer schema is
// said as newer to every role, before anything is tried on it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "HistoryFixtures.h"
#include "PostgresServer.h"
#include "history/HistoryDatabase.h"
#include "history/HistorySender.h"
#include "history/ServerAddress.h"

namespace travo::history {
namespace {

using test::MakeEntry;
using test::PostgresServer;

PostgresServer& Shared() {
    static PostgresServer server;
    return server;
}

struct Role {
    const char* name;
    const char* password;
};
constexpr Role kAna{"tecnico_ana", "senha-da-ana"};
constexpr Role kBruno{"tecnico_bruno", "senha-do-bruno"};

ServerAddress AddressOf(const QString& url) {
    QString error;
    const std::optional<ServerAddress> address = ServerAddress::Parse(url, &error);
    EXPECT_TRUE(address) << error.toStdString();
    return address.value_or(ServerAddress{});
}

// libpq takes the password from PGPASSWORD: a role's, while this lives.
class PasswordOf {
public:
    explicit PasswordOf(const Role& role) : saved_(qgetenv("PGPASSWORD")) {
        qputenv("PGPASSWORD", role.password);
    }
    ~PasswordOf() { qputenv("PGPASSWORD", saved_); }
    PasswordOf(const PasswordOf&) = delete;
    PasswordOf& operator=(const PasswordOf&) = delete;

private:
    QByteArray saved_;
};

class HistoryServerRolesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        PostgresServer& server = Shared();
        ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString();
        server.ExportPassword();
        database = server.NewDatabase(QStringLiteral("equipe"));
        ASSERT_FALSE(database.isEmpty()) << server.error().toStdString();
        for (const Role& role : {kAna, kBruno}) {
            ASSERT_TRUE(server.CreateRole(QString::fromLatin1(role.name),
                                          QString::fromLatin1(role.password)))
                << server.error().toStdString();
        }
    }

    // The schema made by the owner, and the grants the documentation gives each technician.
    void MakeSchemaAndGrant() {
        Database owner;
        ASSERT_TRUE(owner.OpenServer(AddressOf(Shared().Url(database))))
            << owner.error().toStdString();
        for (const Role& role : {kAna, kBruno}) {
            bool ok = false;
            const QString output =
                AsOwner(QStringLiteral("GRANT SELECT, INSERT, UPDATE ON entries TO %1; "
                                       "GRANT SELECT ON schema_info TO %1")
                            .arg(QLatin1String(role.name)),
                        &ok);
            ASSERT_TRUE(ok) << output.toStdString();
        }
    }

    QString AsOwner(const QString& sql, bool* ok = nullptr) const {
        return Shared().Psql(database, sql, ok);
    }
    QString As(const Role& role, const QString& sql, bool* ok = nullptr) const {
        return Shared().PsqlAs(QString::fromLatin1(role.name), QString::fromLatin1(role.password),
                               database, sql, ok);
    }
    ServerAddress AddressAs(const Role& role) const {
        return AddressOf(Shared().UrlAs(QString::fromLatin1(role.name), database));
    }
    QString FileOf(const Role& role) const {
        return dir.filePath(QString::fromLatin1(role.name) + QStringLiteral(".sqlite"));
    }
    // Sends what waits in `file` to the server as `role`.
    SendResult SendAs(const Role& role, Database& file) const {
        const PasswordOf password(role);
        Database server;
        if (!server.OpenServer(AddressAs(role))) {
            SendResult failed;
            failed.error = server.error();
            return failed;
        }
        return SendWaiting(file, server, Sender::kBatch);
    }
    // Every entry on the server as the owner reads it, one line each.
    QString Snapshot() const {
        return AsOwner(QStringLiteral(
            "SELECT uid, writer, revision, outcome, message FROM entries ORDER BY uid"));
    }

    QTemporaryDir dir;
    QString database;
};

// The entry of an update on Ana's computer, begun: the server has it running.
Entry RunningUpdate() {
    Entry entry = MakeEntry(1'700'000'000'000, QStringLiteral("update"), 3'100'042);
    entry.outcome.clear();
    entry.message.clear();
    entry.endedMs = 0;
    return entry;
}

TEST_F(HistoryServerRolesTest, OneTechnicianCannotChangeForgeOrPoisonAnothersEntries) {
    MakeSchemaAndGrant();
    Database anaFile;
    ASSERT_TRUE(anaFile.Open(FileOf(kAna), false));
    Entry update = RunningUpdate();
    ASSERT_TRUE(anaFile.Store(update));
    Database brunoFile;
    ASSERT_TRUE(brunoFile.Open(FileOf(kBruno), false));
    const Entry own = MakeEntry(1'700'000'100'000, QStringLiteral("read"), 3'100'043);
    ASSERT_TRUE(brunoFile.Store(own));
    for (const auto& [role, file] : {std::pair{kAna, &anaFile}, std::pair{kBruno, &brunoFile}}) {
        const SendResult sent = SendAs(role, *file);
        ASSERT_TRUE(sent.ok) << sent.error.toStdString();
        ASSERT_EQ(sent.sent, 1);
    }
    // The writer is the role that wrote, as the server knows it.
    EXPECT_EQ(
        AsOwner(QStringLiteral("SELECT writer FROM entries WHERE uid = '%1'").arg(update.uid)),
        QLatin1String(kAna.name));
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT writer FROM entries WHERE uid = '%1'").arg(own.uid)),
              QLatin1String(kBruno.name));

    // What Bruno tries with psql ($ANA is Ana's entry, $OWN his own), and a part of what the
    // server answers.
    struct Attempt {
        const char* what;
        const char* sql;
        const char* answer;
    };
    const QString insert = QStringLiteral(
        "INSERT INTO entries (uid, kind, started_ms, port, place, computer, user_name, pid, "
        "outcome, message, details, revision, writer) VALUES ");
    const char* const notHis =
        "foi gravada no servidor por outro usuário (tecnico_ana), não por "
        "tecnico_bruno";
    const Attempt attempts[] = {
        {"Ana's update rewritten as a success, in the next revision",
         "UPDATE entries SET outcome = 'success', message = 'sucesso', revision = revision + 1 "
         "WHERE uid = '$ANA'",
         notHis},
        {"Ana's revision set to the largest there is",
         "UPDATE entries SET revision = 9223372036854775807 WHERE uid = '$ANA'", notHis},
        {"a copy of Ana's entry sent over hers",
         "$INSERT ('$ANA', 'update', 1, 'COM1', 'cli', 'x', 'ana', 1, 'success', 'sucesso', "
         "'{}', 2, NULL) ON CONFLICT (uid) DO UPDATE SET outcome = excluded.outcome, message = "
         "excluded.message, revision = excluded.revision",
         notHis},
        {"Ana's entry taken as his",
         "UPDATE entries SET writer = current_user, revision = revision + 1 WHERE uid = '$ANA'",
         notHis},
        {"his own entry poisoned",
         "UPDATE entries SET revision = 9223372036854775807 WHERE uid = '$OWN'",
         "não aceita a revisão 9223372036854775807 da entrada"},
        {"his own entry changed without a new revision",
         "UPDATE entries SET outcome = 'failed' WHERE uid = '$OWN'", "não aceita a revisão 1 da"},
        {"his own entry given to Ana",
         "UPDATE entries SET writer = 'tecnico_ana', revision = revision + 1 WHERE uid = '$OWN'",
         "não mudam"},
        {"a new entry with the largest revision",
         "$INSERT ('forjada-1', 'read', 1, 'COM1', 'cli', 'x', 'ana', 1, 'success', '', '{}', "
         "9223372036854775807, NULL)",
         "não aceita a revisão 9223372036854775807 para uma entrada nova"},
        {"the guard turned off", "ALTER TABLE entries DISABLE TRIGGER USER",
         "must be owner of table entries"},
        {"the guard dropped", "DROP FUNCTION entries_guard() CASCADE",
         "must be owner of function entries_guard"},
        {"Ana's entry deleted", "DELETE FROM entries WHERE uid = '$ANA'",
         "permission denied for table entries"},
        {"the catalog hidden behind a temporary table of his",
         "CREATE TEMP TABLE pg_class AS SELECT 'entries'::regclass::oid AS oid, oid AS relowner "
         "FROM pg_roles WHERE rolname = current_user; UPDATE entries SET outcome = 'success', "
         "revision = revision + 1 WHERE uid = '$ANA'",
         notHis},
    };
    const QString before = Snapshot();
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        QString sql = QString::fromUtf8(attempt.sql);
        sql.replace(QLatin1String("$INSERT"), insert)
            .replace(QLatin1String("$ANA"), update.uid)
            .replace(QLatin1String("$OWN"), own.uid);
        bool ok = true;
        const QString output = As(kBruno, sql, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(output.contains(QString::fromUtf8(attempt.answer))) << output.toStdString();
        EXPECT_EQ(Snapshot(), before);
    }

    // A forged entry is his, whatever writer and computer it claims.
    bool ok = false;
    const QString output =
        As(kBruno,
           insert + QStringLiteral("('forjada-2', 'update', 1, 'COM1', 'cli', '%1', 'ana', 1, "
                                   "'success', '', '{}', 1, 'tecnico_ana')")
                        .arg(update.computer),
           &ok);
    ASSERT_TRUE(ok) << output.toStdString();
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT writer FROM entries WHERE uid = 'forjada-2'")),
              QLatin1String(kBruno.name));
    // His own entry in its next revision is his to write.
    As(kBruno,
       QStringLiteral("UPDATE entries SET message = 'revisto', revision = revision + 1 WHERE "
                      "uid = '%1'")
           .arg(own.uid),
       &ok);
    EXPECT_TRUE(ok);

    // Ana's update ends in an error: that is what the server shows.
    update.endedMs = update.startedMs + 90'000;
    update.outcome = QStringLiteral("failed");
    update.message = QStringLiteral("Erro gravação versão nova (CRC)");
    ASSERT_TRUE(anaFile.Store(update));
    const SendResult ended = SendAs(kAna, anaFile);
    EXPECT_TRUE(ended.ok) << ended.error.toStdString();
    EXPECT_EQ(ended.sent, 1);
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT outcome, message, revision, writer FROM entries "
                                     "WHERE uid = '%1'")
                          .arg(update.uid)),
              QStringLiteral("failed|Erro gravação versão nova (CRC)|2|tecnico_ana"));
    // The owner still writes anything: the administrator's repairs.
    AsOwner(QStringLiteral("UPDATE entries SET writer = 'tecnico_ana', revision = 5 WHERE uid = "
                           "'forjada-2'"),
            &ok);
    EXPECT_TRUE(ok);
}

// Bruno's file holds a copy of an entry Ana wrote (an entry of hers reached his file): the
// server refuses it from him, his other entries go, and the refused one waits no more: it is
// kept in his file with the server's reason, and never sent again until it changes.
TEST_F(HistoryServerRolesTest, AnEntryTheServerRefusesIsKeptInTheFileAndTheOthersGo) {
    MakeSchemaAndGrant();
    Database anaFile;
    ASSERT_TRUE(anaFile.Open(FileOf(kAna), false));
    const Entry hers = MakeEntry(1'700'000'000'000, QStringLiteral("update"), 7);
    ASSERT_TRUE(anaFile.Store(hers));
    ASSERT_EQ(SendAs(kAna, anaFile).sent, 1);

    Database brunoFile;
    ASSERT_TRUE(brunoFile.Open(FileOf(kBruno), false));
    for (int k = 0; k < 120; ++k) {
        // Her entry among his, in the middle of a statement's fifty.
        if (k == 60) {
            Entry copy = hers;
            copy.outcome = QStringLiteral("success");
            ASSERT_TRUE(brunoFile.Store(copy));
            ASSERT_TRUE(brunoFile.Store(copy));
        }
        ASSERT_TRUE(brunoFile.Store(MakeEntry(1'700'000'000'001 + k, QStringLiteral("read"), k)));
    }
    const QString hersBefore =
        AsOwner(QStringLiteral("SELECT outcome, revision, writer FROM entries WHERE uid = '%1'")
                    .arg(hers.uid));

    SendResult result = SendAs(kBruno, brunoFile);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.sent, 120);
    EXPECT_EQ(result.refused, 1);
    EXPECT_EQ(result.waiting, 0);
    EXPECT_EQ(result.refusal, QStringLiteral("a entrada %1 foi gravada no servidor por outro "
                                             "usuário (tecnico_ana), não por tecnico_bruno")
                                  .arg(hers.uid));
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT count(*) FROM entries WHERE writer = "
                                     "'tecnico_bruno'")),
              QLatin1String("120"));
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT outcome, revision, writer FROM entries WHERE uid = "
                                     "'%1'")
                          .arg(hers.uid)),
              hersBefore);
    const std::optional<std::vector<Database::Refusal>> refused = brunoFile.Refused();
    ASSERT_TRUE(refused);
    ASSERT_EQ(refused->size(), 1u);
    EXPECT_EQ(refused->front().uid, hers.uid);
    EXPECT_EQ(refused->front().revision, 2);
    EXPECT_EQ(refused->front().reason, result.refusal);
    EXPECT_GT(refused->front().refusedMs, 0);

    // Not tried again.
    result = SendAs(kBruno, brunoFile);
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.sent, 0);
    EXPECT_EQ(result.refused, 0);

    // The administrator gives the entry to Bruno; his next revision of it goes, and its
    // refusal is answered.
    AsOwner(QStringLiteral("UPDATE entries SET writer = 'tecnico_bruno' WHERE uid = '%1'")
                .arg(hers.uid));
    Entry again = hers;
    again.message = QStringLiteral("revisto");
    ASSERT_TRUE(brunoFile.Store(again));
    result = SendAs(kBruno, brunoFile);
    EXPECT_EQ(result.sent, 1) << result.error.toStdString();
    EXPECT_EQ(result.refused, 0);
    ASSERT_TRUE(brunoFile.Refused());
    EXPECT_TRUE(brunoFile.Refused()->empty());
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT message FROM entries WHERE uid = '%1'").arg(hers.uid)),
              QLatin1String("revisto"));
}

// The sender says a refusal once, and goes on sending the rest.
TEST_F(HistoryServerRolesTest, TheSenderSaysARefusalOnce) {
    MakeSchemaAndGrant();
    Database anaFile;
    ASSERT_TRUE(anaFile.Open(FileOf(kAna), false));
    const Entry hers = MakeEntry(1'700'000'000'000, QStringLiteral("update"), 7);
    ASSERT_TRUE(anaFile.Store(hers));
    ASSERT_EQ(SendAs(kAna, anaFile).sent, 1);

    Database brunoFile;
    ASSERT_TRUE(brunoFile.Open(FileOf(kBruno), false));
    Entry copy = hers;
    ASSERT_TRUE(brunoFile.Store(copy));
    ASSERT_TRUE(brunoFile.Store(copy));
    const PasswordOf password(kBruno);
    Sender sender(FileOf(kBruno), AddressAs(kBruno), nullptr, 300);
    QSignalSpy problems(&sender, &Sender::problem);
    ASSERT_TRUE(sender.WaitTried(20000));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(brunoFile.Store(MakeEntry(1'700'000'000'001 + k, QStringLiteral("read"), k)));
        sender.Poke();
        ASSERT_TRUE(sender.WaitTried(20000));
    }
    EXPECT_EQ(sender.waiting(), 0);
    ASSERT_EQ(problems.size(), 1);
    const QString said = problems.first().at(0).toString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("O servidor do histórico ("))) << said.toStdString();
    EXPECT_TRUE(said.contains(
        QStringLiteral(
            "recusou uma entrada deste computador: a entrada %1 foi gravada no servidor por outro "
            "usuário (tecnico_ana), não por tecnico_bruno. Ela fica neste computador, entre as "
            "recusadas, para um administrador.")
            .arg(hers.uid)))
        << said.toStdString();
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT count(*) FROM entries WHERE writer = "
                                     "'tecnico_bruno'")),
              QLatin1String("3"));
}

// Entries on a server from before it recorded writers belong to no technician: only the owner
// changes them, until the administrator gives them to a role.
TEST_F(HistoryServerRolesTest, EntriesFromBeforeWritersWereRecordedAreTheOwnersToGive) {
    // A server of schema 2, with one of Ana's entries running.
    bool ok = false;
    const QString output = AsOwner(
        QStringLiteral(
            "CREATE TABLE schema_info (version INTEGER NOT NULL);"
            "INSERT INTO schema_info VALUES (2);"
            "CREATE TABLE entries (uid TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL,"
            " started_ms BIGINT NOT NULL, ended_ms BIGINT, serial BIGINT, model INTEGER,"
            " firmware INTEGER, new_firmware INTEGER, port TEXT NOT NULL, place TEXT NOT NULL,"
            " computer TEXT NOT NULL, user_name TEXT NOT NULL, pid BIGINT NOT NULL,"
            " outcome TEXT NOT NULL, message TEXT NOT NULL, details TEXT NOT NULL,"
            " revision BIGINT NOT NULL DEFAULT 1);"
            "INSERT INTO entries VALUES ('antiga', 'update', 1700000000000, NULL, 7, 3, 18, NULL,"
            " 'COM3', 'cli', 'bancada-1', 'ana', 42, '', '', '{}', 1)"),
        &ok);
    ASSERT_TRUE(ok) << output.toStdString();
    // Until the owner has brought it up to date, a technician's role is told who does it, and
    // tries nothing.
    AsOwner(
        QStringLiteral("GRANT SELECT, INSERT, UPDATE ON entries TO tecnico_ana; "
                       "GRANT SELECT ON schema_info TO tecnico_ana"));
    {
        const PasswordOf password(kAna);
        Database server;
        EXPECT_FALSE(server.OpenServer(AddressAs(kAna)));
        EXPECT_EQ(server.error().toStdString(),
                  QStringLiteral("sem permissão no servidor para atualizar o histórico (esquema "
                                 "2; este programa usa o %1): quem o atualiza é o dono das "
                                 "tabelas, abrindo-o uma vez com este programa")
                      .arg(Database::kSchemaVersion)
                      .toStdString());
    }
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT version FROM schema_info")), QLatin1String("2"));
    MakeSchemaAndGrant();
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT version FROM schema_info")), QLatin1String("3"));
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT writer IS NULL FROM entries WHERE uid = 'antiga'")),
              QLatin1String("t"));
    const QString end = QStringLiteral(
        "UPDATE entries SET outcome = 'success', revision = revision + 1 WHERE uid = 'antiga'");
    As(kAna, end, &ok);
    EXPECT_FALSE(ok);
    AsOwner(QStringLiteral("UPDATE entries SET writer = 'tecnico_ana' WHERE uid = 'antiga'"), &ok);
    ASSERT_TRUE(ok);
    As(kAna, end, &ok);
    EXPECT_TRUE(ok);
    As(kBruno, end, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(AsOwner(QStringLiteral("SELECT outcome, revision FROM entries")),
              QLatin1String("success|2"));
}

// A server of a newer schema is said as newer to every role, the technicians' included: its
// version is read before anything is created or locked. A role that may not even read it is
// told that.
TEST_F(HistoryServerRolesTest, ANewerSchemaIsSaidAsNewerToEveryRole) {
    MakeSchemaAndGrant();
    AsOwner(
        QStringLiteral("UPDATE schema_info SET version = %1").arg(Database::kSchemaVersion + 1));
    const QString newer = QStringLiteral(
                              "o histórico é de uma versão mais nova do programa (esquema %1; "
                              "este programa conhece até o %2)")
                              .arg(Database::kSchemaVersion + 1)
                              .arg(Database::kSchemaVersion);
    struct Case {
        QString url;
        QByteArray password;
        QString error;
    };
    const Case cases[] = {
        {Shared().Url(database), Shared().password().toUtf8(), newer},
        {Shared().UrlAs(QLatin1String(kAna.name), database), kAna.password, newer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QByteArray saved = qgetenv("PGPASSWORD");
        qputenv("PGPASSWORD", c.password);
        Database server;
        const bool opened = server.OpenServer(AddressOf(c.url));
        qputenv("PGPASSWORD", saved);
        EXPECT_FALSE(opened);
        EXPECT_EQ(server.error().toStdString(), c.error.toStdString());
    }
    AsOwner(QStringLiteral("REVOKE SELECT ON schema_info FROM %1").arg(QLatin1String(kAna.name)));
    const PasswordOf password(kAna);
    Database server;
    EXPECT_FALSE(server.OpenServer(AddressAs(kAna)));
    EXPECT_EQ(server.error().toStdString(),
              "sem permissão no servidor: permission denied for table schema_info");
}

}  // namespace
}  // namespace travo::history
