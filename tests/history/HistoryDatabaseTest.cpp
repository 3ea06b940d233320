// The history's database on real SQLite files: the schema made on first use and refused when
// newer, entries written whole and found again by every filter, a damaged file moved aside and
// never deleted, and each way a file can fail to be written said in words.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryEntry.h"

namespace travo::history {
namespace {

using test::MakeEntry;
using test::RawExec;

// Each test gets its own `QTemporaryDir`, which is removed when the test ends. Files from one test
// are never seen by another.
class HistoryDatabaseTest : public ::testing::Test {
protected:
    // An `ASSERT` in `SetUp` stops the test before its body runs, so no test writes into an
    // invalid directory.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const QString& name = QStringLiteral("historico.sqlite")) const {
        return dir.filePath(name);
    }
    QTemporaryDir dir;
};

TEST_F(HistoryDatabaseTest, AnEntryIsWrittenWholeAndAStoreOfTheSameUidReplacesIt) {
    Database db;
    // The folder does not exist yet: it is made.
    const QString path = Path(QStringLiteral("novo/pasta/historico.sqlite"));
    // Two folder levels are missing here. `Open` has to create the whole chain before it can
    // create the file, and the `isFile` check confirms that it did.
    ASSERT_TRUE(db.Open(path, true)) << db.error().toStdString();
    EXPECT_TRUE(QFileInfo(path).isFile());

    Entry entry = MakeEntry(1'700'000'000'000, QStringLiteral("write"), 3100421);
    entry.newFirmware = 5;
    entry.details = QJsonObject{
        {QStringLiteral("records"), QJsonArray{QJsonObject{{QStringLiteral("record"), 1}}}}};
    entry.outcome = QString();  // running
    entry.endedMs = 0;
    // The first store is the entry while still running: empty outcome and no end time.
    ASSERT_TRUE(db.Store(entry)) << db.error().toStdString();
    entry.outcome = QStringLiteral("rejected");
    entry.endedMs = entry.startedMs + 4200;
    entry.message = QStringLiteral("o rastreador recusou; \"aspas\"\nduas linhas");
    // Same uid, now ended, with a quote and a line break in the message. These must come back byte
    // for byte.
    ASSERT_TRUE(db.Store(entry));

    const auto all = db.List({}, true);
    ASSERT_TRUE(all.has_value());
    // Two stores of one uid yield a single row. The second store replaced the first rather than
    // adding to it.
    ASSERT_EQ(all->size(), 1u);
    const Entry& back = all->front();
    EXPECT_EQ(back.uid, entry.uid);
    EXPECT_EQ(back.kind, entry.kind);
    EXPECT_EQ(back.startedMs, entry.startedMs);
    EXPECT_EQ(back.endedMs, entry.endedMs);
    EXPECT_EQ(back.serial, 3100421);
    EXPECT_EQ(back.model, entry.model);
    EXPECT_EQ(back.firmware, entry.firmware);
    EXPECT_EQ(back.newFirmware, 5);
    EXPECT_EQ(back.port, entry.port);
    EXPECT_EQ(back.place, entry.place);
    EXPECT_EQ(back.computer, entry.computer);
    EXPECT_EQ(back.user, entry.user);
    EXPECT_EQ(back.pid, entry.pid);
    EXPECT_EQ(back.outcome, QStringLiteral("rejected"));
    EXPECT_EQ(back.message, entry.message);
    EXPECT_EQ(back.details, entry.details);

    // What is not known stays unknown, not zero.
    Entry bare = MakeEntry(1'700'000'000'500, QStringLiteral("update"), -1);
    // `MakeEntry` never sets `newFirmware`. The entry keeps the default from `Entry`, which must
    // come back as -1, the same as the fields set to -1 by hand.
    bare.model = bare.firmware = -1;
    ASSERT_TRUE(db.Store(bare));
    const auto found = db.Find(bare.uid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->serial, -1);
    EXPECT_EQ(found->model, -1);
    EXPECT_EQ(found->firmware, -1);
    EXPECT_EQ(found->newFirmware, -1);
    // An unknown uid is an empty optional, not an error.
    EXPECT_FALSE(db.Find(QStringLiteral("no-such-uid")).has_value());
}

TEST_F(HistoryDatabaseTest, FiltersNarrowTheListNewestFirst) {
    Database db;
    ASSERT_TRUE(db.Open(Path(), true));
    // Ten entries a minute apart, alternating trackers, kinds and outcomes.
    const qint64 t0 = 1'760'000'000'000;
    // Each entry's message is its index `k`, so a listing reads as indices. Worked cases: tracker
    // 1001 is k%3==0, giving 0,3,6,9. "update" is odd k. "success" is k%4==0, giving 0,4,8.
    for (int k = 0; k < 10; ++k) {
        Entry entry = MakeEntry(t0 + k * 60'000,
                                k % 2 == 0 ? QStringLiteral("write") : QStringLiteral("update"),
                                k % 3 == 0 ? 1001 : 2002);
        entry.outcome = k % 4 == 0 ? QStringLiteral("success") : QStringLiteral("port");
        entry.message = QString::number(k);
        ASSERT_TRUE(db.Store(entry));
    }
    const auto order = [&](const Filter& filter) {
        QStringList numbers;
        // `value()` throws if `List` fails. A failed listing ends the test with an exception
        // instead of comparing an empty string.
        const auto entries = db.List(filter);
        for (const Entry& entry : entries.value()) {
            numbers << entry.message;
        }
        return numbers.join(u',');
    };
    struct Case {
        const char* name;
        Filter filter;
        const char* expected;
    };
    Filter serial;
    serial.serial = 1001;
    Filter since;
    // "since" includes its own minute: minute 7 is listed, giving "9,8,7".
    since.sinceMs = t0 + 7 * 60'000;
    Filter period;
    period.sinceMs = t0 + 2 * 60'000;
    // The period 2..5 lists 4,3,2. The lower bound is inclusive and the upper bound exclusive:
    // minute 5 is left out.
    period.untilMs = t0 + 5 * 60'000;
    Filter kind;
    kind.kinds = QStringList{QStringLiteral("update")};
    Filter outcome;
    outcome.outcomes = QStringList{QStringLiteral("success")};
    Filter both = kind;
    // Odd k (update) with k%3 != 0 (tracker 2002) leaves 1, 5 and 7.
    both.serial = 2002;
    Filter page;
    page.limit = 3;
    // From the full newest-first list 9,8,7,…, skipping 2 and taking 3 gives "7,6,5".
    page.offset = 2;
    Filter none;
    none.serial = 42;
    const Case cases[] = {
        {"all", Filter{}, "9,8,7,6,5,4,3,2,1,0"},
        {"serial", serial, "9,6,3,0"},
        {"since", since, "9,8,7"},
        {"period", period, "4,3,2"},
        {"kind", kind, "9,7,5,3,1"},
        {"outcome", outcome, "8,4,0"},
        {"kind and serial", both, "7,5,1"},
        {"a page", page, "7,6,5"},
        {"nothing", none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(order(c.filter).toStdString(), c.expected);
        Filter counted = c.filter;
        // `Count` is checked against the unpaged listing, so `limit` and `offset` are cleared
        // first. An empty listing counts as 0, because "".count(',')+1 would otherwise give 1.
        counted.limit = counted.offset = 0;
        EXPECT_EQ(db.Count(counted).value(),
                  order(counted).isEmpty() ? 0 : order(counted).count(u',') + 1);
    }
}

TEST_F(HistoryDatabaseTest, ANewerSchemaIsRefusedAndLeftAsItIs) {
    {
        // The first database is closed at the end of this scope, before the raw connection
        // rewrites the schema version beside it.
        Database db;
        ASSERT_TRUE(db.Open(Path(), true));
        ASSERT_TRUE(db.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 7)));
    }
    RawExec(
        Path(),
        QStringLiteral("UPDATE schema_info SET version = %1").arg(Database::kSchemaVersion + 1));
    // The file's bytes are taken after the change, so any later write by the refused `Open` would
    // show up as a difference.
    const QByteArray before = test::FileBytes(Path());

    Database db;
    EXPECT_FALSE(db.Open(Path(), true));
    EXPECT_EQ(db.error().toStdString(),
              QStringLiteral("o histórico é de uma versão mais nova do programa (esquema %1; "
                             "este programa conhece até o %2)")
                  .arg(Database::kSchemaVersion + 1)
                  .arg(Database::kSchemaVersion)
                  .toStdString());
    // A newer schema is not damage. `damaged()` stays false, and nothing is moved aside, as the
    // final check on "danificado" names confirms.
    EXPECT_FALSE(db.damaged());
    // Refused, it is not left open for a writer that goes on regardless.
    EXPECT_FALSE(db.isOpen());
    // With the database closed, a later `Store` fails instead of writing into the newer schema.
    EXPECT_FALSE(db.Store(MakeEntry(1'700'000'000'001, QStringLiteral("read"), 8)));
    EXPECT_EQ(test::FileBytes(Path()), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("danificado")).size(),
              0);
}

// A file that is not a database, or one whose pages were overwritten: moved aside with the date
// in its name, its bytes kept, and a new history begun in its place.
TEST_F(HistoryDatabaseTest, ADamagedFileIsMovedAsideAndANewOneBegun) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
    };
    const Case cases[] = {
        {"not a database",
         [](const QString& path) {
             // Plain text, repeated so the file has some size, but no SQLite header at all.
             test::WriteBytes(path, QByteArray("isto não é um banco de dados\n").repeated(200));
         }},
        {"its pages overwritten",
         [](const QString& path) {
             {
                 Database db;
                 ASSERT_TRUE(db.Open(path, true));
                 for (int k = 0; k < 50; ++k) {
                     ASSERT_TRUE(
                         db.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k)));
                 }
             }
             QByteArray bytes = test::FileBytes(path);
             // At least two default 4096-byte SQLite pages, so overwriting from byte 100 onward
             // reaches the schema page and the ones after it.
             ASSERT_GT(bytes.size(), 8192);
             // Past the 100-byte header: the schema page and what follows.
             for (qsizetype k = 100; k < bytes.size(); ++k) {
                 // The first 100 bytes, the SQLite header, stay intact. The file still presents
                 // itself as a database, while its pages no longer parse.
                 bytes[k] = static_cast<char>(0xA5 ^ (k & 0xff));
             }
             test::WriteBytes(path, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the glob for files moved aside finds only this case's
        // file.
        QTemporaryDir here;
        const QString path = here.filePath(QStringLiteral("historico.sqlite"));
        c.damage(path);
        const QByteArray damaged = test::FileBytes(path);

        {
            Database refusing;
            // With `false`, a damaged file is refused and left in place. The bytes taken earlier
            // must still match the copy moved aside later.
            EXPECT_FALSE(refusing.Open(path, false));
            EXPECT_TRUE(refusing.damaged());
            EXPECT_EQ(refusing.error().toStdString(), "o arquivo está danificado");
        }

        Database db;
        QString notice;
        // With `true` and a place for the notice, `Open` renames the damaged file and begins a new
        // one. The text to show the user is returned through `notice`.
        ASSERT_TRUE(db.Open(path, true, &notice)) << db.error().toStdString();
        const QStringList aside =
            QDir(here.path()).entryList({QStringLiteral("historico-danificado-*.sqlite")});
        ASSERT_EQ(aside.size(), 1) << QDir(here.path()).entryList().join(u' ').toStdString();
        const QString asidePath = here.filePath(aside.front());
        EXPECT_EQ(test::FileBytes(asidePath), damaged);
        EXPECT_EQ(notice.toStdString(),
                  QStringLiteral("O histórico estava danificado e foi guardado em %1; um novo foi "
                                 "começado.")
                      .arg(QDir::toNativeSeparators(asidePath))
                      .toStdString());
        // The date and time are in the name.
        const QString stamp = aside.front().mid(QStringLiteral("historico-danificado-").size(), 19);
        EXPECT_TRUE(QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd_HH-mm-ss")).isValid())
            << stamp.toStdString();
        ASSERT_TRUE(db.Store(MakeEntry(1'700'000'000'000, QStringLiteral("write"), 1)));
        // The new history holds only the entry just written. Nothing from the damaged file was
        // carried over.
        EXPECT_EQ(db.Count({}).value(), 1);
    }
}

TEST_F(HistoryDatabaseTest, TwoDamagedFilesInOneSecondKeepBoth) {
    const QDateTime when =
        QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00"), Qt::ISODate);
    // `DamagedPath` depends only on the path and the time, so two calls in the same second produce
    // the same base name.
    const QString first = Database::DamagedPath(Path(), when);
    EXPECT_TRUE(first.endsWith(QStringLiteral("historico-danificado-2026-12-14_10-00-00.sqlite")));
    // Once the first name exists, the next call for the same second appends "-2" instead of
    // overwriting the file.
    test::WriteBytes(first, "x");
    const QString second = Database::DamagedPath(Path(), when);
    EXPECT_TRUE(
        second.endsWith(QStringLiteral("historico-danificado-2026-12-14_10-00-00-2.sqlite")))
        << second.toStdString();
}

// Every way a write fails is said in words: another program holding the file, a full disk, a
// path that cannot be a database.
// A computer whose clock stands before 1970 writes negative times: they come back as written,
// and a bound before 1970 narrows a listing like any other.
TEST_F(HistoryDatabaseTest, TimesBefore1970ComeBackAndBoundAListing) {
    Database db;
    ASSERT_TRUE(db.Open(Path(), true));
    const qint64 day = 86'400'000;
    // The starts run from ten years before 1970 to 100 days after it, with one at -1 ms, just
    // short of the epoch.
    const qint64 starts[] = {-3650 * day, -400 * day, -1, 100 * day};
    for (const qint64 start : starts) {
        Entry entry = MakeEntry(start, QStringLiteral("read"), 1);
        entry.message = QString::number(start);
        ASSERT_TRUE(db.Store(entry));
    }
    struct Case {
        const char* name;
        std::optional<qint64> since;
        std::optional<qint64> until;
        int count;
    };
    const Case cases[] = {
        {"no bound", std::nullopt, std::nullopt, 4},
        {"since ten years before 1970", -3650 * day, std::nullopt, 4},
        {"since a year before 1970", -365 * day, std::nullopt, 2},
        {"until 1970", std::nullopt, 0, 3},
        {"a year before 1970, up to it", -365 * day, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Filter filter;
        filter.sinceMs = c.since;
        filter.untilMs = c.until;
        // `value_or(-1)` turns a failed count into a mismatch instead of an exception.
        EXPECT_EQ(db.Count(filter).value_or(-1), c.count);
    }
    const std::vector<Entry> entries = db.List({}).value();
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // The listing is newest first, so `entries[k]` matches `starts` read backwards. `k = 0` is
        // the +100 days entry.
        const qint64 start = starts[entries.size() - 1 - k];
        EXPECT_EQ(entries[k].startedMs, start);
        EXPECT_EQ(entries[k].endedMs, start + 1500);
    }
}

TEST_F(HistoryDatabaseTest, FailuresAreSaidInWords) {
    {
        SCOPED_TRACE("locked by another program");
        Database::Options options;
        // The wait of 200 ms appears in the message as "0,2 s", in seconds with a decimal comma.
        options.busyTimeoutMs = 200;
        Database db(options);
        ASSERT_TRUE(db.Open(Path(), true));
        // The lock is taken after `Open`, so opening succeeds and only the write meets the other
        // program's hold.
        test::ExclusiveLock lock(Path());
        ASSERT_TRUE(lock.held());
        EXPECT_FALSE(db.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 1)));
        EXPECT_EQ(db.error().toStdString(),
                  "o arquivo está em uso por outro programa há mais de 0,2 s");
    }
    {
        SCOPED_TRACE("disk full");
        Database::Options options;
        // Stores of 500-character messages continue, at most 200 of them, until one fails on the
        // page limit. The test requires that one does fail.
        options.maxPageCount = 16;  // the schema's pages, and a few for entries
        Database db(options);
        ASSERT_TRUE(db.Open(Path(QStringLiteral("cheio.sqlite")), true))
            << db.error().toStdString();
        bool failed = false;
        for (int k = 0; k < 200 && !failed; ++k) {
            Entry entry = MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k);
            entry.message = QString(500, QLatin1Char('m'));
            failed = !db.Store(entry);
        }
        ASSERT_TRUE(failed);
        EXPECT_EQ(db.error().toStdString(), "o disco está cheio");
    }
    {
        SCOPED_TRACE("its folder cannot be made");
        // A plain file named "arquivo" stands where the folder must go. The error names that
        // folder, not the database file.
        test::WriteBytes(Path(QStringLiteral("arquivo")), "x");
        Database db;
        const QString path = Path(QStringLiteral("arquivo/historico.sqlite"));
        EXPECT_FALSE(db.Open(path, true));
        EXPECT_EQ(db.error().toStdString(),
                  QStringLiteral("não foi possível criar a pasta %1")
                      .arg(QDir::toNativeSeparators(Path(QStringLiteral("arquivo"))))
                      .toStdString());
    }
    {
        SCOPED_TRACE("a folder in its place");
        // A directory with the database's own name cannot be opened as a file.
        QDir(dir.path()).mkdir(QStringLiteral("pasta.sqlite"));
        Database db;
        EXPECT_FALSE(db.Open(Path(QStringLiteral("pasta.sqlite")), true));
        EXPECT_EQ(db.error().toStdString(), "o caminho não é um arquivo");
    }
}

TEST_F(HistoryDatabaseTest, OnlyEntriesOfEndedProgramsOnThisComputerBecomeInterrupted) {
    Database db;
    ASSERT_TRUE(db.Open(Path(), true));
    const qint64 gone = test::EndedProcessId();
    struct Row {
        const char* message;
        QString computer;
        qint64 pid;
        QString outcome;
        const char* expected;
    };
    const QString here = QStringLiteral("bancada-1");
    // Only the first row is running, here, and owned by a process that has ended. The others each
    // break one condition: live pid, other computer, or already finished.
    const Row rows[] = {
        {"ended program", here, gone, QString(), "interrupted"},
        {"this program", here, QCoreApplication::applicationPid(), QString(), ""},
        {"another computer", QStringLiteral("bancada-2"), gone, QString(), ""},
        {"already ended", here, gone, QStringLiteral("success"), "success"},
    };
    for (const Row& row : rows) {
        Entry entry = MakeEntry(1'700'000'000'000, QStringLiteral("write"), 1);
        entry.computer = row.computer;
        entry.pid = row.pid;
        entry.outcome = row.outcome;
        entry.message = QString::fromUtf8(row.message);
        ASSERT_TRUE(db.Store(entry));
    }
    // `ProcessAlive` is passed as the liveness check. The return value is the number of entries
    // marked.
    EXPECT_EQ(db.MarkInterrupted(here, ProcessAlive), 1);
    const auto entries = db.List({});
    for (const Entry& entry : entries.value()) {
        const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const Row& r) {
            return entry.message == QString::fromUtf8(r.message);
        });
        ASSERT_NE(row, std::end(rows));
        EXPECT_EQ(entry.outcome.toStdString(), row->expected) << row->message;
    }
    Filter interrupted;
    interrupted.outcomes = QStringList{QString::fromLatin1(kInterrupted)};
    EXPECT_EQ(db.Count(interrupted).value(), 1);
    // A second start finds nothing more to mark.
    EXPECT_EQ(db.MarkInterrupted(here, ProcessAlive), 0);
}

// Every change to an entry (begun, ended, interrupted at a later start) lists it as waiting
// for the team's server in its newest revision; what the server has taken leaves the list
// only in the revision it took.
TEST_F(HistoryDatabaseTest, EveryChangeListsTheEntryAsWaitingInItsNewestRevision) {
    Database db;
    ASSERT_TRUE(db.Open(Path(), true));
    Entry running = MakeEntry(1'700'000'000'000, QStringLiteral("write"), 1);
    running.outcome.clear();
    running.pid = test::EndedProcessId();
    ASSERT_TRUE(db.Store(running));
    // Two stores of one uid give revision 2, yet only one waiting entry: `WaitingCount` counts
    // entries, not stores.
    ASSERT_TRUE(db.Store(running));
    Entry other = MakeEntry(1'700'000'000'500, QStringLiteral("read"), 2);
    ASSERT_TRUE(db.Store(other));
    EXPECT_EQ(db.WaitingCount(), 2);
    std::vector<Entry> waiting = db.Waiting(10).value();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].uid, running.uid);
    EXPECT_EQ(waiting[0].revision, 2);

    // Sent in revision 2; meanwhile a later start finds its program gone.
    EXPECT_EQ(db.MarkInterrupted(running.computer, ProcessAlive), 1);
    // `ForgetSent` drops an entry only in the revision that was sent. The revision-3 change stays
    // waiting.
    ASSERT_TRUE(db.ForgetSent(waiting));
    waiting = db.Waiting(10).value();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].uid, running.uid);
    EXPECT_EQ(waiting[0].revision, 3);
    EXPECT_EQ(waiting[0].outcome, QLatin1String(kInterrupted));
    ASSERT_TRUE(db.ForgetSent(waiting));
    EXPECT_EQ(db.WaitingCount(), 0);
}

// A history written before entries were sent anywhere: opened by this program, its schema is
// brought up to date and every entry it held waits for the server, none lost.
TEST_F(HistoryDatabaseTest, AHistoryOfTheFirstSchemaIsBroughtUpToDateWithEveryEntryWaiting) {
    // A first-version schema built by hand: no revision column, and each statement on its own
    // connection. `Open` must migrate it and queue every existing row.
    for (const char* statement :
         {"CREATE TABLE schema_info (version INTEGER NOT NULL)",
          "INSERT INTO schema_info (version) VALUES (1)",
          "CREATE TABLE entries (uid TEXT NOT NULL PRIMARY KEY, kind TEXT NOT NULL,"
          " started_ms BIGINT NOT NULL, ended_ms BIGINT, serial BIGINT, model INTEGER,"
          " firmware INTEGER, new_firmware INTEGER, port TEXT NOT NULL, place TEXT NOT NULL,"
          " computer TEXT NOT NULL, user_name TEXT NOT NULL, pid BIGINT NOT NULL,"
          " outcome TEXT NOT NULL, message TEXT NOT NULL, details TEXT NOT NULL)",
          "INSERT INTO entries VALUES ('a', 'read', 1700000000000, 1700000001000, 31, 3, 18,"
          " NULL, 'COM3', 'cli', 'bancada-1', 'ana', 42, 'success', 'lido', '{}')",
          "INSERT INTO entries VALUES ('b', 'write', 1700000002000, NULL, NULL, NULL, NULL,"
          " NULL, 'COM3', 'window', 'bancada-1', 'ana', 42, '', '', '{}')"}) {
        RawExec(Path(), QString::fromLatin1(statement));
    }
    Database db;
    ASSERT_TRUE(db.Open(Path(), true)) << db.error().toStdString();
    EXPECT_EQ(db.WaitingCount(), 2);
    const std::vector<Entry> waiting = db.Waiting(10).value();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].uid, QLatin1String("a"));
    // Entries carried over start at revision 1. The NULL `new_firmware` reads back as -1.
    EXPECT_EQ(waiting[0].revision, 1);
    EXPECT_EQ(waiting[0].firmware, 18);
    EXPECT_EQ(waiting[1].newFirmware, -1);
    Entry ended = waiting[1];
    ended.outcome = QStringLiteral("success");
    ASSERT_TRUE(db.Store(ended));
    // The first store after the migration raises the revision from 1 to 2, in the same way as any
    // other change.
    EXPECT_EQ(db.Find(QStringLiteral("b"))->revision, 2);
}

}  // namespace
}  // namespace travo::history
