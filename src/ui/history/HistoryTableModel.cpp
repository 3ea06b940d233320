#include "ui/history/HistoryTableModel.h"

#include <QColor>
#include <QFileInfo>

#include "history/HistoryDatabase.h"
#include "ui/PlainText.h"
#include "ui/history/HistoryColumns.h"

namespace travo {

HistoryTableModel::HistoryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

HistoryTableModel::~HistoryTableModel() = default;

void HistoryTableModel::Close() {
    beginResetModel();
    rows_.clear();
    shown_.clear();
    total_ = 0;
    exhausted_ = true;
    endResetModel();
    database_.reset();
    error_.clear();
}

bool HistoryTableModel::Open(const QString& path) {
    Close();
    // The window only reads: opening a history that does not exist yet would create its folder
    // and an empty database in the user's data folder.
    missing_ = !QFileInfo::exists(path);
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

bool HistoryTableModel::OpenServer(const history::ServerAddress& server) {
    Close();
    missing_ = false;
    auto database = std::make_unique<history::Database>();
    if (!database->OpenServer(server)) {
        error_ = database->error();
        return false;
    }
    database_ = std::move(database);
    return true;
}

bool HistoryTableModel::Query(const history::Filter& filter) {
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
    for (history::Entry& entry : *entries) {
        if (!shown_.contains(entry.uid)) {
            shown_.insert(entry.uid);
            fresh.push_back(std::move(entry));
        }
    }
    return true;
}

std::optional<history::Entry> HistoryTableModel::Find(const QString& uid) {
    if (!database_) {
        return std::nullopt;
    }
    std::optional<history::Entry> entry = database_->Find(uid);
    error_ = database_->error();
    return entry;
}

std::optional<std::vector<history::Entry>> HistoryTableModel::ListAll() {
    if (!database_) {
        if (missing_) {
            return std::vector<history::Entry>{};
        }
        return std::nullopt;
    }
    std::optional<std::vector<history::Entry>> entries = database_->List(filter_, false);
    error_ = database_->error();
    return entries;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kHistoryColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const {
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
            return column == HistoryColumn::Message || column == HistoryColumn::Version
                       ? QVariant(PlainToolTip(HistoryColumnText(row, column)))
                       : QVariant();
        case Qt::ForegroundRole:
            if (column != HistoryColumn::Outcome) {
                return QVariant();
            }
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kHistoryColumnCount) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return HistoryColumnCaption(static_cast<HistoryColumn>(section));
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && database_ && !exhausted_;
}

void HistoryTableModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) {
        return;
    }
    std::vector<history::Entry> fresh;
    const bool read = ReadPage(fresh);
    if (!fresh.empty()) {
        const int first = rowCount();
        beginInsertRows(QModelIndex(), first, first + static_cast<int>(fresh.size()) - 1);
        for (history::Entry& entry : fresh) {
            rows_.push_back(std::move(entry));
        }
        endInsertRows();
    }
    if (!read) {
        emit readFailed(error_);
    }
}

}  // namespace travo
