// The recorder writes from a thread of its own: whatever the database does, Store returns at
// once, nothing queued is lost, a failure is said once, and what failed is written once the
// database takes it again.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"

namespace travo::history {
namespace {

using test::MakeEntry;

int Count(const QString& path) {
    Database db;
    EXPECT_TRUE(db.Open(path, false)) << db.error().toStdString();
    return db.Count({}).value_or(-1);
}

class HistoryRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("historico.sqlite")); }
    QTemporaryDir dir;
};

TEST_F(HistoryRecorderTest, EveryEntryArrivesAndTheLastStateOfEachWins) {
    {
        Recorder recorder(Path());
        QSignalSpy problems(&recorder, &Recorder::problem);
        std::vector<Entry> entries;
        for (int k = 0; k < 300; ++k) {
            Entry entry = MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k);
            entry.outcome.clear();  // begun
            recorder.Store(entry);
            entries.push_back(entry);
        }
        for (Entry& entry : entries) {
            entry.outcome = QStringLiteral("success");  // ended
            recorder.Store(entry);
        }
        ASSERT_TRUE(recorder.Flush(20000));
        EXPECT_EQ(problems.count(), 0);
    }
    Database db;
    ASSERT_TRUE(db.Open(Path(), false));
    EXPECT_EQ(db.Count({}).value(), 300);
    Filter running;
    running.outcomes = QStringList{QString()};
    EXPECT_EQ(db.Count(running).value(), 0);
}

// Another program holds the file for longer than the recorder waits: the jobs' stores return
// at once, the failure is said once, and the entries are written once the file is free.
TEST_F(HistoryRecorderTest, ALockedFileLosesNothingAndIsSaidOnce) {
    {
        Database create;
        ASSERT_TRUE(create.Open(Path(), true));
    }
    test::ExclusiveLock lock(Path());
    ASSERT_TRUE(lock.held());
    Database::Options options;
    options.busyTimeoutMs = 300;
    Recorder recorder(Path(), options);
    QSignalSpy problems(&recorder, &Recorder::problem);
    for (int k = 0; k < 3; ++k) {
        recorder.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k));
    }
    ASSERT_TRUE(recorder.Flush(20000));
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems.front().front().toString().toStdString(),
              QStringLiteral("O histórico não pôde ser gravado (%1): o arquivo está em uso por "
                             "outro programa há mais de 0,3 s.")
                  .arg(QDir::toNativeSeparators(Path()))
                  .toStdString());
    EXPECT_EQ(recorder.unsentCount(), 3);

    lock.Release();
    recorder.Store(MakeEntry(1'700'000'000'100, QStringLiteral("read"), 9));
    ASSERT_TRUE(recorder.Flush(20000));
    EXPECT_EQ(recorder.unsentCount(), 0);
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(Count(Path()), 4);
}

TEST_F(HistoryRecorderTest, AFullDiskIsSaidOnceAndTheJobsGoOn) {
    Database::Options options;
    options.maxPageCount = 12;
    Recorder recorder(Path(), options);
    QSignalSpy problems(&recorder, &Recorder::problem);
    for (int k = 0; k < 100; ++k) {
        Entry entry = MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k);
        entry.message = QString(400, QLatin1Char('x'));
        recorder.Store(entry);
    }
    ASSERT_TRUE(recorder.Flush(20000));
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems.front().front().toString().toStdString(),
              QStringLiteral("O histórico não pôde ser gravado (%1): o disco está cheio.")
                  .arg(QDir::toNativeSeparators(Path()))
                  .toStdString());
    EXPECT_GT(recorder.unsentCount(), 0);
}

TEST_F(HistoryRecorderTest, ADamagedFileFoundAtTheStartIsMovedAsideAndSaid) {
    test::WriteBytes(Path(), QByteArray(4096, '\x7f'));
    Recorder recorder(Path());
    QSignalSpy notices(&recorder, &Recorder::notice);
    QSignalSpy problems(&recorder, &Recorder::problem);
    recorder.Store(MakeEntry(1'700'000'000'000, QStringLiteral("check"), 5));
    ASSERT_TRUE(recorder.Flush(20000));
    EXPECT_EQ(problems.count(), 0);
    ASSERT_EQ(notices.count(), 1);
    const QStringList aside =
        QDir(dir.path()).entryList({QStringLiteral("historico-danificado-*.sqlite")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(notices.front().front().toString().contains(
        QDir::toNativeSeparators(dir.filePath(aside.front()))));
    EXPECT_EQ(test::FileBytes(dir.filePath(aside.front())), QByteArray(4096, '\x7f'));
    EXPECT_EQ(Count(Path()), 1);
}

TEST_F(HistoryRecorderTest, AHistoryThatCannotBeOpenedIsSaidWithWhy) {
    test::WriteBytes(dir.filePath(QStringLiteral("arquivo")), "x");
    const QString path = dir.filePath(QStringLiteral("arquivo/historico.sqlite"));
    Recorder recorder(path);
    QSignalSpy problems(&recorder, &Recorder::problem);
    recorder.Store(MakeEntry(1'700'000'000'000, QStringLiteral("read"), 1));
    recorder.Store(MakeEntry(1'700'000'000'001, QStringLiteral("read"), 2));
    ASSERT_TRUE(recorder.Flush(20000));
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems.front().front().toString().toStdString(),
              QStringLiteral("O histórico não pôde ser gravado (%1): não foi possível criar a "
                             "pasta %2.")
                  .arg(QDir::toNativeSeparators(path),
                       QDir::toNativeSeparators(dir.filePath(QStringLiteral("arquivo"))))
                  .toStdString());
}

}  // namespace
}  // namespace travo::history
