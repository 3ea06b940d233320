#pragma once

#include <QDateTime>
#include <QSqlError>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "history/HistoryEntry.h"
#include "history/ServerAddress.h"

class QSqlQuery;

namespace travo::history {

// The history's database: this computer's file, an SQLite database (WAL, so the window, a station
// and several travo-cli processes read and write it at once), or a team's PostgreSQL server.
// Either is created on first use with its schema and migrated by the schema version it carries,
// by the same migrations. One object is one connection, used from one thread.
class Database {
public:
    // The schema this program writes; a database of a newer one is refused.
    static constexpr int kSchemaVersion = 3;
    // On a server, the most a client may move an entry's revision at once: a step of a few
    // writes is what a computer offline for a while sends; a huge one would hide every later copy.
    static constexpr int kRevisionStep = 100;

    struct Options {
        int busyTimeoutMs = 2000;  // how long a write waits for another program's
        int maxPageCount = 0;      // > 0: the file's size limit in pages (a full disk, in tests)
    };

    Database();
    explicit Database(Options options);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the database at `path`, creating its folder, the file and the schema when missing.
    // A file that is not a database, or a damaged one, is moved aside with the date and time in
    // its name and a new one begun when `moveDamagedAside`; `notice` then says where it went.
    bool Open(const QString& path, bool moveDamagedAside, QString* notice = nullptr);
    // Connects to a team's server and brings its schema up to date (the server's own
    // permissions decide what this user may create, write and read).
    bool OpenServer(const ServerAddress& address);
    bool isOpen() const;
    bool isServer() const { return server_; }
    // On a server: whether this connection is encrypted (TLS); nullopt when it cannot be told.
    std::optional<bool> Encrypted();
    const QString& path() const { return path_; }
    // Why the last call failed, in words ("o disco está cheio"); empty after a success.
    const QString& error() const { return error_; }
    // Whether the last failure was the file being damaged.
    bool damaged() const { return damaged_; }
    // Whether the last failure was another program holding the file longer than busyTimeoutMs.
    bool busy() const { return busy_; }
    // A file this account may not write (another user's on a shared folder) is opened to be read
    // only, in a way that leaves nothing beside it: its writes fail with "sem permissão".
    bool readOnly() const { return readOnly_; }
    // Whether the file opened is no longer at its path (deleted, or another put in its place):
    // what is written goes nowhere until it is opened again.
    bool Replaced() const;
    void Close();

    // Writes the entry whole: a new one, or the one with its uid replaced; its revision is
    // counted up, and a file lists it as waiting to be sent.
    bool Store(const Entry& entry);

    // A file's entries the server has not had in their latest revision: how many, and the
    // oldest `limit` of them, whole.
    std::optional<int> WaitingCount();
    std::optional<std::vector<Entry>> Waiting(int limit);
    // An entry the server would not take from this role, and the server's words for why.
    struct Refusal {
        QString uid;
        qint64 revision = 0;
        QString reason;
        qint64 refusedMs = 0;  // when (a file's list of them)
    };
    // On a server: takes the entries, in one transaction, each replacing the server's copy only
    // when it is a newer revision (a resend, or an older copy arriving late, changes nothing).
    // The server decides what this role may write (its own entries, by small revision steps):
    // with `refused`, the entries it refuses are listed there and the others committed;
    // without, a refusal fails the whole.
    bool StoreSent(const std::vector<Entry>& entries, std::vector<Refusal>* refused = nullptr);
    // On a file: these revisions are on the server; a newer one written since stays waiting.
    // The `refused` revisions leave the list too, kept in the file's list of refused entries for
    // an administrator (Refused), so they hold up nothing and are not sent again until changed.
    bool ForgetSent(const std::vector<Entry>& entries, const std::vector<Refusal>& refused = {});
    // On a file: the entries a server refused, oldest refusal first.
    std::optional<std::vector<Refusal>> Refused();
    // Entries of `computer` still running whose program is no longer alive become interrupted.
    // Returns how many, or -1 on failure.
    int MarkInterrupted(const QString& computer, const std::function<bool(qint64)>& alive);

    // Newest first. `withDetails` false leaves the details out (a listing).
    std::optional<std::vector<Entry>> List(const Filter& filter, bool withDetails = false);
    std::optional<int> Count(const Filter& filter);
    std::optional<Entry> Find(const QString& uid);

    // Loads Qt's SQLite driver plugin on the calling thread (once; later calls cost nothing).
    static void LoadDriver();
    // Loads Qt's PostgreSQL driver plugin likewise; false when it is not installed.
    static bool LoadServerDriver();

    // Another program has held the file for `ms`: "o arquivo está em uso por outro programa há
    // mais de 2,0 s".
    static QString BusyText(qint64 ms);

    // Where a damaged database at `path` goes: beside it, "historico-danificado-DATE.sqlite".
    static QString DamagedPath(const QString& path, const QDateTime& when);

private:
    bool OpenFile(const QString& path, bool moveDamagedAside, QString* notice);
    bool ConnectServer(const ServerAddress& address);
    bool Prepare();
    bool Migrate();
    // On a server: whether this role owns the history's tables (or is a superuser); false with
    // error() when that could not be asked.
    bool OwnsTables();
    bool Fail(const QSqlError& error);
    // query.prepare(sql), keeping a failure's own error for Fail.
    bool Prepared(QSqlQuery& query, const QString& sql);
    bool FailOnServer(const QSqlError& error);
    bool Begin();
    bool PrepareReadOnly();

    Options options_;
    QString connection_;
    QString path_;
    QString error_;
    bool damaged_ = false;
    bool busy_ = false;
    bool readOnly_ = false;
    QString identity_;  // the file opened, as FileIdentity gives it
    bool server_ = false;
    QSqlError preparing_;  // the last preparation's failure, until Fail takes it
};

// Whether the program with this process id is still running on this computer.
bool ProcessAlive(qint64 pid);
// The name of the account this program runs under, as the system knows it.
QString AccountName();

// The history's file at `path` as a URI (SQLITE_OPEN_URI) for SQLite to read only, in a way
// that leaves nothing beside a file this account may not write.
QString ReadOnlyUri(const QString& path);

// The history's file: TRAVO_HISTORY_FILE when set, otherwise "historico.sqlite" in the user's
// local data folder (moved there from the roaming one: HistoryPlace.h).
QString DefaultHistoryPath();

}  // namespace travo::history
