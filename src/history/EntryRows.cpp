#include "history/EntryRows.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "history/HistoryDatabase.h"

namespace travo::history {

namespace {

// The columns read here are those of a file of the history's schema 3, the same as schema 2's
// (its revision is not listed; schema 3 added a table, the refused entries, and a server's
// writer). A new schema (a migration in HistoryDatabase.cpp) must be read here too before this
// program may list it.
static_assert(Database::kSchemaVersion == 3,
              "EntryRows reads the columns of schema 3: bring its query up to date");

constexpr const char* kSelect =
    "SELECT uid, kind, started_ms, ended_ms, serial, model, firmware, new_firmware, port, place, "
    "computer, user_name, pid, outcome, message, %1 FROM entries";

enum Column {
    kUid,
    kKind,
    kStarted,
    kEnded,
    kSerial,
    kModel,
    kFirmware,
    kNewFirmware,
    kPort,
    kPlace,
    kComputer,
    kUser,
    kPid,
    kOutcome,
    kMessage,
    kDetails,
};

std::string_view Text(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

qint64 Number(sqlite3_stmt* statement, int column, qint64 none) {
    return sqlite3_column_type(statement, column) == SQLITE_NULL
               ? none
               : static_cast<qint64>(sqlite3_column_int64(statement, column));
}

// A row kept past the next step, its texts copied into strings of its own (which keep their
// room from row to row).
struct HeldRow {
    std::string uid;
    std::string kind;
    qint64 startedMs = 0;
    qint64 endedMs = 0;
    qint64 serial = -1;
    int model = -1;
    int firmware = -1;
    int newFirmware = -1;
    std::string port;
    std::string place;
    std::string computer;
    std::string user;
    qint64 pid = 0;
    std::string outcome;
    std::string message;
    std::string details;

    void Hold(sqlite3_stmt* statement) {
        uid = Text(statement, kUid);
        kind = Text(statement, kKind);
        startedMs = Number(statement, kStarted, 0);
        endedMs = Number(statement, kEnded, 0);
        serial = Number(statement, kSerial, -1);
        model = static_cast<int>(Number(statement, kModel, -1));
        firmware = static_cast<int>(Number(statement, kFirmware, -1));
        newFirmware = static_cast<int>(Number(statement, kNewFirmware, -1));
        port = Text(statement, kPort);
        place = Text(statement, kPlace);
        computer = Text(statement, kComputer);
        user = Text(statement, kUser);
        pid = Number(statement, kPid, 0);
        outcome = Text(statement, kOutcome);
        message = Text(statement, kMessage);
        details = Text(statement, kDetails);
    }

    EntryRows::Row View() const {
        return {uid,  kind,  startedMs, endedMs, serial, model,   firmware, newFirmware,
                port, place, computer,  user,    pid,    outcome, message,  details};
    }
};

using Value = std::variant<qint64, QByteArray>;

// The WHERE clause of a filter and its values in order, as Database builds it.
QByteArray Where(const Filter& filter, std::vector<Value>& values) {
    QByteArrayList conditions;
    if (filter.serial) {
        conditions << "serial = ?";
        values.emplace_back(*filter.serial);
    }
    if (filter.sinceMs) {
        conditions << "started_ms >= ?";
        values.emplace_back(*filter.sinceMs);
    }
    if (filter.untilMs) {
        conditions << "started_ms < ?";
        values.emplace_back(*filter.untilMs);
    }
    const auto among = [&](const char* column, const QStringList& keys) {
        if (keys.isEmpty()) {
            return;
        }
        QByteArrayList marks;
        for (const QString& key : keys) {
            marks << "?";
            values.emplace_back(key.toUtf8());
        }
        conditions << QByteArray(column) + " IN (" + marks.join(',') + ')';
    };
    among("kind", filter.kinds);
    among("outcome", filter.outcomes);
    return conditions.isEmpty() ? QByteArray() : " WHERE " + conditions.join(" AND ");
}

}  // namespace

EntryRows::~EntryRows() {
    sqlite3_close(db_);
}

bool EntryRows::Fail(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            error_ = QStringLiteral("o arquivo está em uso por outro programa");
            break;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            error_ = QStringLiteral("o arquivo está danificado");
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            error_ = QStringLiteral("sem permissão para ler o arquivo");
            break;
        case SQLITE_CANTOPEN:
            error_ = QStringLiteral("não foi possível abrir o arquivo");
            break;
        case SQLITE_IOERR:
            error_ = QStringLiteral("erro de leitura no disco");
            break;
        case SQLITE_NOMEM:
            error_ = QStringLiteral("falta memória");
            break;
        default:
            error_ = QString::fromUtf8(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
            break;
    }
    return false;
}

bool EntryRows::Open(const QString& path) {
    sqlite3_close(db_);
    db_ = nullptr;
    error_.clear();
    // Read only, and never created here: the file is Database's to create. One thread
    // uses the connection: no lock around every call.
    const int code = sqlite3_open_v2(ReadOnlyUri(path).toUtf8().constData(), &db_,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                                     nullptr);
    if (code != SQLITE_OK) {
        Fail(code);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // A writer checkpointing the journal holds readers back for a moment; the window and
    // other programs write while this one lists.
    sqlite3_busy_timeout(db_, 2000);
    // Pages read straight from the file's mapping rather than copied by a read call each (some
    // 5 % of a whole listing's time). The file is only ever read here.
    sqlite3_exec(db_, "PRAGMA mmap_size = 268435456", nullptr, nullptr, nullptr);
    return true;
}

bool EntryRows::Scan(const Filter& filter, bool withDetails,
                     const std::function<bool(const Row&)>& take) {
    error_.clear();
    if (db_ == nullptr) {
        error_ = QStringLiteral("o histórico não está aberto");
        return false;
    }
    std::vector<Value> values;
    // The index on started_ms gives the rows newest first, and those started in the same
    // millisecond last stored first; the few such rows are put into the uid order of
    // Database::List here. Sorting in SQL instead sends every row, details and all,
    // through a sorter: a quarter of the time of a listing of 100 000 entries. A page of a
    // listing (a limit) is cut by SQL, so there SQL sorts.
    // Without the details (a table leaves them out) each row is a fraction of its size.
    QByteArray sql = QByteArray(kSelect).replace("%1", withDetails ? "details" : "''") +
                     Where(filter, values) + " ORDER BY started_ms DESC, " +
                     (filter.limit > 0 ? "uid DESC" : "rowid DESC");
    if (filter.limit > 0) {
        sql += " LIMIT ? OFFSET ?";
        values.emplace_back(qint64{filter.limit});
        values.emplace_back(qint64{filter.offset});
    }
    sqlite3_stmt* statement = nullptr;
    int code =
        sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        return Fail(code);
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        const int index = static_cast<int>(k) + 1;
        if (const auto* number = std::get_if<qint64>(&values[k])) {
            sqlite3_bind_int64(statement, index, *number);
        } else {
            const QByteArray& text = std::get<QByteArray>(values[k]);
            sqlite3_bind_text(statement, index, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
    }
    // The rows started in one millisecond, held until a row of another one comes.
    std::vector<HeldRow> group;
    std::vector<const HeldRow*> order;
    std::size_t waiting = 0;
    bool stopped = false;
    const auto deliver = [&] {
        if (waiting == 1) {
            stopped = !take(group.front().View());
        } else if (waiting > 1) {
            order.clear();
            for (std::size_t k = 0; k < waiting; ++k) {
                order.push_back(&group[k]);
            }
            std::sort(order.begin(), order.end(),
                      [](const HeldRow* a, const HeldRow* b) { return a->uid > b->uid; });
            for (const HeldRow* held : order) {
                if (!take(held->View())) {
                    stopped = true;
                    break;
                }
            }
        }
        waiting = 0;
    };
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        if (waiting > 0 && sqlite3_column_int64(statement, kStarted) != group.front().startedMs) {
            deliver();
            if (stopped) {
                break;
            }
        }
        if (group.size() == waiting) {
            group.emplace_back();
        }
        group[waiting++].Hold(statement);
    }
    if (code == SQLITE_DONE && !stopped) {
        deliver();
    }
    sqlite3_finalize(statement);
    return stopped || code == SQLITE_DONE || Fail(code);
}

}  // namespace travo::history
