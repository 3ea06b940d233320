// The server a ctest run shares among the history's tests (shared-postgres.sh): the tests attach
// to it, each with databases of its own, make the same role at once without failing and never
// stop it; a start while an older one runs (a run interrupted) replaces it; and once it is gone a
// test starts a server of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <thread>

#include "PostgresServer.h"

namespace travo::history {
namespace {

using test::PostgresServer;

// shared-postgres.sh ACTION FOLDER, as the ctest fixture runs it.
bool Script(const char* action, const QString& folder) {
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(SHARED_POSTGRES_SCRIPT), {QLatin1String(action), folder});
    const bool ended = script.waitForFinished(180000);
    const bool ok = ended && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    EXPECT_TRUE(ok) << action << ": " << script.readAll().toStdString();
    return ok;
}

// The port the script's server listens on, from the environment it left.
int PortIn(const QString& folder) {
    QFile env(folder + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : env.readAll().split('\n')) {
        if (line.startsWith("PGPORT=")) {
            return line.mid(7).toInt();
        }
    }
    return 0;
}

// TRAVO_TEST_POSTGRES as ctest sets it, while this lives.
class SharedFolder {
public:
    explicit SharedFolder(const QString& folder)
        : set_(qEnvironmentVariableIsSet("TRAVO_TEST_POSTGRES")),
          saved_(qgetenv("TRAVO_TEST_POSTGRES")) {
        qputenv("TRAVO_TEST_POSTGRES", folder.toUtf8());
    }
    ~SharedFolder() {
        if (set_) {
            qputenv("TRAVO_TEST_POSTGRES", saved_);
        } else {
            qunsetenv("TRAVO_TEST_POSTGRES");
        }
    }
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

private:
    bool set_;
    QByteArray saved_;
};

TEST(HistoryServerSharedTest, TestsAttachToTheRunsServerAndStartTheirOwnWithoutIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("server"));
    const SharedFolder shared(folder);
    ASSERT_TRUE(Script("start", folder));
    const int port = PortIn(folder);
    ASSERT_GT(port, 0);

    PostgresServer first;
    PostgresServer second;
    ASSERT_TRUE(first.error().isEmpty()) << first.error().toStdString();
    EXPECT_TRUE(first.shared());
    EXPECT_TRUE(second.shared());
    EXPECT_EQ(first.port(), port);
    EXPECT_EQ(second.port(), port);
    // Databases of their own, whatever name they ask for.
    const QString mine = first.NewDatabase(QStringLiteral("historico"));
    const QString yours = second.NewDatabase(QStringLiteral("historico"));
    ASSERT_FALSE(mine.isEmpty()) << first.error().toStdString();
    ASSERT_FALSE(yours.isEmpty()) << second.error().toStdString();
    EXPECT_NE(mine, yours);
    // Roles are the whole server's: two tests making the same one at once both have it.
    for (int round = 0; round < 20; ++round) {
        const QString role = QStringLiteral("tecnico_%1").arg(round);
        bool made[2] = {false, false};
        std::thread other([&] { made[1] = second.CreateRole(role, QStringLiteral("senha")); });
        made[0] = first.CreateRole(role, QStringLiteral("senha"));
        other.join();
        EXPECT_TRUE(made[0]) << first.error().toStdString();
        EXPECT_TRUE(made[1]) << second.error().toStdString();
    }
    // A test never stops the server the others use.
    EXPECT_FALSE(first.Stop());
    EXPECT_FALSE(first.Start());
    EXPECT_EQ(second.Psql(yours, QStringLiteral("SELECT 1")), QLatin1String("1"));

    // Started again over a server still running: that one is stopped and dropped.
    ASSERT_TRUE(Script("start", folder));
    bool answered = true;
    first.Psql(QStringLiteral("postgres"), QStringLiteral("SELECT 1"), &answered);
    EXPECT_FALSE(answered) << "the older server still runs";
    {
        PostgresServer again;
        EXPECT_TRUE(again.shared());
        EXPECT_EQ(again.port(), PortIn(folder));
    }

    // Stopped: a test starts a server of its own.
    ASSERT_TRUE(Script("stop", folder));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/env")));
    PostgresServer own;
    ASSERT_TRUE(own.error().isEmpty()) << own.error().toStdString();
    EXPECT_FALSE(own.shared());
    own.ExportPassword();
    EXPECT_EQ(own.Psql(QStringLiteral("postgres"), QStringLiteral("SELECT 1")), QLatin1String("1"));
}

}  // namespace
}  // namespace travo::history
