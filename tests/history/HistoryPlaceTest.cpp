// The history moved from the folder of versions before to its place: once, whole (what the
// journal held as well), never over a history already there, never while another program has it
// open, and said once by the first recorder of the new place.
#include "history/HistoryPlace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

namespace travo::history {
namespace {

using test::MakeEntry;

int Count(const QString& path) {
    return test::CountEntries(path);
}

// A history of `entries` entries at `path`, closed.
void MakeHistory(const QString& path, int entries) {
    Database db;
    ASSERT_TRUE(db.Open(path, false)) << db.error().toStdString();
    for (int k = 0; k < entries; ++k) {
        ASSERT_TRUE(db.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k)));
    }
}

TEST(HistoryPlace, MovedOnceWholeAndSaidOnce) {
    enum class Old { Closed, EndedWithJournal, OpenElsewhere };
    struct Case {
        const char* name;
        Old old;
        int alreadyThere;  // entries of a history at the new place; -1: none
        bool moved;
    };
    const Case cases[] = {
        {"closed", Old::Closed, -1, true},
        // A program that ended without closing it: its entries are in the -wal alone.
        {"ended with its journal", Old::EndedWithJournal, -1, true},
        {"open in another program", Old::OpenElsewhere, -1, false},
        {"a history at the new place already", Old::Closed, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString former = dir.filePath(QStringLiteral("Roaming/historico.sqlite"));
        const QString current = dir.filePath(QStringLiteral("Local/historico.sqlite"));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Roaming"))));
        std::unique_ptr<Database> elsewhere;
        if (c.old == Old::EndedWithJournal) {
            // The files as a program killed while it had them open leaves them.
            const QString live = dir.filePath(QStringLiteral("vivo.sqlite"));
            Database db;
            ASSERT_TRUE(db.Open(live, false));
            for (int k = 0; k < 5; ++k) {
                ASSERT_TRUE(db.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("read"), k)));
            }
            ASSERT_GT(QFileInfo(live + QStringLiteral("-wal")).size(), 0);
            for (const QString extra :
                 {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                ASSERT_TRUE(QFile::copy(live + extra, former + extra));
            }
        } else {
            MakeHistory(former, 5);
        }
        if (c.old == Old::OpenElsewhere) {
            elsewhere = std::make_unique<Database>();
            ASSERT_TRUE(elsewhere->Open(former, false));
        }
        if (c.alreadyThere >= 0) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Local"))));
            MakeHistory(current, c.alreadyThere);
        }

        EXPECT_EQ(MoveFormerHistory(former, current), c.moved);
        // Never a journal beside a file not its own.
        EXPECT_FALSE(QFileInfo::exists(current + QStringLiteral("-wal")) &&
                     !QFileInfo::exists(current));
        if (c.moved) {
            EXPECT_FALSE(QFileInfo::exists(former));
            EXPECT_FALSE(QFileInfo::exists(former + QStringLiteral("-wal")));
            EXPECT_EQ(Count(current), 5);
            // The first recorder of the new place says it, once; the next one says nothing.
            for (int start = 0; start < 2; ++start) {
                Recorder recorder(current);
                QSignalSpy notices(&recorder, &Recorder::notice);
                recorder.Store(MakeEntry(1'800'000'000'000 + start, QStringLiteral("identify"), 1));
                ASSERT_TRUE(recorder.Flush(20000));
                QCoreApplication::processEvents();
                if (start == 0) {
                    ASSERT_EQ(notices.count(), 1);
                    const QString text = notices.at(0).at(0).toString();
                    EXPECT_TRUE(
                        text.startsWith(QStringLiteral("O histórico foi movido de ") +
                                        QDir::toNativeSeparators(QFileInfo(former).absolutePath())))
                        << text.toStdString();
                } else {
                    EXPECT_EQ(notices.count(), 0);
                }
            }
            EXPECT_EQ(Count(current), 7);
        } else {
            EXPECT_TRUE(QFileInfo::exists(former));
            EXPECT_EQ(Count(current), c.alreadyThere >= 0 ? c.alreadyThere : 0);
            elsewhere.reset();
            EXPECT_EQ(Count(former), 5);
        }
    }
}

// An old file left by the move's refusal (another program had it) moves at a later start.
TEST(HistoryPlace, MovedAtALaterStartOnceNothingHoldsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Roaming"))));
    const QString former = dir.filePath(QStringLiteral("Roaming/historico.sqlite"));
    const QString current = dir.filePath(QStringLiteral("Local/historico.sqlite"));
    MakeHistory(former, 3);
    {
        Database elsewhere;
        ASSERT_TRUE(elsewhere.Open(former, false));
        EXPECT_FALSE(MoveFormerHistory(former, current));
        // Meanwhile this program uses it where it is: no second history begun beside it.
        EXPECT_EQ(SettledHistoryPath(former, current), former);
        EXPECT_FALSE(QFileInfo::exists(current));
    }
    EXPECT_EQ(SettledHistoryPath(former, current), current);
    EXPECT_EQ(Count(current), 3);
    EXPECT_FALSE(MoveFormerHistory(former, current));
    EXPECT_EQ(SettledHistoryPath(former, current), current);
    // The same folder (Linux: the local and the roaming data folder are one): nothing to do.
    EXPECT_FALSE(MoveFormerHistory(current, current));
    EXPECT_EQ(Count(current), 3);
}

}  // namespace
}  // namespace travo::history
