/*
 * Turns a PostgreSQL URL typed by a user into a ServerAddress and back, checking the scheme, host,
 * port, path and each query option, and refusing a password in the user part or in the query.
 * Options are kept as "key=value" items. url() rebuilds the URL from them, where() and WhereOf()
 * describe the server without any password-bearing part, and connectOptions() quotes them for
 * libpq and adds fixed keepalive, time-out and name settings joined by ';'. The free functions
 * locate the settings file, read and write the server URL under one key of it, and choose the URL,
 * with TRAVO_HISTORY_URL taking precedence over the stored one.
 */
#include "history/ServerAddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace travo::history {

namespace {

// The URL options passed on to libpq; anything else is refused rather than silently dropped.
const QStringList& KnownOptions() {
    static const QStringList known = {
        QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
        QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
        QStringLiteral("sslcrl"),          QStringLiteral("passfile"),
        QStringLiteral("connect_timeout"),
    };
    return known;
}

// Parse compares against these exactly, so "Require" is refused.
const QStringList& SslModes() {
    static const QStringList modes = {
        QStringLiteral("disable"), QStringLiteral("allow"),     QStringLiteral("prefer"),
        QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full"),
    };
    return modes;
}

// A value in libpq's connection string: quoted, its quotes and backslashes escaped.
QString Quoted(const QString& value) {
    // Backslashes are escaped before quotes, because the other order would double the backslash
    // put in front of each quote. For example, a'b\c becomes 'a\'b\\c'.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

const char* kSettingsKey = "historico/servidor";

}  // namespace

// The first failing check returns, and `error` is filled only when it is non-null. Options are
// kept in the order given, and a key given twice is kept twice; option() then returns the first
// one.
std::optional<ServerAddress> ServerAddress::Parse(const QString& text, QString* error) {
    // The lambda returns nullopt_t, which converts to the empty optional at each return below.
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    const QString trimmed = text.trimmed();
    // Tolerant: a path with spaces (sslrootcert=C:/Program Files/...) is taken as typed.
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (trimmed.isEmpty() || !url.isValid()) {
        return fail(
            QStringLiteral("o endereço do servidor não é uma URL "
                           "(postgresql://USUÁRIO@SERVIDOR:PORTA/BANCO)"));
    }
    if (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")) {
        return fail(QStringLiteral("o endereço do servidor deve começar por postgresql://"));
    }
    // Never echoed: the message names where the password goes, not the password.
    if (!url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':'))) {
        return fail(QStringLiteral(
            "a senha não vai no endereço do servidor: ela vem de PGPASSWORD ou do arquivo de "
            "senhas do PostgreSQL (pgpass)"));
    }
    ServerAddress address;
    address.user = url.userName();
    address.host = url.host();
    if (address.host.isEmpty()) {
        return fail(QStringLiteral("o endereço do servidor não diz o servidor"));
    }
    address.port = url.port(5432);
    if (address.port <= 0 || address.port > 65535) {
        return fail(QStringLiteral("a porta do servidor deve ir de 1 a 65535"));
    }
    // One leading slash is removed, and any slash left means more than a database name. For
    // example, "/travo" gives "travo" and "/travo/x" is refused. An empty path leaves the database
    // empty.
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    if (path.contains(QLatin1Char('/'))) {
        return fail(QStringLiteral("o endereço do servidor tem mais que o nome do banco: %1")
                        .arg(url.path()));
    }
    address.database = path;
    const QUrlQuery query(url);
    // Values are fully decoded, so a %3B arrives here as ';' and is caught by the check below.
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password")) {
            return fail(QStringLiteral(
                "a senha não vai no endereço do servidor: ela vem de PGPASSWORD ou do arquivo "
                "de senhas do PostgreSQL (pgpass)"));
        }
        if (!KnownOptions().contains(key)) {
            return fail(QStringLiteral("opção desconhecida no endereço do servidor: %1").arg(key));
        }
        if (key == QLatin1String("sslmode") && !SslModes().contains(value)) {
            return fail(QStringLiteral("sslmode deve ser um de: %1")
                            .arg(SslModes().join(QStringLiteral(", "))));
        }
        if (key == QLatin1String("connect_timeout")) {
            bool number = false;
            // "5s" fails toInt, while "0" and "601" fail the range.
            const int seconds = value.toInt(&number);
            if (!number || seconds < 1 || seconds > 600) {
                return fail(QStringLiteral("connect_timeout deve ser um número de 1 a 600"));
            }
        }
        // Qt's driver takes ';' between options: a value may not have one.
        if (value.isEmpty() || value.contains(QLatin1Char(';'))) {
            return fail(QStringLiteral("valor inválido para %1 no endereço do servidor").arg(key));
        }
        // The decoded value is stored raw; quoting for libpq happens only in connectOptions().
        address.options << key + QLatin1Char('=') + value;
    }
    return address;
}

// Matching on "key=" keeps "ssl" from matching "sslmode=...". Parse refuses empty values, so for a
// parsed address an empty result means the option is absent.
QString ServerAddress::option(const QString& key) const {
    const QString prefix = key + QLatin1Char('=');
    for (const QString& item : options) {
        if (item.startsWith(prefix)) {
            return item.mid(prefix.size());
        }
    }
    return {};
}

// Port 5432 is left out, so an address typed with :5432 comes back without it. Items are split at
// their first '=' because a value may itself hold one. An empty database gives the path "/".
QString ServerAddress::url() const {
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    url.setHost(host);
    if (port != 5432) {
        url.setPort(port);
    }
    url.setPath(QLatin1Char('/') + database);
    if (!options.isEmpty()) {
        QUrlQuery query;
        for (const QString& item : options) {
            const int equals = static_cast<int>(item.indexOf(QLatin1Char('=')));
            query.addQueryItem(item.left(equals), item.mid(equals + 1));
        }
        url.setQuery(query);
    }
    return url.toString();
}

// For example, host "servidor", port 5433 and database "travo" give "servidor:5433/travo".
QString ServerAddress::where() const {
    QString text = host;
    if (port != 5432) {
        text += QLatin1Char(':') + QString::number(port);
    }
    if (!database.isEmpty()) {
        text += QLatin1Char('/') + database;
    }
    return text;
}

// Parse gets no error pointer because only the address matters here.
QString ServerAddress::WhereOf(const QString& text) {
    if (const std::optional<ServerAddress> address = Parse(text, nullptr)) {
        return address->where();
    }
    // Not a URL this tool takes: only a host and a database name that look like one are kept;
    // a query, a user's part or a "key=value" string may hold a password.
    const QUrl url(text.trimmed(), QUrl::TolerantMode);
    const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._\\-]{1,253}$"));
    QString host = url.host();
    // Text with no scheme, such as a libpq "key=value" string, ends here.
    if (!url.isValid() || url.scheme().isEmpty() || !name.match(host).hasMatch()) {
        return QStringLiteral("endereço não reconhecido");
    }
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    // port() is -1 when the URL names none.
    if (url.port() > 0 && url.port() != 5432) {
        host += QLatin1Char(':') + QString::number(url.port());
    }
    // A path that fails the pattern (empty, or holding '/' or other characters) is dropped, and
    // only the host is shown.
    return name.match(path).hasMatch() ? host + QLatin1Char('/') + path : host;
}

// For example, the options {"sslmode=require"} give
// "sslmode='require';connect_timeout=5;keepalives=1;..." followed by the server options and the
// application name.
QString ServerAddress::connectOptions() const {
    QStringList all;
    for (const QString& item : options) {
        const int equals = static_cast<int>(item.indexOf(QLatin1Char('=')));
        all << item.left(equals) + QLatin1Char('=') + Quoted(item.mid(equals + 1));
    }
    // An unreachable server costs a job nothing, but a program's end waits for a send under way:
    // a connection is given up after a few seconds, and a peer that vanished is noticed by the
    // keepalives rather than by the system's TCP time-outs (minutes to hours).
    if (option(QStringLiteral("connect_timeout")).isEmpty()) {
        // A connect_timeout from the URL replaces this default of 5 seconds.
        all << QStringLiteral("connect_timeout=5");
    }
    // After 10 s idle, probes go out every 5 s, and 3 unanswered probes drop the connection: a
    // vanished peer is noticed about 25 s after the last traffic. The "options" item sets the
    // server's statement and lock time-outs for the session.
    all << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=10")
        << QStringLiteral("keepalives_interval=5") << QStringLiteral("keepalives_count=3")
        << QStringLiteral("options=") +
               Quoted(QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%2")
                          .arg(kStatementTimeoutMs)
                          .arg(kLockTimeoutMs))
        << QStringLiteral("application_name=") + Quoted(QStringLiteral("Configurador TRAVO-MICRO"));
    return all.join(QLatin1Char(';'));
}

// An empty TRAVO_SETTINGS_FILE counts as unset.
QString SettingsPath() {
    const QString given = qEnvironmentVariable("TRAVO_SETTINGS_FILE");
    if (!given.isEmpty()) {
        return given;
    }
    // One settings file for every program of the tool, as for the history.
    const QString name = QCoreApplication::applicationName();
    // AppConfigLocation derives from the application name, so the name is swapped for the tool's
    // own and restored right after. Every program then gets the same folder whatever its own name.
    QCoreApplication::setApplicationName(QStringLiteral("Configurador TRAVO-MICRO"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QCoreApplication::setApplicationName(name);
    return folder + QStringLiteral("/configurador.ini");
}

bool ServerUrlFromEnvironment() {
    return qEnvironmentVariableIsSet("TRAVO_HISTORY_URL");
}

QString StoredServerUrl() {
    const QString path = SettingsPath();
    // A missing file gives an empty URL without QSettings being opened on that path.
    if (!QFileInfo(path).isFile()) {
        return {};
    }
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(QLatin1String(kSettingsKey)).toString().trimmed();
}

bool StoreServerUrl(const QString& url, QString* error) {
    const QString path = SettingsPath();
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is created first, so that QSettings has somewhere to write the file.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        if (error != nullptr) {
            *error = QStringLiteral("não foi possível criar a pasta %1")
                         .arg(QDir::toNativeSeparators(folder));
        }
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    // An empty or whitespace-only URL removes the key instead of storing an empty value.
    if (url.trimmed().isEmpty()) {
        settings.remove(QLatin1String(kSettingsKey));
    } else {
        settings.setValue(QLatin1String(kSettingsKey), url.trimmed());
    }
    // sync() writes now, so that a failed write shows in status() before returning.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        if (error != nullptr) {
            *error =
                QStringLiteral("não foi possível gravar %1").arg(QDir::toNativeSeparators(path));
        }
        return false;
    }
    return true;
}

QString ConfiguredServerUrl() {
    // This holds even when the variable is set but empty: then the result is empty and the stored
    // URL is never read.
    if (ServerUrlFromEnvironment()) {
        return qEnvironmentVariable("TRAVO_HISTORY_URL").trimmed();
    }
    return StoredServerUrl();
}

}  // namespace travo::history
