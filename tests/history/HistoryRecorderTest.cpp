// The recorder writes from a thread of its own: whatever the database does, Store returns at
// once, nothing queued is lost, a failure is said once, and what failed is written once the
// database takes it again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "HistoryFixtures.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "support_qt/EventWait.h"

namespace travo::history {
namespace {

using test::MakeEntry;

// Counts the entries in the file through the fixtures' helper, so each test checks what reached
// the disk and not what the recorder reports.
int Count(const QString& path) {
    return test::CountEntries(path);
}

// Each test gets a new temporary folder; Path() names a history file in it that does not exist
// until a Database or Recorder creates it.
class HistoryRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("historico.sqlite")); }
    QTemporaryDir dir;
};

// Each of the 300 entries is stored twice: first with an empty outcome, then with success. A count
// of 300 rather than 600, and no entries left with an empty outcome, show that the second store of
// each entry replaced the first.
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
        // The block ends the recorder's life before the file is opened for reading below.
        ASSERT_TRUE(recorder.Flush(20000));
        EXPECT_EQ(problems.count(), 0);
    }
    Database db;
    ASSERT_TRUE(db.Open(Path(), false));
    EXPECT_EQ(db.Count({}).value(), 300);
    Filter running;
    // An outcome list holding one empty string selects the entries still running, so zero here
    // means every begun state was overwritten.
    running.outcomes = QStringList{QString()};
    EXPECT_EQ(db.Count(running).value(), 0);
}

// Another program holds the file for longer than the recorder is patient: the jobs' stores
// return at once, the failure is said once, and the entries are written once the file is free.
TEST_F(HistoryRecorderTest, ALockedFileLosesNothingAndIsSaidOnce) {
    {
        Database create;
        ASSERT_TRUE(create.Open(Path(), true));
    }
    // The lock is held by a separate connection. Each attempt waits 300 ms for it, under a
    // patience of 1000 ms, so the recorder keeps trying for the whole second before it reports the
    // failure.
    test::ExclusiveLock lock(Path());
    ASSERT_TRUE(lock.held());
    Database::Options options;
    options.busyTimeoutMs = 300;
    Recorder recorder(Path(), options);
    recorder.SetPatience(1000);
    QSignalSpy problems(&recorder, &Recorder::problem);
    for (int k = 0; k < 3; ++k) {
        recorder.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k));
    }
    // Flush succeeds even though all three entries are still unsent, so it returns once the
    // recorder has given up for now, and not only when its queue is empty.
    ASSERT_TRUE(recorder.Flush(20000));
    ASSERT_EQ(problems.count(), 1);
    // The patience of 1000 ms appears as "1,0 s", with a comma as the decimal mark.
    EXPECT_EQ(problems.front().front().toString().toStdString(),
              QStringLiteral("O histórico não pôde ser gravado (%1): o arquivo está em uso por "
                             "outro programa há mais de 1,0 s.")
                  .arg(QDir::toNativeSeparators(Path()))
                  .toStdString());
    EXPECT_EQ(recorder.unsentCount(), 3);

    // After the lock is released, one new store is enough to carry the three held entries. A count
    // of 4 with still one problem shows they were written without the failure being reported
    // again.
    lock.Release();
    recorder.Store(MakeEntry(1'700'000'000'100, QStringLiteral("read"), 9));
    ASSERT_TRUE(recorder.Flush(20000));
    EXPECT_EQ(recorder.unsentCount(), 0);
    EXPECT_EQ(problems.count(), 1);
    EXPECT_EQ(Count(Path()), 4);
}

// Programs writing at once hold the file in turns, each longer than a write waits: the entries
// wait their turn, and nothing is said.
TEST_F(HistoryRecorderTest, AFileHeldForLessThanThePatienceIsNoProblem) {
    {
        Database create;
        ASSERT_TRUE(create.Open(Path(), true));
    }
    // A 100 ms wait per attempt, and SetPatience is not called here.
    test::ExclusiveLock lock(Path());
    ASSERT_TRUE(lock.held());
    Database::Options options;
    options.busyTimeoutMs = 100;
    Recorder recorder(Path(), options);
    QSignalSpy problems(&recorder, &Recorder::problem);
    for (int k = 0; k < 3; ++k) {
        recorder.Store(MakeEntry(1'700'000'000'000 + k, QStringLiteral("write"), k));
    }
    // Held until the recorder has found it held.
    ASSERT_TRUE(travo::test::WaitFor([&] { return recorder.unsentCount() == 3; }, 20000));
    // By this point every entry has met the lock at least once. No problem is reported, because
    // the file came free before the patience ran out.
    lock.Release();
    ASSERT_TRUE(recorder.Flush(20000));
    EXPECT_EQ(problems.count(), 0);
    EXPECT_EQ(recorder.unsentCount(), 0);
    EXPECT_EQ(Count(Path()), 3);
}

// A file still held when the program ends is said then, however short the wait was.
TEST_F(HistoryRecorderTest, AFileStillHeldAtTheEndIsSaid) {
    {
        Database create;
        ASSERT_TRUE(create.Open(Path(), true));
    }
    test::ExclusiveLock lock(Path());
    ASSERT_TRUE(lock.held());
    Database::Options options;
    options.busyTimeoutMs = 100;
    // The problem is emitted while the recorder is destroyed at the closing brace, so it is
    // collected into a list that outlives the recorder; a QSignalSpy would die with it.
    QStringList problems;
    {
        Recorder recorder(Path(), options);
        QObject::connect(&recorder, &Recorder::problem,
                         [&problems](const QString& message) { problems << message; });
        recorder.Store(MakeEntry(1'700'000'000'000, QStringLiteral("write"), 1));
    }
    ASSERT_EQ(problems.size(), 1);
    // Only the start of the message is compared, because the time waited before the end varies
    // from run to run.
    EXPECT_TRUE(problems.front().startsWith(
        QStringLiteral("O histórico não pôde ser gravado (%1): o arquivo está em uso por outro "
                       "programa há mais de ")
            .arg(QDir::toNativeSeparators(Path()))))
        << problems.front().toStdString();
}

// The file deleted under a running program (by hand, or by a clean-up): said once, and what
// comes next (an update's end, whole) is in a new file where the old one was.
TEST_F(HistoryRecorderTest, AFileDeletedWhileOpenIsSaidAndTheNextEntriesGoToANewOne) {
    Recorder recorder(Path());
    QSignalSpy notices(&recorder, &Recorder::notice);
    QSignalSpy problems(&recorder, &Recorder::problem);
    Entry update = MakeEntry(1'700'000'000'000, QStringLiteral("update"), 7);
    update.outcome.clear();  // begun
    // An empty outcome and an end of zero together mark the update as begun and not yet ended.
    update.endedMs = 0;
    recorder.Store(update);
    ASSERT_TRUE(recorder.Flush(20000));
    ASSERT_EQ(Count(Path()), 1);
    // The file is removed while the recorder still uses it. The stores below must notice this and
    // create a new file.
    ASSERT_TRUE(QFile::remove(Path()));

    update.outcome = QStringLiteral("success");
    update.endedMs = update.startedMs + 60'000;
    // The same entry is stored again, now ended. The new file must hold it whole, with its end
    // time, even though its begun state was only in the deleted file.
    recorder.Store(update);
    recorder.Store(MakeEntry(1'700'000'100'000, QStringLiteral("read"), 7));
    ASSERT_TRUE(recorder.Flush(20000));
    EXPECT_EQ(problems.count(), 0);
    // A deleted file is reported as a notice, not as a problem.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.front().front().toString().toStdString(),
              QStringLiteral("O arquivo do histórico (%1) foi apagado enquanto este programa o "
                             "usava; as entradas seguem num arquivo novo.")
                  .arg(QDir::toNativeSeparators(Path()))
                  .toStdString());
    Database db;
    ASSERT_TRUE(db.Open(Path(), false));
    const std::optional<Entry> found = db.Find(update.uid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->outcome, "success");
    EXPECT_EQ(found->endedMs, update.endedMs);
    // Two entries: the ended update and the read. Nothing from the deleted file comes back.
    EXPECT_EQ(db.Count({}).value_or(-1), 2);
}

TEST_F(HistoryRecorderTest, AFullDiskIsSaidOnceAndTheJobsGoOn) {
    Database::Options options;
    // Limiting the database to 12 pages means 100 entries with 400-character messages cannot all
    // fit. The failure is reported once, and whatever did not fit stays queued as unsent.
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
    // 4096 identical bytes stand where the history should be. The recorder must move them aside,
    // byte for byte, under a historico-danificado-*.sqlite name, report the new name in a notice,
    // and write the entry to a new file at the original path.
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
    // A plain file named "arquivo" stops its namesake folder from being created. Two stores still
    // yield one problem, which names the folder that could not be made.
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
