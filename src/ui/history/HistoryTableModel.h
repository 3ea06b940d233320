#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "history/HistoryEntry.h"

namespace travo {

namespace history {
class Database;
class ServerWorker;
struct ServerAddress;
}

// The history's entries as a table, newest first, read from the database a page at a time as
// the view scrolls (canFetchMore / fetchMore), so a history of a hundred thousand entries opens
// as fast as one of ten. Only reads: nothing is written, and a missing file is an empty history
// (it is not created here). Entries stored while the table is shown move the pages down; a
// page that brings an entry already shown skips it, so nothing is shown twice or left out.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageSize = 500;

    explicit HistoryTableModel(QObject* parent = nullptr);
    ~HistoryTableModel() override;

    // Opens the database at `path` (again). False with error() when it cannot be read.
    bool Open(const QString& path);
    // Lists a team's server from the next Query on, keeping what is shown until the server's
    // first answer. The server is worked on a thread of its own: its answers come through the
    // event loop, never while a caller waits (serverAnswered).
    void UseServer(const history::ServerAddress& server);
    // Whether the entries shown are the server's.
    bool fromServer() const { return fromServer_; }
    // A query of the server is under way.
    bool waitingForServer() const { return pendingQuery_ != 0; }
    // Why the database could not be opened or read; empty while all is well.
    const QString& error() const { return error_; }

    // The entries `filter` takes (its limit and offset are the model's): counted, and the first
    // page read. False with error() when the database could not be read; the table is empty.
    // With a server, the query is only begun (true): serverAnswered says how it went.
    bool Query(const history::Filter& filter);
    const history::Filter& filter() const { return filter_; }
    // How many entries the filter takes, counted by the last Query.
    int total() const { return total_; }

    const history::Entry& entry(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // The entry with its details, given to `done`: nullopt with the reason when it could not
    // be read, or with none when it is no longer there. From a file at once; from a server later.
    using FoundEntry = std::function<void(std::optional<history::Entry>, const QString& error)>;
    void Find(const QString& uid, FoundEntry done);
    // Every entry the filter takes, for an export, given to `done`; nullopt with the reason.
    using AllEntries =
        std::function<void(std::optional<std::vector<history::Entry>>, const QString& error)>;
    void ListAll(AllEntries done);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // A page could not be read: the table keeps what it shows.
    void readFailed(const QString& message);
    // The server answered a Query: `error` empty, its entries are listed; otherwise why not.
    // A server that failed its first query is left: the table keeps the file's entries.
    void serverAnswered(const QString& error);

private:
    // No database, no rows.
    void Close();
    // No rows.
    void Empty();
    // Moves the entries not shown yet from `entries` to `fresh`, noting them as shown.
    void KeepUnshown(std::vector<history::Entry>& entries, std::vector<history::Entry>& fresh);
    // Adds `fresh` at the end of the table.
    void Append(std::vector<history::Entry>& fresh);
    // Reads the next page into rows_; false with error_.
    bool ReadPage(std::vector<history::Entry>& fresh);

    // The server's answer to a Query: the count and the first page.
    struct ServerPage;
    void TakeServerAnswer(int query, const ServerPage& answer);
    void TakeServerPage(int query, std::optional<std::vector<history::Entry>> entries,
                        const QString& error);

    std::unique_ptr<history::Database> database_;
    std::unique_ptr<history::ServerWorker> server_;
    bool fromServer_ = false;
    int queries_ = 0;        // the queries of the server begun; an answer to an older one is dropped
    int pendingQuery_ = 0;   // the query whose answer is awaited, or 0
    bool pendingPage_ = false;
    bool missing_ = false;  // no file yet: an empty history
    QString error_;
    history::Filter filter_;
    int total_ = 0;
    int nextOffset_ = 0;  // where the next page starts in the filter's listing
    bool exhausted_ = true;
    std::vector<history::Entry> rows_;
    QSet<QString> shown_;  // the uids in rows_
};

}  // namespace travo
