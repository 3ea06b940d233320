#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "history/HistoryEntry.h"

namespace travo {

namespace history {
class Database;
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
    // Reads a team's server instead (its schema made or brought up to date on the way).
    bool OpenServer(const history::ServerAddress& server);
    // Why the database could not be opened or read; empty while all is well.
    const QString& error() const { return error_; }

    // The entries `filter` takes (its limit and offset are the model's): counted, and the first
    // page read. False with error() when the database could not be read; the table is empty.
    bool Query(const history::Filter& filter);
    const history::Filter& filter() const { return filter_; }
    // How many entries the filter takes, counted by the last Query.
    int total() const { return total_; }

    const history::Entry& entry(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // The entry with its details; nullopt with error() when it could not be read, or none
    // when it is no longer there.
    std::optional<history::Entry> Find(const QString& uid);
    // Every entry the filter takes, for an export; nullopt with error().
    std::optional<std::vector<history::Entry>> ListAll();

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

private:
    // No database, no rows.
    void Close();
    // Reads the next page into rows_; false with error_.
    bool ReadPage(std::vector<history::Entry>& fresh);

    std::unique_ptr<history::Database> database_;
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
