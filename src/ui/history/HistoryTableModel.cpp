/*
 * Implements the history table over either the local database or a team server, a page at a time
 * as the view asks for more. With a file, Query counts and reads the first page at once, and
 * fetchMore reads each following page in place. With a server, each request goes to a ServerWorker
 * and comes back through TakeServerAnswer or TakeServerPage. Both drop any answer tagged with an
 * outdated query number. rows_ and shown_ change together: every row's uid is in shown_, and each
 * page is filtered through it. fromServer_ turns true only on the server's first good answer, so
 * the file's rows stay shown until then.
 */
#include "ui/history/HistoryTableModel.h"

#include <QColor>
#include <QFileInfo>

#include "history/HistoryDatabase.h"
#include "history/ServerWorker.h"
#include "ui/PlainText.h"
#include "ui/history/HistoryColumns.h"

namespace travo {

// count empty means the server could not be opened or counted; entries empty means the first page
// could not be listed; error is the server's last error text in either case.
struct HistoryTableModel::ServerPage {
    std::optional<int> count;
    std::optional<std::vector<history::Entry>> entries;
    QString error;
};

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

HistoryTableModel::~HistoryTableModel() = default;

// Marks the table exhausted so canFetchMore stops asking for pages of an empty table.
void HistoryTableModel::Empty() {
    beginResetModel();
    rows_.clear();
    shown_.clear();
    total_ = 0;
    exhausted_ = true;
    endResetModel();
}

// Clearing pendingQuery_ and pendingPage_ makes TakeServerAnswer and TakeServerPage drop any
// answer already on its way, since no query tag is 0 and no page is awaited.
void HistoryTableModel::Close() {
    Empty();
    database_.reset();
    error_.clear();
    if (server_) {
        // Possibly in the middle of delivering its own answer: deleted once that is over.
        server_.release()->deleteLater();
    }
    fromServer_ = false;
    pendingQuery_ = 0;
    pendingPage_ = false;
}

// Close runs first, so a failed or missing open leaves no database and an empty table.
bool HistoryTableModel::Open(const QString& path) {
    Close();
    // The window only reads: opening a history that does not exist yet would create its folder
    // and an empty database in the user's data folder.
    missing_ = !QFileInfo::exists(path);
    // True with no database: missing_ set makes Query give an empty table without an error.
    if (missing_) {
        return true;
    }
    auto database = std::make_unique<history::Database>();
    // A damaged file stays where it is: moving it aside is for the programs that write.
    if (!database->Open(path, false)) {
        error_ = database->error();
        return false;
    }
    database_ = std::move(database);
    return true;
}

// Replaces any earlier worker, deleting the old one later because it may be in the middle of
// delivering. The rows shown are untouched, and with fromServer_ false fetchMore keeps reading the
// file until the server's first good answer.
void HistoryTableModel::UseServer(const history::ServerAddress& server) {
    if (server_) {
        server_.release()->deleteLater();
    }
    server_ = std::make_unique<history::ServerWorker>(server);
    fromServer_ = false;
    pendingQuery_ = 0;
    pendingPage_ = false;
}

bool HistoryTableModel::Query(const history::Filter& filter) {
    // With a server the table is not reset yet: the filter is kept and the query gets a new
    // number. The count and first page are fetched by the worker.
    if (server_) {
        filter_ = filter;
        filter_.limit = 0;
        filter_.offset = 0;
        // The tag that makes late answers harmless: after two Queries, queries_ and pendingQuery_
        // are 2, and an answer tagged 1 is dropped.
        pendingQuery_ = ++queries_;
        // A page requested under the previous query can no longer be taken.
        pendingPage_ = false;
        history::Filter page = filter_;
        // The first page only: filter_'s offset is 0.
        page.limit = kPageSize;
        server_->Run<ServerPage>(
            [page](history::Database& server) {
                ServerPage answer;
                if (server.isOpen()) {
                    answer.count = server.Count(page);
                    if (answer.count) {
                        answer.entries = server.List(page, false);
                    }
                }
                // The error is taken whether or not count and list worked, so a failure carries
                // its reason back.
                answer.error = server.error();
                return answer;
            },
            [this, query = pendingQuery_](ServerPage answer) { TakeServerAnswer(query, answer); });
        return true;
    }
    // The whole file query happens inside one reset, so views see a single change.
    beginResetModel();
    filter_ = filter;
    filter_.limit = 0;
    filter_.offset = 0;
    rows_.clear();
    shown_.clear();
    total_ = 0;
    nextOffset_ = 0;
    exhausted_ = true;
    bool ok = true;
    if (database_) {
        error_.clear();
        const std::optional<int> count = database_->Count(filter_);
        if (!count) {
            error_ = database_->error();
            ok = false;
        } else {
            total_ = *count;
            // Cleared before ReadPage, which sets it again from the size of the page it reads.
            exhausted_ = false;
            std::vector<history::Entry> fresh;
            ok = ReadPage(fresh);
            rows_ = std::move(fresh);
        }
    } else if (!missing_) {
        ok = false;
    }
    endResetModel();
    return ok;
}

// Entries are moved out of `entries`, so those taken must not be used from it afterwards. A uid
// already in shown_, from an earlier page or earlier in the same page, is skipped.
void HistoryTableModel::KeepUnshown(std::vector<history::Entry>& entries,
                                    std::vector<history::Entry>& fresh) {
    for (history::Entry& entry : entries) {
        if (!shown_.contains(entry.uid)) {
            shown_.insert(entry.uid);
            fresh.push_back(std::move(entry));
        }
    }
}

// Announces the new rows as first to first+n-1 after the current end. For example, 500 rows and 3
// fresh entries insert rows 500 to 502.
void HistoryTableModel::Append(std::vector<history::Entry>& fresh) {
    if (fresh.empty()) {
        return;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
    for (history::Entry& entry : fresh) {
        rows_.push_back(std::move(entry));
    }
    endInsertRows();
}

void HistoryTableModel::TakeServerAnswer(int query, const ServerPage& answer) {
    // Only the latest Query's answer counts; Close and UseServer set pendingQuery_ to 0, which
    // matches no tag.
    if (query != pendingQuery_) {
        return;
    }
    pendingQuery_ = 0;
    if (!answer.count || !answer.entries) {
        const QString why =
            answer.error.isEmpty() ? QStringLiteral("erro desconhecido") : answer.error;
        // The first query on this server failed. The worker is given up, and with server_ null the
        // next Query goes to the file again.
        if (!fromServer_) {
            // Never reached: the file's entries stay listed.
            server_.release()->deleteLater();
        } else {
            // Already showing the server: the table empties and error_ carries the reason.
            Empty();
            error_ = why;
        }
        emit serverAnswered(why);
        return;
    }
    beginResetModel();
    fromServer_ = true;
    error_.clear();
    rows_.clear();
    shown_.clear();
    total_ = *answer.count;
    // The next page starts after what the server sent, and a page shorter than kPageSize means
    // there is no more. For example, 120 entries give nextOffset_ 120 and exhausted_ true.
    nextOffset_ = static_cast<int>(answer.entries->size());
    exhausted_ = nextOffset_ < kPageSize;
    // Deduplicated here by copying, because answer is const and cannot be moved from as
    // KeepUnshown does.
    for (const history::Entry& entry : *answer.entries) {
        if (!shown_.contains(entry.uid)) {
            shown_.insert(entry.uid);
            rows_.push_back(entry);
        }
    }
    endResetModel();
    emit serverAnswered(QString());
}

void HistoryTableModel::TakeServerPage(int query,
                                       std::optional<std::vector<history::Entry>> entries,
                                       const QString& error) {
    // Dropped when a newer Query has begun, which moves queries_ on, or when no page is awaited,
    // as after Close or UseServer.
    if (query != queries_ || !pendingPage_) {
        return;
    }
    pendingPage_ = false;
    // A failed page stops further paging but keeps the rows already shown.
    if (!entries) {
        error_ = error;
        exhausted_ = true;
        emit readFailed(error_);
        return;
    }
    // The offset advances by what the server returned, before deduplication, so skipped duplicates
    // still count as positions read.
    nextOffset_ += static_cast<int>(entries->size());
    exhausted_ = static_cast<int>(entries->size()) < kPageSize;
    std::vector<history::Entry> fresh;
    KeepUnshown(*entries, fresh);
    Append(fresh);
}

// Reads synchronously from nextOffset_ up to kPageSize entries. For example, offset 500 reads
// positions 500 to 999 of the filter's listing.
bool HistoryTableModel::ReadPage(std::vector<history::Entry>& fresh) {
    history::Filter page = filter_;
    page.limit = kPageSize;
    page.offset = nextOffset_;
    std::optional<std::vector<history::Entry>> entries = database_->List(page, false);
    if (!entries) {
        error_ = database_->error();
        exhausted_ = true;
        return false;
    }
    nextOffset_ += static_cast<int>(entries->size());
    exhausted_ = static_cast<int>(entries->size()) < kPageSize;
    KeepUnshown(*entries, fresh);
    return true;
}

// The server is searched only once its rows are the ones shown. Before that, or after it failed,
// the file is searched.
void HistoryTableModel::Find(const QString& uid, FoundEntry done) {
    if (fromServer_ && server_) {
        using Found = std::pair<std::optional<history::Entry>, QString>;
        server_->Run<Found>(
            [uid](history::Database& server) {
                std::optional<history::Entry> entry;
                if (server.isOpen()) {
                    entry = server.Find(uid);
                }
                return Found{std::move(entry), server.error()};
            },
            [done = std::move(done)](Found found) { done(std::move(found.first), found.second); });
        return;
    }
    // Without a database, done hears at once with error_ as it stands, which is empty for a
    // missing file.
    if (!database_) {
        done(std::nullopt, error_);
        return;
    }
    std::optional<history::Entry> entry = database_->Find(uid);
    error_ = database_->error();
    done(std::move(entry), error_);
}

// filter_ has no limit or offset, as Query zeroed them, so every entry the filter takes is listed.
void HistoryTableModel::ListAll(AllEntries done) {
    if (fromServer_ && server_) {
        using All = std::pair<std::optional<std::vector<history::Entry>>, QString>;
        server_->Run<All>(
            [filter = filter_](history::Database& server) {
                std::optional<std::vector<history::Entry>> entries;
                if (server.isOpen()) {
                    entries = server.List(filter, false);
                }
                return All{std::move(entries), server.error()};
            },
            [done = std::move(done)](All all) { done(std::move(all.first), all.second); });
        return;
    }
    if (!database_) {
        // A missing file gives an empty list rather than an error; a database that failed to open
        // gives nullopt.
        done(missing_ ? std::optional<std::vector<history::Entry>>(std::vector<history::Entry>{})
                      : std::nullopt,
             error_);
        return;
    }
    std::optional<std::vector<history::Entry>> entries = database_->List(filter_, false);
    error_ = database_->error();
    done(std::move(entries), error_);
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
    // Indices past rows_ must be caught here, since entry() uses at(), which throws when out of
    // range.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kHistoryColumnCount) {
        return QVariant();
    }
    const history::Entry& row = entry(index.row());
    const auto column = static_cast<HistoryColumn>(index.column());
    switch (role) {
        case Qt::DisplayRole: {
            QString text = HistoryColumnText(row, column);
            // A message of several lines shows as one in its cell, whole in its tooltip.
            if (column == HistoryColumn::Message) {
                text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            }
            return text;
        }
        case Qt::ToolTipRole:
            // Only the message and version cells carry a tooltip. It holds the column text as
            // given, so a message keeps its line breaks there.
            return column == HistoryColumn::Message || column == HistoryColumn::Version
                       ? QVariant(PlainToolTip(HistoryColumnText(row, column)))
                       : QVariant();
        case Qt::ForegroundRole:
            if (column != HistoryColumn::Outcome) {
                return QVariant();
            }
            // Only the outcome column is coloured, by the entry's tone; any other tone gives no
            // colour.
            switch (HistoryToneOf(row)) {
                case HistoryTone::Success:
                    return QColor(0, 128, 0);
                case HistoryTone::Running:
                    return QColor(0, 0, 255);
                case HistoryTone::Failure:
                    return QColor(255, 0, 0);
            }
            return QVariant();
        default:
            return QVariant();
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Everything but in-range horizontal display captions goes to the base class, for example the
    // vertical row headers.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kHistoryColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return HistoryColumnCaption(static_cast<HistoryColumn>(section));
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid() || exhausted_) {
        return false;
    }
    // From a server, more pages are offered only while no page and no query is in flight, so the
    // same offset is never requested twice. From a file, more are offered whenever a database is
    // open.
    return fromServer_ ? server_ && !pendingPage_ && pendingQuery_ == 0 : database_ != nullptr;
}

void HistoryTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    if (fromServer_) {
        // Set before the request so canFetchMore refuses while this page is out.
        pendingPage_ = true;
        history::Filter page = filter_;
        page.limit = kPageSize;
        page.offset = nextOffset_;
        using Page = std::pair<std::optional<std::vector<history::Entry>>, QString>;
        server_->Run<Page>(
            [page](history::Database& server) {
                std::optional<std::vector<history::Entry>> entries;
                if (server.isOpen()) {
                    entries = server.List(page, false);
                }
                return Page{std::move(entries), server.error()};
            },
            [this, query = queries_](Page read) {
                TakeServerPage(query, std::move(read.first), read.second);
            });
        return;
    }
    std::vector<history::Entry> fresh;
    // On failure ReadPage leaves fresh empty, so Append does nothing and only readFailed reports
    // it.
    const bool read = ReadPage(fresh);
    Append(fresh);
    if (!read) {
        emit readFailed(error_);
    }
}

}  // namespace travo
