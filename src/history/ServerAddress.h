#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace travo::history {

// The PostgreSQL server a team keeps its history on, as a URL:
//   postgresql://USER@HOST:PORT/DATABASE?sslmode=verify-full&sslrootcert=/path/ca.crt
// The password never goes in it: libpq takes it from where PostgreSQL's own tools do
// (PGPASSWORD, PGPASSFILE, ~/.pgpass, %APPDATA%\postgresql\pgpass.conf), so it is written in no
// setting, log or message of this tool. TLS is libpq's default ("prefer": used when the server
// offers it); `sslmode=verify-full` in the URL requires it, with the server's name checked.
struct ServerAddress {
    QString user;  // empty: libpq's default (PGUSER, or the account's name)
    QString host;
    int port = 5432;
    QString database;  // empty: the user's name, as libpq does
    // The connection's options from the URL's query, in libpq's "key=value" form.
    QStringList options;

    // Reads a URL; nullopt, with `error` in words, for anything else (another scheme, a password,
    // an option this tool does not pass on).
    static std::optional<ServerAddress> Parse(const QString& url, QString* error);

    // The URL again, for the settings: never a password, as none is ever kept.
    QString url() const;
    // Where the server is, for messages, logs and windows: the host, its port when not the
    // usual one, and the database ("servidor:5433/travo"); nothing else of the URL.
    QString where() const;
    // The same for a text that may not be a valid address at all (a URL with a password, a
    // libpq "key=value" string): its host and database when they can be told, and never any
    // part that could hold a password.
    static QString WhereOf(const QString& text);
    // The options given to Qt's PostgreSQL driver (QSqlDatabase::setConnectOptions): those of
    // the URL, the time limits this tool sets where the URL sets none, and the server's own
    // bounds on every statement (kStatementTimeoutMs) and on every wait for a lock
    // (kLockTimeoutMs), so that a table locked on the server fails a statement instead of
    // holding it.
    QString connectOptions() const;
    static constexpr int kStatementTimeoutMs = 10000;
    static constexpr int kLockTimeoutMs = 4000;
    // The option's value in the URL, or empty.
    QString option(const QString& key) const;
};

// The server the history lives on: TRAVO_HISTORY_URL when set (even empty: then none), otherwise
// the settings file's, otherwise none (the history stays in this computer's file alone).
QString ConfiguredServerUrl();
// Whether TRAVO_HISTORY_URL decides it, so the settings file's has no say.
bool ServerUrlFromEnvironment();
// The settings file of the tool: TRAVO_SETTINGS_FILE when set, otherwise
// "configurador.ini" in the user's configuration folder.
QString SettingsPath();
// The settings file's server URL, and its change (empty: none); false when it cannot be saved.
QString StoredServerUrl();
bool StoreServerUrl(const QString& url, QString* error);

}  // namespace travo::history
