#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <string_view>

#include "history/HistoryEntry.h"

struct sqlite3;

namespace travo::history {

// The history's entries as SQLite holds them, read through SQLite's own interface, for a
// listing of the whole history at once (travo-cli history). Qt SQL turns every column of every row
// into a QVariant of a QString and takes seconds over 100 000 entries; here a row is handed over as
// the UTF-8 text SQLite keeps, copied nowhere, and the details stay the JSON text they were stored
// as. It reads only: the file is opened, created and kept by Database, and read here with the
// columns of that database's schema.
class EntryRows {
public:
    // One entry, as Entry has it (the same "unknown" values), its texts in UTF-8.
    // They are valid until the callback that receives the row returns.
    struct Row {
        std::string_view uid;
        std::string_view kind;
        qint64 startedMs = 0;
        qint64 endedMs = 0;  // 0: not ended
        qint64 serial = -1;
        int model = -1;
        int firmware = -1;
        int newFirmware = -1;
        std::string_view port;
        std::string_view place;
        std::string_view computer;
        std::string_view user;
        qint64 pid = 0;
        std::string_view outcome;
        std::string_view message;
        std::string_view details;  // a JSON object, as stored
    };

    EntryRows() = default;
    ~EntryRows();
    EntryRows(const EntryRows&) = delete;
    EntryRows& operator=(const EntryRows&) = delete;

    // Opens the database at `path` for reading; it must exist.
    bool Open(const QString& path);
    // Why the last call failed, in words ("o arquivo está danificado").
    const QString& error() const { return error_; }

    // Hands every entry `filter` takes to `take`, newest first (the order of
    // Database::List), until `take` returns false. `withDetails` false leaves the
    // details empty. False when reading failed.
    bool Scan(const Filter& filter, bool withDetails, const std::function<bool(const Row&)>& take);

private:
    bool Fail(int code);

    sqlite3* db_ = nullptr;
    QString error_;
};

}  // namespace travo::history
