#pragma once

#include <QDateTime>
#include <QSqlError>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "history/HistoryEntry.h"

namespace travo::history {

// The history's database file: an SQLite database (WAL, so the window, a station and several
// travo-cli processes read and write it at once), created on first use with its schema and
// migrated by the schema version it carries. One object is one connection, used from one thread.
class Database {
public:
    // The schema this program writes; a database of a newer one is refused.
    static constexpr int kSchemaVersion = 1;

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
    bool isOpen() const;
    const QString& path() const { return path_; }
    // Why the last call failed, in words ("o disco está cheio"); empty after a success.
    const QString& error() const { return error_; }
    // Whether the last failure was the file being damaged.
    bool damaged() const { return damaged_; }

    // Writes the entry whole: a new one, or the one with its uid replaced.
    bool Store(const Entry& entry);
    // Entries of `computer` still running whose program is no longer alive become interrupted.
    // Returns how many, or -1 on failure.
    int MarkInterrupted(const QString& computer, const std::function<bool(qint64)>& alive);

    // Newest first. `withDetails` false leaves the details out (a listing).
    std::optional<std::vector<Entry>> List(const Filter& filter, bool withDetails = false);
    std::optional<int> Count(const Filter& filter);
    std::optional<Entry> Find(const QString& uid);

    // Loads Qt's SQLite driver plugin on the calling thread (once; later calls cost nothing).
    static void LoadDriver();

    // Where a damaged database at `path` goes: beside it, "historico-danificado-DATE.sqlite".
    static QString DamagedPath(const QString& path, const QDateTime& when);

private:
    bool Prepare();
    bool Migrate();
    bool Fail(const QSqlError& error);
    void Close();

    Options options_;
    QString connection_;
    QString path_;
    QString error_;
    bool damaged_ = false;
};

// Whether the program with this process id is still running on this computer.
bool ProcessAlive(qint64 pid);
// The name of the account this program runs under, as the system knows it.
QString AccountName();

// The history's file: TRAVO_HISTORY_FILE when set, otherwise "historico.sqlite" in the user's
// data folder.
QString DefaultHistoryPath();

}  // namespace travo::history
