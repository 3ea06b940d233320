#include "history/HistoryDatabase.h"
#include "history/HistoryPlace.h"
#include "history/ServerNotices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <atomic>

#include <sqlite3.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace travo::history {

namespace {

// SQLite's primary result codes, as the driver gives them in nativeErrorCode().
enum SqliteCode {
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kAuth = 23,
    kNotADb = 26,
};

// The schema, one migration per version: migration n takes a database of version n-1 to n. The
// same migrations make a history file and a server's history; a file adds what only it needs
// (the list of entries still to be sent), a server what it judges (who may write what). A
// statement once released is never changed; a change is a new migration.
struct Migration {
    std::vector<const char*> both;
    std::vector<const char*> fileOnly;
    std::vector<const char*> serverOnly;
};

// A server's refusal of an entry, raised by the guard below: the client keeps that entry for an
// administrator and sends the others (any other failure keeps them all waiting).
constexpr const char* kRefusedState = "TV001";

// The server's guard on entries, run as the role that writes (current_user, never a value the
// client sends): a new entry is recorded as that role's, with a first revision of at most
// kRevisionStep; an entry is changed only by the role that wrote it, to a revision from 1 to
// kRevisionStep above the server's, and its uid and writer stay. The table's owner (and a
// superuser) writes anything: the administrator's repairs. The search path is fixed so that a
// client's temporary table cannot stand in for a catalog.
constexpr const char* kGuard = R"sql(
CREATE FUNCTION entries_guard() RETURNS trigger LANGUAGE plpgsql
SET search_path = pg_catalog, pg_temp AS $guard$
BEGIN
    IF pg_has_role((SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'USAGE') THEN
        IF TG_OP = 'INSERT' AND TG_WHEN = 'BEFORE' THEN
            NEW.writer := coalesce(NEW.writer, current_user::text);
        END IF;
        RETURN NEW;
    END IF;
    IF TG_OP = 'INSERT' THEN
        IF TG_WHEN = 'BEFORE' THEN
            NEW.writer := current_user::text;
            RETURN NEW;
        END IF;
        -- After the insert: an entry new to the server, not a copy that updated one.
        IF NEW.revision < 1 OR NEW.revision > 100 THEN
            RAISE EXCEPTION 'o servidor não aceita a revisão % para uma entrada nova (de 1 a 100)',
                NEW.revision USING ERRCODE = 'TV001';
        END IF;
        RETURN NULL;
    END IF;
    IF OLD.writer IS DISTINCT FROM current_user::text THEN
        RAISE EXCEPTION 'a entrada % foi gravada no servidor por outro usuário (%), não por %',
            OLD.uid, coalesce(OLD.writer, 'antes de o servidor registrar quem grava'),
            current_user USING ERRCODE = 'TV001';
    END IF;
    IF NEW.uid IS DISTINCT FROM OLD.uid OR NEW.writer IS DISTINCT FROM OLD.writer THEN
        RAISE EXCEPTION 'o identificador e o usuário que gravou a entrada % não mudam', OLD.uid
            USING ERRCODE = 'TV001';
    END IF;
    IF NEW.revision <= OLD.revision OR NEW.revision > OLD.revision + 100 THEN
        RAISE EXCEPTION 'o servidor não aceita a revisão % da entrada % sobre a % (de 1 a 100 a mais)',
            NEW.revision, OLD.uid, OLD.revision USING ERRCODE = 'TV001';
    END IF;
    RETURN NEW;
END
$guard$)sql";
static_assert(Database::kRevisionStep == 100, "the guard's step is written out in it");

const std::vector<Migration>& Migrations() {
    static const std::vector<Migration> migrations = {
        {{
             "CREATE TABLE entries ("
             " uid TEXT NOT NULL PRIMARY KEY,"
             " kind TEXT NOT NULL,"
             " started_ms BIGINT NOT NULL,"
             " ended_ms BIGINT,"
             " serial BIGINT,"
             " model INTEGER,"
             " firmware INTEGER,"
             " new_firmware INTEGER,"
             " port TEXT NOT NULL,"
             " place TEXT NOT NULL,"
             " computer TEXT NOT NULL,"
             " user_name TEXT NOT NULL,"
             " pid BIGINT NOT NULL,"
             " outcome TEXT NOT NULL,"
             " message TEXT NOT NULL,"
             " details TEXT NOT NULL)",
             "CREATE INDEX entries_started ON entries (started_ms)",
             "CREATE INDEX entries_serial ON entries (serial, started_ms)",
             "CREATE INDEX entries_kind ON entries (kind, started_ms)",
             "CREATE INDEX entries_outcome ON entries (outcome, started_ms)",
             "CREATE INDEX entries_running ON entries (computer) WHERE outcome = ''",
         },
         {},
         {}},
        // A server's history: each entry carries its revision, so a server keeps the newest of
        // its copies; a file lists, by triggers on every change, the entries the server has not
        // had in their latest revision (all of them, at first).
        {{
             "ALTER TABLE entries ADD COLUMN revision BIGINT NOT NULL DEFAULT 1",
         },
         {
             "CREATE TABLE waiting (uid TEXT NOT NULL PRIMARY KEY, revision BIGINT NOT NULL)",
             "INSERT INTO waiting (uid, revision) SELECT uid, revision FROM entries",
             // No conflict clause: inside a trigger, the outer statement's (an upsert's)
             // would override it.
             "CREATE TRIGGER entries_waiting_insert AFTER INSERT ON entries BEGIN"
             " DELETE FROM waiting WHERE uid = NEW.uid;"
             " INSERT INTO waiting (uid, revision) VALUES (NEW.uid, NEW.revision); END",
             "CREATE TRIGGER entries_waiting_update AFTER UPDATE ON entries BEGIN"
             " DELETE FROM waiting WHERE uid = NEW.uid;"
             " INSERT INTO waiting (uid, revision) VALUES (NEW.uid, NEW.revision); END",
         },
         {}},
        // Who wrote what: a server records the role that wrote each entry and lets only that
        // role change it (entries from before have none: only the owner changes them); a file
        // keeps the entries a server refused, with its reason, for an administrator.
        {{},
         {
             // Without a rowid: one tree, one page (a full disk's test leaves few).
             "CREATE TABLE refused (uid TEXT NOT NULL PRIMARY KEY, revision BIGINT NOT NULL,"
             " reason TEXT NOT NULL, refused_ms BIGINT NOT NULL) WITHOUT ROWID",
         },
         {
             "ALTER TABLE entries ADD COLUMN writer TEXT",
             kGuard,
             "CREATE TRIGGER entries_guard_before BEFORE INSERT OR UPDATE ON entries"
             " FOR EACH ROW EXECUTE PROCEDURE entries_guard()",
             "CREATE TRIGGER entries_guard_after AFTER INSERT ON entries"
             " FOR EACH ROW EXECUTE PROCEDURE entries_guard()",
         }},
    };
    return migrations;
}

constexpr const char* kColumns =
    "uid, kind, started_ms, ended_ms, serial, model, firmware, new_firmware, port, place, "
    "computer, user_name, pid, outcome, message, revision";

// SQL's NULL for Qt's null string: a text column always gets a text, empty or not.
QString Text(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant Optional(qint64 value, qint64 none) {
    return value == none ? QVariant(QMetaType::fromType<qint64>()) : QVariant(value);
}

std::atomic<int> connectionCount{0};

// The file at `path` as the system tells one file from another; empty when there is none.
#ifdef Q_OS_WIN
// A file SQLite holds open cannot be deleted or replaced on Windows: being there is enough.
QString FileIdentity(const QString& path) {
    return QFileInfo(path).isFile() ? QStringLiteral("file") : QString();
}

// A failure of the system's with this code: the disk (or the user's quota) is full.
bool DiskFull(int systemError) {
    return systemError == ERROR_DISK_FULL || systemError == ERROR_HANDLE_DISK_FULL;
}
#else
QString FileIdentity(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return QString();
    }
    return QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);
}

bool DiskFull(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT;
}
#endif

// Whether this account may write the file at `path` and make or write the journal beside it
// (SQLite's "-wal" and "-shm"). Made by an account that may not, they would be that account's,
// and the file's owner could write it no more.
bool Writable(const QString& path) {
    const QFileInfo file(path);
    const bool folder = QFileInfo(file.absolutePath()).isWritable();
    if (!file.exists()) {
        return folder;
    }
    if (!file.isWritable()) {
        return false;
    }
    for (const char* extra : {"-wal", "-shm"}) {
        const QFileInfo journal(path + QLatin1String(extra));
        if (journal.exists() ? !journal.isWritable() : !folder) {
            return false;
        }
    }
    return true;
}

bool JournalThere(const QString& path) {
    return QFileInfo::exists(path + QStringLiteral("-wal")) &&
           QFileInfo::exists(path + QStringLiteral("-shm"));
}

// The file, for SQLite to read only and make nothing beside it: with its journal there (a
// program of the owner's has it open) the journal is read as it is, never made (readonly_shm:
// SQLite would make it otherwise); without, there is nothing but the file to read, and SQLite
// is told it will not change (immutable), so it looks for no journal at all.
QString ReadOnlyUri(const QString& path, bool journal) {
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
           (journal ? QStringLiteral("?mode=ro&readonly_shm=1")
                    : QStringLiteral("?mode=ro&immutable=1"));
}

// SQLite's own connection under a Qt one, for what Qt SQL does not pass on.
sqlite3* Handle(const QString& connection) {
    const QVariant handle = QSqlDatabase::database(connection, false).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

}  // namespace

QString ReadOnlyUri(const QString& path) {
    return Writable(path) ? QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                                .toString(QUrl::FullyEncoded)
                          : ReadOnlyUri(path, JournalThere(path));
}

QString Database::BusyText(qint64 ms) {
    return QStringLiteral("o arquivo está em uso por outro programa há mais de %1 s")
        .arg(QString::number(static_cast<double>(ms) / 1000.0, 'f', 1)
                 .replace(QLatin1Char('.'), QLatin1Char(',')));
}

bool Database::Replaced() const {
    return !server_ && isOpen() && FileIdentity(path_) != identity_;
}

void Database::LoadDriver() {
    static const bool loaded = [] {
        const QString probe = QStringLiteral("travo-history-driver");
        const bool valid = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), probe).isValid();
        QSqlDatabase::removeDatabase(probe);
        return valid;
    }();
    (void)loaded;
}

bool Database::LoadServerDriver() {
    static const bool loaded = [] {
        const QString probe = QStringLiteral("travo-history-server-driver");
        const bool valid = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), probe).isValid();
        QSqlDatabase::removeDatabase(probe);
        return valid;
    }();
    return loaded;
}

Database::Database() : Database(Options{}) {}

Database::Database(Options options)
    : options_(options),
      connection_(QStringLiteral("travo-history-%1").arg(connectionCount.fetch_add(1))) {}

Database::~Database() {
    Close();
}

void Database::Close() {
    if (QSqlDatabase::contains(connection_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connection_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connection_);
    }
}

bool Database::isOpen() const {
    return QSqlDatabase::contains(connection_) &&
           QSqlDatabase::database(connection_, false).isOpen();
}

// A statement the server would not prepare (a lock it could not get in time, a table missing)
// is still run by Qt's driver, as an empty EXECUTE whose error hides the real one: that one is
// kept for Fail.
bool Database::Prepared(QSqlQuery& query, const QString& sql) {
    const bool ok = query.prepare(sql);
    preparing_ = ok ? QSqlError() : query.lastError();
    return ok;
}

bool Database::Fail(const QSqlError& given) {
    // The preparation's own error, when it failed.
    const QSqlError error = preparing_.isValid() ? preparing_ : given;
    preparing_ = QSqlError();
    busy_ = false;
    if (server_) {
        return FailOnServer(error);
    }
    const int code = error.nativeErrorCode().toInt() & 0xff;
    busy_ = code == kBusy || code == kLocked;
    // A full disk met where SQLite reads or makes its journal (opening a file on a full disk
    // does) comes as an input/output failure or a refusal to open: the system's error tells.
    sqlite3* handle = QSqlDatabase::contains(connection_) ? Handle(connection_) : nullptr;
    if ((code == kIoErr || code == kCantOpen) && handle != nullptr &&
        DiskFull(sqlite3_system_errno(handle))) {
        error_ = QStringLiteral("o disco está cheio");
        return false;
    }
    switch (code) {
        case kBusy:
        case kLocked:
            error_ = BusyText(options_.busyTimeoutMs);
            break;
        case kFull:
            error_ = QStringLiteral("o disco está cheio");
            break;
        case kPerm:
        case kReadOnly:
        case kAuth:
            error_ = QStringLiteral("sem permissão para gravar no arquivo");
            break;
        case kCantOpen:
            error_ = QStringLiteral("não foi possível abrir o arquivo");
            break;
        case kCorrupt:
        case kNotADb:
            damaged_ = true;
            error_ = QStringLiteral("o arquivo está danificado");
            break;
        case kIoErr:
            error_ = QStringLiteral("erro de leitura ou gravação no disco");
            break;
        default: {
            const QString text =
                error.databaseText().isEmpty() ? error.text() : error.databaseText();
            error_ = text.isEmpty() ? QStringLiteral("erro desconhecido") : text;
            break;
        }
    }
    return false;
}

namespace {

// A server's message on one line, without libpq's "FATAL:" and the like.
QString ServerText(const QSqlError& error) {
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // Where in a server's function it was raised says nothing to the reader.
    const qsizetype context = text.indexOf(QLatin1String("\nCONTEXT:"));
    if (context >= 0) {
        text.truncate(context);
    }
    text.replace(QRegularExpression(QStringLiteral("\\b(FATAL|ERROR|ERRO|ERREUR):[ ]+")),
                 QString());
    QStringList lines;
    // Qt's driver adds the state on a line of its own, "(42501)": a code, not words.
    const QString state = QLatin1Char('(') + error.nativeErrorCode() + QLatin1Char(')');
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // libpq's hints come indented ("\tIs the server running on that host…?"): the line
        // before them says what happened.
        if (line.startsWith(QLatin1Char('\t')) || line.trimmed() == state) {
            continue;
        }
        line = line.trimmed();
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    QString joined = lines.join(QStringLiteral("; "));
    // The messages around it end their own sentence.
    while (joined.endsWith(QLatin1Char('.'))) {
        joined.chop(1);
    }
    return joined.isEmpty() ? QStringLiteral("erro desconhecido") : joined;
}

}  // namespace

namespace {

// libpq's usual reasons for a connection that failed or broke, in the tool's words; another
// reason is kept as the server or libpq said it.
QString ConnectionFailureText(const QString& text) {
    struct Known {
        const char* said;
        const char* words;
    };
    static const Known known[] = {
        {"Connection refused", "o servidor recusou a conexão (nada atende nessa porta)"},
        {"timeout expired", "o servidor não respondeu a tempo"},
        {"could not translate host name", "o nome do servidor não foi encontrado"},
        {"Name or service not known", "o nome do servidor não foi encontrado"},
        {"No route to host", "a rede não alcança o servidor"},
        {"Network is unreachable", "a rede não alcança o servidor"},
        {"server closed the connection unexpectedly", "o servidor fechou a conexão"},
        {"terminating connection", "o servidor fechou a conexão"},
        {"Connection reset by peer", "o servidor fechou a conexão"},
        {"no connection to the server", "a conexão com o servidor caiu"},
        {"the database system is shutting down", "o servidor está sendo desligado"},
        {"the database system is starting up", "o servidor ainda está iniciando"},
    };
    for (const Known& k : known) {
        if (text.contains(QLatin1String(k.said), Qt::CaseInsensitive)) {
            return QString::fromUtf8(k.words);
        }
    }
    return text;
}

}  // namespace

bool Database::FailOnServer(const QSqlError& error) {
    const QString state = error.nativeErrorCode();
    const QString text = ServerText(error);
    // A statement that failed with no state of the server's: the connection has gone if even
    // the simplest statement fails now (libpq's own words for it vary with its version and
    // language).
    bool lost = error.type() == QSqlError::ConnectionError;
    if (!lost && state.isEmpty() && QSqlDatabase::contains(connection_)) {
        QSqlQuery probe(QSqlDatabase::database(connection_, false));
        lost = !probe.exec(QStringLiteral("SELECT 1"));
    }
    if (state == QLatin1String("28P01") || state == QLatin1String("28000") ||
        text.contains(QLatin1String("password authentication failed")) ||
        text.contains(QLatin1String("no password supplied"))) {
        error_ = QStringLiteral(
                     "o servidor recusou o usuário ou a senha (a senha vem de PGPASSWORD ou do "
                     "arquivo pgpass): %1")
                     .arg(text);
    } else if (state == QLatin1String("42501")) {
        error_ = QStringLiteral("sem permissão no servidor: %1").arg(text);
    } else if (state == QLatin1String("53100")) {
        error_ = QStringLiteral("o disco do servidor está cheio");
    } else if (state == QLatin1String("55P03")) {
        error_ = QStringLiteral("o histórico está bloqueado no servidor por outra conexão há mais "
                                "de %1 s")
                     .arg(ServerAddress::kLockTimeoutMs / 1000);
    } else if (state == QLatin1String("57014")) {
        error_ = QStringLiteral("o servidor não respondeu em %1 s")
                     .arg(ServerAddress::kStatementTimeoutMs / 1000);
    } else if (lost || state.startsWith(QLatin1String("08")) ||
               state.startsWith(QLatin1String("57P"))) {
        error_ = QStringLiteral("não foi possível falar com o servidor: %1")
                     .arg(ConnectionFailureText(text));
    } else {
        error_ = text;
    }
    return false;
}

bool Database::OpenServer(const ServerAddress& address) {
    const bool opened = ConnectServer(address);
    if (!opened) {
        Close();
    }
    return opened;
}

bool Database::ConnectServer(const ServerAddress& address) {
    Close();
    server_ = true;
    path_ = address.url();
    error_.clear();
    damaged_ = false;
    if (!LoadServerDriver()) {
        error_ = QStringLiteral(
            "o driver do PostgreSQL do Qt (QPSQL) não está instalado neste computador");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    // No password here: libpq takes it from PGPASSWORD or the pgpass file itself.
    db.setConnectOptions(address.connectOptions());
    if (!db.open()) {
        return Fail(db.lastError());
    }
    QuietServerNotices(db.driver()->handle());
    QSqlQuery query(db);
    // Times are milliseconds since 1970 and texts are the tool's own: nothing depends on the
    // server's time zone or date style. Messages in the server's own words stay as they are.
    if (!query.exec(QStringLiteral("SET client_encoding TO 'UTF8'"))) {
        return Fail(query.lastError());
    }
    // The server's notices ("already exists, skipping") would go to the standard error.
    if (!query.exec(QStringLiteral("SET client_min_messages TO warning"))) {
        return Fail(query.lastError());
    }
    return Migrate();
}

std::optional<bool> Database::Encrypted() {
    if (!isOpen() || !server_) {
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) ||
        !query.next()) {
        return std::nullopt;
    }
    return query.value(0).toBool();
}

bool Database::Begin() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!server_) {
        // Taken at once, so two programs migrating a new file never both read version 0.
        return query.exec(QStringLiteral("BEGIN IMMEDIATE")) || Fail(query.lastError());
    }
    // The server's migrations, one program at a time: the lock goes with the transaction.
    return (query.exec(QStringLiteral("BEGIN")) &&
            query.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7270531201)"))) ||
           Fail(query.lastError());
}

QString Database::DamagedPath(const QString& path, const QDateTime& when) {
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral("-danificado-") +
                         when.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString candidate = stem + suffix;
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = stem + QStringLiteral("-%1").arg(n) + suffix;
    }
    return candidate;
}

bool Database::Open(const QString& path, bool moveDamagedAside, QString* notice) {
    // A database that could not be made ready (a newer schema, a failed migration) is not left
    // open: nothing is ever written into it.
    const bool opened = OpenFile(path, moveDamagedAside, notice);
    if (!opened) {
        Close();
    }
    return opened;
}

bool Database::OpenFile(const QString& path, bool moveDamagedAside, QString* notice) {
    Close();
    server_ = false;
    path_ = path;
    error_.clear();
    damaged_ = false;
    busy_ = false;
    readOnly_ = false;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        error_ = QStringLiteral("não foi possível criar a pasta %1")
                     .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error_ = QStringLiteral("o caminho não é um arquivo");
        return false;
    }
    // Looked at before SQLite opens it: SQLite would make the journal of a file it may only
    // read, as this account's, and keep the file's owner from writing it.
    if (!Writable(path)) {
        readOnly_ = true;
        if (!info.exists()) {
            error_ = QStringLiteral("sem permissão para gravar no arquivo");
            return false;
        }
        return PrepareReadOnly();
    }
    if (Prepare()) {
        return true;
    }
    if (!damaged_ || !moveDamagedAside) {
        return false;
    }
    Close();
    const QString aside = DamagedPath(path, QDateTime::currentDateTime());
    if (!QFile::rename(path, aside)) {
        error_ = QStringLiteral("o arquivo está danificado e não pôde ser movido");
        return false;
    }
    // The journal belongs to the damaged file: it goes with it, and never into the new one.
    for (const char* extra : {"-wal", "-shm"}) {
        const QString from = path + QLatin1String(extra);
        if (QFileInfo::exists(from)) {
            QFile::rename(from, aside + QLatin1String(extra));
        }
    }
    if (notice != nullptr) {
        *notice = QStringLiteral(
                      "O histórico estava danificado e foi guardado em %1; um novo "
                      "foi começado.")
                      .arg(QDir::toNativeSeparators(aside));
    }
    damaged_ = false;
    error_.clear();
    return Prepare();
}

bool Database::Prepare() {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options_.busyTimeoutMs));
    if (!db.open()) {
        return Fail(db.lastError());
    }
    identity_ = FileIdentity(path_);
    QSqlQuery query(db);
    // WAL lets readers and one writer work at once; the mode stays with the file.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        return Fail(query.lastError());
    }
    if (!query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        return Fail(query.lastError());
    }
    if (options_.maxPageCount > 0 &&
        !query.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(options_.maxPageCount))) {
        return Fail(query.lastError());
    }
    return Migrate();
}

bool Database::PrepareReadOnly() {
    const auto there = [this] { return JournalThere(path_); };
    const auto open = [this](bool journal) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
        db.setDatabaseName(ReadOnlyUri(path_, journal));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY;"
                                            "QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(options_.busyTimeoutMs));
        if (!db.open()) {
            return Fail(db.lastError());
        }
        identity_ = FileIdentity(path_);
        QSqlQuery query(db);
        return (query.exec(QStringLiteral("SELECT version FROM schema_info")) && query.next()) ||
               Fail(query.lastError());
    };
    const bool journal = there();
    const QString wal = path_ + QStringLiteral("-wal");
    if (open(journal)) {
        return Migrate();
    }
    if (!journal || there()) {
        return false;
    }
    // The owner's last program ended between the look and the open, its journal with it: an
    // empty one made here in the meantime is removed, and the file read as it now is.
    Close();
    const QFileInfo made(wal);
    if (made.exists() && made.size() == 0 && made.isWritable()) {
        QFile::remove(wal);
    }
    error_.clear();
    return open(false) && Migrate();
}

bool Database::OwnsTables() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT pg_has_role((SELECT relowner FROM pg_class WHERE oid = "
                                   "to_regclass('entries')), 'USAGE')")) ||
        !query.next()) {
        Fail(query.lastError());
        return false;
    }
    return query.value(0).toBool();
}
bool Database::Migrate() {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    const int known = static_cast<int>(Migrations().size());
    const auto newer = [&](int version) {
        error_ = QStringLiteral(
                     "o histórico é de uma versão mais nova do programa (esquema %1; "
                     "este programa conhece até o %2)")
                     .arg(version)
                     .arg(known);
        return false;
    };
    // The version first, before anything is created or locked: most opens find the schema
    // current and write nothing, and a newer one is said as newer to a role (or a file) that
    // could create nothing anyway.
    if (query.exec(QStringLiteral("SELECT version FROM schema_info"))) {
        if (query.next()) {
            const int version = query.value(0).toInt();
            if (version == known) {
                return true;
            }
            if (version > known) {
                return newer(version);
            }
            // An older schema on a server is migrated by the tables' owner only (a technician's
            // role may not alter them): said so, rather than the first statement's refusal.
            if (server_ && !OwnsTables()) {
                if (error_.isEmpty()) {
                    error_ = QStringLiteral(
                                 "sem permissão no servidor para atualizar o histórico (esquema "
                                 "%1; este programa usa o %2): quem o atualiza é o dono das "
                                 "tabelas, abrindo-o uma vez com este programa")
                                 .arg(version)
                                 .arg(known);
                }
                return false;
            }
        }
    } else if (server_ && query.lastError().nativeErrorCode() != QLatin1String("42P01")) {
        // Anything but the table missing (undefined_table) is this role's or the server's
        // trouble, said as it is; making the table would only fail for another reason.
        return Fail(query.lastError());
    }
    query.finish();
    if (!Begin()) {
        return false;
    }
    const auto rollback = [&](const QSqlError& error) {
        Fail(error);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS schema_info (version INTEGER NOT NULL)"))) {
        return rollback(query.lastError());
    }
    if (!query.exec(QStringLiteral("SELECT version FROM schema_info"))) {
        return rollback(query.lastError());
    }
    const bool hasRow = query.next();
    const int version = hasRow ? query.value(0).toInt() : 0;
    query.finish();
    if (version > known) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return newer(version);
    }
    for (int next = version; next < known; ++next) {
        const Migration& migration = Migrations()[static_cast<std::size_t>(next)];
        std::vector<const char*> statements = migration.both;
        const std::vector<const char*>& own = server_ ? migration.serverOnly : migration.fileOnly;
        statements.insert(statements.end(), own.begin(), own.end());
        for (const char* statement : statements) {
            if (!query.exec(QString::fromUtf8(statement))) {
                return rollback(query.lastError());
            }
        }
    }
    const QString store = hasRow ? QStringLiteral("UPDATE schema_info SET version = %1")
                                 : QStringLiteral("INSERT INTO schema_info (version) VALUES (%1)");
    if (!query.exec(store.arg(known)) || !query.exec(QStringLiteral("COMMIT"))) {
        return rollback(query.lastError());
    }
    return true;
}

namespace {

// Every column of an entry, in kColumns' order, then its details.
void BindEntry(QSqlQuery& query, const Entry& entry, qint64 revision) {
    query.addBindValue(Text(entry.uid));
    query.addBindValue(Text(entry.kind));
    query.addBindValue(entry.startedMs);
    query.addBindValue(Optional(entry.endedMs, 0));
    query.addBindValue(Optional(entry.serial, -1));
    query.addBindValue(Optional(entry.model, -1));
    query.addBindValue(Optional(entry.firmware, -1));
    query.addBindValue(Optional(entry.newFirmware, -1));
    query.addBindValue(Text(entry.port));
    query.addBindValue(Text(entry.place));
    query.addBindValue(Text(entry.computer));
    query.addBindValue(Text(entry.user));
    query.addBindValue(entry.pid);
    query.addBindValue(Text(entry.outcome));
    query.addBindValue(Text(entry.message));
    query.addBindValue(revision);
    query.addBindValue(
        QString::fromUtf8(QJsonDocument(entry.details).toJson(QJsonDocument::Compact)));
}

// An entry written whole, by its uid: `revision` says what the revision of a copy already there
// becomes, and `condition` when that copy is replaced at all.
QString Upsert(const char* revision, const char* condition, int rows = 1) {
    QStringList values;
    for (int row = 0; row < rows; ++row) {
        values << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    const QString conflict =
        QStringLiteral(
            " ON CONFLICT (uid) DO UPDATE SET kind = excluded.kind,"
            " started_ms = excluded.started_ms, ended_ms = excluded.ended_ms,"
            " serial = excluded.serial, model = excluded.model,"
            " firmware = excluded.firmware, new_firmware = excluded.new_firmware,"
            " port = excluded.port, place = excluded.place, computer = excluded.computer,"
            " user_name = excluded.user_name, pid = excluded.pid, outcome = excluded.outcome,"
            " message = excluded.message, details = excluded.details, revision = %1%2")
            .arg(QLatin1String(revision), QLatin1String(condition));
    return QStringLiteral("INSERT INTO entries (%1, details) VALUES ")
               .arg(QLatin1String(kColumns)) +
           values.join(QStringLiteral(", ")) + conflict;
}

}  // namespace

bool Database::Store(const Entry& entry) {
    error_.clear();
    if (!isOpen()) {
        error_ = QStringLiteral("o histórico não está aberto");
        return false;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    Prepared(query, Upsert("entries.revision + 1", ""));
    BindEntry(query, entry, 1);
    if (!query.exec()) {
        return Fail(query.lastError());
    }
    return true;
}

std::optional<int> Database::WaitingCount() {
    error_.clear();
    if (!isOpen() || server_) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM waiting")) || !query.next()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toInt();
}

bool Database::StoreSent(const std::vector<Entry>& entries, std::vector<Refusal>* refused) {
    error_.clear();
    if (refused != nullptr) {
        refused->clear();
    }
    if (!isOpen() || !server_) {
        error_ = QStringLiteral("o histórico não está aberto");
        return false;
    }
    // In the order of their uids, each once (its newest revision): two programs sending at once
    // lock the entries they share in the same order, and never wait for each other in a circle.
    std::vector<const Entry*> sorted;
    sorted.reserve(entries.size());
    for (const Entry& entry : entries) {
        sorted.push_back(&entry);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
        return a->uid != b->uid ? a->uid < b->uid : a->revision > b->revision;
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Entry* a, const Entry* b) { return a->uid == b->uid; }),
                 sorted.end());

    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    const auto rollback = [&](const QSqlError& error) {
        Fail(error);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    const auto isRefusal = [&](const QSqlError& error) {
        return refused != nullptr && error.nativeErrorCode() == QLatin1String(kRefusedState);
    };
    if (!query.exec(QStringLiteral("BEGIN"))) {
        return Fail(query.lastError());
    }
    // Many entries to a statement: one round trip to the server for each kRowsPerStatement.
    constexpr std::size_t kRowsPerStatement = 50;
    int prepared = -1;
    bool oneByOne = false;
    for (std::size_t from = 0; from < sorted.size() && !oneByOne; from += kRowsPerStatement) {
        const std::size_t rows = std::min(kRowsPerStatement, sorted.size() - from);
        if (static_cast<int>(rows) != prepared) {
            Prepared(query, Upsert("excluded.revision", " WHERE entries.revision < excluded.revision",
                                 static_cast<int>(rows)));
            prepared = static_cast<int>(rows);
        }
        for (std::size_t k = from; k < from + rows; ++k) {
            BindEntry(query, *sorted[k], sorted[k]->revision);
        }
        if (!query.exec()) {
            if (!isRefusal(query.lastError())) {
                return rollback(query.lastError());
            }
            oneByOne = true;
        }
    }
    if (oneByOne) {
        // The server refused an entry of the batch: the batch again, each entry on its own, so
        // those it refuses are named and the others taken.
        if (!query.exec(QStringLiteral("ROLLBACK")) || !query.exec(QStringLiteral("BEGIN"))) {
            return rollback(query.lastError());
        }
        QSqlQuery mark(db);
        Prepared(query, Upsert("excluded.revision", " WHERE entries.revision < excluded.revision"));
        for (const Entry* entry : sorted) {
            if (!mark.exec(QStringLiteral("SAVEPOINT entry"))) {
                return rollback(mark.lastError());
            }
            BindEntry(query, *entry, entry->revision);
            if (query.exec()) {
                if (!mark.exec(QStringLiteral("RELEASE SAVEPOINT entry"))) {
                    return rollback(mark.lastError());
                }
                continue;
            }
            const QSqlError error = query.lastError();
            if (!isRefusal(error)) {
                return rollback(error);
            }
            refused->push_back({entry->uid, entry->revision, ServerText(error),
                                QDateTime::currentMSecsSinceEpoch()});
            if (!mark.exec(QStringLiteral("ROLLBACK TO SAVEPOINT entry")) ||
                !mark.exec(QStringLiteral("RELEASE SAVEPOINT entry"))) {
                return rollback(mark.lastError());
            }
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return rollback(query.lastError());
    }
    return true;
}

bool Database::ForgetSent(const std::vector<Entry>& entries, const std::vector<Refusal>& refused) {
    error_.clear();
    if (!isOpen() || server_) {
        error_ = QStringLiteral("o histórico não está aberto");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        return Fail(query.lastError());
    }
    const auto rollback = [&](const QSqlError& error) {
        Fail(error);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    QSqlQuery cleared(db);
    Prepared(query, QStringLiteral("DELETE FROM waiting WHERE uid = ? AND revision = ?"));
    // A revision the server took answers an earlier refusal of the entry (an administrator gave
    // it to this role, say).
    Prepared(cleared, QStringLiteral("DELETE FROM refused WHERE uid = ? AND revision <= ?"));
    for (const Entry& entry : entries) {
        for (QSqlQuery* statement : {&query, &cleared}) {
            statement->addBindValue(entry.uid);
            statement->addBindValue(entry.revision);
            if (!statement->exec()) {
                return rollback(statement->lastError());
            }
        }
    }
    QSqlQuery kept(db);
    Prepared(kept, 
        QStringLiteral("INSERT OR REPLACE INTO refused (uid, revision, reason, refused_ms) VALUES "
                       "(?, ?, ?, ?)"));
    for (const Refusal& refusal : refused) {
        query.addBindValue(refusal.uid);
        query.addBindValue(refusal.revision);
        kept.addBindValue(refusal.uid);
        kept.addBindValue(refusal.revision);
        kept.addBindValue(Text(refusal.reason));
        kept.addBindValue(refusal.refusedMs);
        if (!query.exec()) {
            return rollback(query.lastError());
        }
        if (!kept.exec()) {
            return rollback(kept.lastError());
        }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
        return rollback(query.lastError());
    }
    return true;
}

std::optional<std::vector<Database::Refusal>> Database::Refused() {
    error_.clear();
    if (!isOpen() || server_) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT uid, revision, reason, refused_ms FROM refused ORDER BY refused_ms, uid"))) {
        Fail(query.lastError());
        return std::nullopt;
    }
    std::vector<Refusal> refused;
    while (query.next()) {
        refused.push_back({query.value(0).toString(), query.value(1).toLongLong(),
                           query.value(2).toString(), query.value(3).toLongLong()});
    }
    return refused;
}

int Database::MarkInterrupted(const QString& computer, const std::function<bool(qint64)>& alive) {
    error_.clear();
    if (!isOpen()) {
        error_ = QStringLiteral("o histórico não está aberto");
        return -1;
    }
    if (readOnly_) {
        return 0;  // the file's owner's programs mark them
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery query(db);
    Prepared(query, 
        QStringLiteral("SELECT uid, pid FROM entries WHERE outcome = '' AND computer = ?"));
    query.addBindValue(computer);
    if (!query.exec()) {
        Fail(query.lastError());
        return -1;
    }
    QStringList ended;
    while (query.next()) {
        if (!alive(query.value(1).toLongLong())) {
            ended << query.value(0).toString();
        }
    }
    query.finish();
    int marked = 0;
    for (const QString& uid : ended) {
        QSqlQuery update(db);
        Prepared(update, 
            QStringLiteral("UPDATE entries SET outcome = ?, message = CASE WHEN message = '' THEN "
                           "? ELSE message END, revision = revision + 1"
                           " WHERE uid = ? AND outcome = ''"));
        update.addBindValue(QString::fromLatin1(kInterrupted));
        update.addBindValue(QStringLiteral("O programa terminou antes do fim do trabalho."));
        update.addBindValue(uid);
        if (!update.exec()) {
            Fail(update.lastError());
            return -1;
        }
        marked += update.numRowsAffected() > 0 ? 1 : 0;
    }
    return marked;
}

namespace {

// The WHERE clause of a filter, and its values in order.
QString Where(const Filter& filter, QVariantList& values) {
    QStringList conditions;
    if (filter.serial) {
        conditions << QStringLiteral("serial = ?");
        values << *filter.serial;
    }
    if (filter.sinceMs) {
        conditions << QStringLiteral("started_ms >= ?");
        values << *filter.sinceMs;
    }
    if (filter.untilMs) {
        conditions << QStringLiteral("started_ms < ?");
        values << *filter.untilMs;
    }
    const auto among = [&](const char* column, const QStringList& keys) {
        if (keys.isEmpty()) {
            return;
        }
        QStringList marks;
        for (const QString& key : keys) {
            marks << QStringLiteral("?");
            values << key;
        }
        conditions << QStringLiteral("%1 IN (%2)").arg(QLatin1String(column), marks.join(u','));
    };
    among("kind", filter.kinds);
    among("outcome", filter.outcomes);
    return conditions.isEmpty()
               ? QString()
               : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

Entry EntryOf(const QSqlQuery& query, bool withDetails) {
    Entry entry;
    const auto number = [&](int column, qint64 none) {
        const QVariant value = query.value(column);
        return value.isNull() ? none : value.toLongLong();
    };
    entry.uid = query.value(0).toString();
    entry.kind = query.value(1).toString();
    entry.startedMs = query.value(2).toLongLong();
    entry.endedMs = number(3, 0);
    entry.serial = number(4, -1);
    entry.model = static_cast<int>(number(5, -1));
    entry.firmware = static_cast<int>(number(6, -1));
    entry.newFirmware = static_cast<int>(number(7, -1));
    entry.port = query.value(8).toString();
    entry.place = query.value(9).toString();
    entry.computer = query.value(10).toString();
    entry.user = query.value(11).toString();
    entry.pid = query.value(12).toLongLong();
    entry.outcome = query.value(13).toString();
    entry.message = query.value(14).toString();
    entry.revision = query.value(15).toLongLong();
    if (withDetails) {
        entry.details = QJsonDocument::fromJson(query.value(16).toString().toUtf8()).object();
    }
    return entry;
}

}  // namespace

std::optional<std::vector<Entry>> Database::List(const Filter& filter, bool withDetails) {
    error_.clear();
    if (!isOpen()) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QVariantList values;
    QString sql =
        QStringLiteral("SELECT %1%2 FROM entries")
            .arg(QLatin1String(kColumns), withDetails ? QStringLiteral(", details") : QString()) +
        Where(filter, values) + QStringLiteral(" ORDER BY started_ms DESC, uid DESC");
    if (filter.limit > 0) {
        sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(filter.limit).arg(filter.offset);
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    Prepared(query, sql);
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (query.next()) {
        entries.push_back(EntryOf(query, withDetails));
    }
    return entries;
}

std::optional<int> Database::Count(const Filter& filter) {
    error_.clear();
    if (!isOpen()) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QVariantList values;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    Prepared(query, QStringLiteral("SELECT COUNT(*) FROM entries") + Where(filter, values));
    for (const QVariant& value : values) {
        query.addBindValue(value);
    }
    if (!query.exec() || !query.next()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    return query.value(0).toInt();
}

std::optional<Entry> Database::Find(const QString& uid) {
    error_.clear();
    if (!isOpen()) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    Prepared(query, QStringLiteral("SELECT %1, details FROM entries WHERE uid = ?")
                      .arg(QLatin1String(kColumns)));
    query.addBindValue(uid);
    if (!query.exec()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    if (!query.next()) {
        return std::nullopt;
    }
    return EntryOf(query, true);
}

std::optional<std::vector<Entry>> Database::Waiting(int limit) {
    error_.clear();
    if (!isOpen() || server_) {
        error_ = QStringLiteral("o histórico não está aberto");
        return std::nullopt;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    // The entry as it is now: a revision newer than the list's is sent, and the list's goes when
    // that one is forgotten (both are the same row by then).
    // In the order they were written: no sorting of the whole history for each batch.
    QStringList columns;
    for (const QString& column : QString::fromLatin1(kColumns).split(QStringLiteral(", "))) {
        columns << QStringLiteral("e.") + column;
    }
    Prepared(query, QStringLiteral("SELECT %1, e.details FROM waiting w JOIN entries e ON e.uid = "
                                 "w.uid ORDER BY w.rowid LIMIT ?")
                      .arg(columns.join(QStringLiteral(", "))));
    query.addBindValue(limit);
    if (!query.exec()) {
        Fail(query.lastError());
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (query.next()) {
        entries.push_back(EntryOf(query, true));
    }
    return entries;
}

bool ProcessAlive(qint64 pid) {
    if (pid <= 0) {
        return false;
    }
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

QString AccountName() {
#ifdef Q_OS_WIN
    wchar_t name[257] = {};
    DWORD size = 257;
    return GetUserNameW(name, &size) ? QString::fromWCharArray(name) : QString();
#else
    const passwd* account = ::getpwuid(::geteuid());
    return account != nullptr ? QString::fromLocal8Bit(account->pw_name) : QString();
#endif
}

QString DefaultHistoryPath() {
    const QString given = qEnvironmentVariable("TRAVO_HISTORY_FILE");
    if (!given.isEmpty()) {
        return given;
    }
    // Every program of the tool (the window, travo-cli) keeps one history: the data folder is
    // the one the window's name gives, whatever the running program is called.
    // The local folder: on Windows %LOCALAPPDATA%, where versions before kept it in the roaming
    // %APPDATA% (moved from there once); on Linux the two are the same folder.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Configurador TRAVO-MICRO"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString former = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(name);
    return SettledHistoryPath(former + QStringLiteral("/historico.sqlite"),
                              folder + QStringLiteral("/historico.sqlite"));
}

}  // namespace travo::history
