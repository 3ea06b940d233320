#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace travo::history::test {

// A throwaway PostgreSQL 15 server, never one assumed running. Under ctest, the server the
// run started for its tests (shared-postgres.sh, named by TRAVO_TEST_POSTGRES): a test on it
// keeps to databases of its own (NewDatabase) and to roles every test makes alike. Otherwise,
// or when asked for, a server of its own, started by pg_virtualenv (Debian's postgresql-common)
// on a free port and dropped when destroyed.
// Its superuser's password is in PGPASSWORD of environment(), as libpq reads it.
class PostgresServer {
public:
    struct Options {
        // TLS with a certificate for "localhost" signed by a CA of the test's own (caFile()).
        // A server of its own.
        bool tls = false;
        // A server of its own, for a test that stops and starts it or changes its settings.
        bool own = false;
    };

    PostgresServer();
    explicit PostgresServer(Options options);
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Empty when the server runs; otherwise why it does not.
    const QString& error() const { return error_; }
    int port() const { return port_; }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }
    QString caFile() const;

    // postgresql://USER@localhost:PORT/DATABASE, and `query` after a '?' when given.
    QString Url(const QString& database, const QString& query = {}) const;
    // This process's environment with the server's password (PGPASSWORD).
    QProcessEnvironment environment() const;
    // Also puts PGPASSWORD into this process's own environment (libpq reads it there).
    void ExportPassword() const;

    // A new, empty database; false (with error()) when it could not be made.
    bool CreateDatabase(const QString& name);
    // A new, empty database named `stem` and a suffix no other test's database has; its name,
    // empty (with error()) when it could not be made.
    QString NewDatabase(const QString& stem);
    // Runs SQL through psql on `database`; its output, unaligned, one row per line.
    QString Psql(const QString& database, const QString& sql, bool* ok = nullptr) const;
    // The same as another role (a technician's), with its password.
    QString PsqlAs(const QString& role, const QString& password, const QString& database,
                   const QString& sql, bool* ok = nullptr) const;
    // A role that logs in with `password`, made once however often asked, by this test or by
    // another at the same moment; false (with error()) when it could not be made.
    bool CreateRole(const QString& role, const QString& password);
    // postgresql://ROLE@localhost:PORT/DATABASE.
    QString UrlAs(const QString& role, const QString& database) const;

    // Whether this is the run's shared server rather than one of its own.
    bool shared() const { return shared_; }

    // Stops the server at once (no shutdown checkpoint, connections cut) and starts it again.
    // A server of its own only: the shared one is never stopped by a test.
    bool Stop();
    bool Start();

private:
    bool Attach(const QString& dir);
    void StartOwn(Options options);
    bool Cluster(const char* action, const QStringList& extra = {});

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> virtualenv_;
    QProcessEnvironment clusterEnv_;
    QString error_;
    bool shared_ = false;
    int port_ = 0;
    QString user_;
    QString password_;
};

}  // namespace travo::history::test
