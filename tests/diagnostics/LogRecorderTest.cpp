/*
 * Exercises LogRecorder against real files in a temporary folder. From what the path already
 * holds, Start either creates a log, continues one after cutting off a torn last entry, or refuses
 * and leaves the file untouched. Append then writes one whole entry per call. Every result of
 * Append shown other than Written also ends the recording, so later calls return NotRecording.
 * Entries decodes a file back into times and payloads, so each test can compare what is on disk
 * with what was sent.
 */
#include "diagnostics/LogRecorder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "LogTestBytes.h"
#include "StatusRecordFixture.h"
#include "support/TempDir.h"

namespace travo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::LogOf;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// One decoded entry; the defaulted equality lets whole lists of entries be compared with
// EXPECT_EQ.
struct Played {
    std::uint64_t ms;
    Bytes payload;
    bool operator==(const Played&) const = default;
};

// Walks the entries from just after the header; anything but End that stops the walk is a test
// failure, so a torn or corrupt tail cannot pass unnoticed.
std::vector<Played> Entries(const Bytes& log) {
    std::vector<Played> entries;
    std::size_t offset = kLogHeaderSize;
    for (;;) {
        const LogEntryRead read = ReadLogEntry(log.data(), log.size(), offset);
        if (read.check != LogEntryCheck::Ok) {
            EXPECT_EQ(read.check, LogEntryCheck::End) << "at " << offset;
            return entries;
        }
        entries.push_back({read.entry.receivedMs,
                           Bytes(read.entry.payload, read.entry.payload + read.entry.length)});
        // read.entry.size covers the whole framed entry, payload plus 13 bytes, so the offset
        // lands on the first byte of the next entry.
        offset += read.entry.size;
    }
}

class LogRecorderTest : public ::testing::Test {
protected:
    // A test stops at once if the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    RecordingWrite Append(LogRecorder& recorder, std::uint64_t ms, const Bytes& payload) {
        return recorder.Append(ms, payload.data(), payload.size());
    }

    TempDir dir;
    // `record` is declared before `status`, and members are initialized in declaration order, so
    // `status` copies a filled record.
    const test::StatusBytes record = test::SampleStatusRecord();
    const Bytes status = Bytes(record.begin(), record.end());
};

TEST_F(LogRecorderTest, ANewFileGetsTheHeaderAndEachEntryAtOnce) {
    const std::string path = dir.File("a.bin");
    LogRecorder recorder;
    ASSERT_EQ(recorder.Start(path), RecordingStart::Created);
    EXPECT_TRUE(recorder.recording());
    // Start writes the header at once, before any Append.
    EXPECT_EQ(ReadBytes(path), LogOf({}));

    // Each entry is on disk as soon as Append returns, before the recording stops.
    const std::vector<Played> sent = {{1000, status}, {1500, Bytes(159, 7)}, {2000, {}}};
    std::vector<Played> expected;
    for (const Played& p : sent) {
        ASSERT_EQ(Append(recorder, p.ms, p.payload), RecordingWrite::Written);
        expected.push_back(p);
        EXPECT_EQ(Entries(ReadBytes(path)), expected);
    }
    // size() counts every byte the recorder has put in the file, header included.
    EXPECT_EQ(recorder.size(), ReadBytes(path).size());
    recorder.Stop();
    EXPECT_FALSE(recorder.recording());
    // After Stop, Append is refused and the file keeps exactly the entries written before.
    EXPECT_EQ(Append(recorder, 3000, status), RecordingWrite::NotRecording);
    EXPECT_EQ(Entries(ReadBytes(path)), expected);
}

TEST_F(LogRecorderTest, ALogOfOursIsContinued) {
    const std::string path = dir.File("a.bin");
    const Bytes before = LogOf({status, Bytes(3, 1)});
    WriteBytes(path, before);
    LogRecorder recorder;
    // An existing log is Continued: its old bytes stay byte for byte and the new entry follows
    // them.
    ASSERT_EQ(recorder.Start(path), RecordingStart::Continued);
    ASSERT_EQ(Append(recorder, 42, status), RecordingWrite::Written);
    recorder.Stop();
    const Bytes after = ReadBytes(path);
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(Bytes(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before.size())),
              before);
    EXPECT_EQ(Entries(after).size(), 3u);
    EXPECT_EQ(Entries(after).back(), (Played{42, status}));
}

TEST_F(LogRecorderTest, AnEntryTornByACrashIsCutBeforeContinuing) {
    const std::string path = dir.File("a.bin");
    const Bytes whole = LogOf({status, status});
    Bytes torn = LogOf({status, status, status});
    // Cutting 40 bytes leaves part of the third entry; Start truncates the file back to the two
    // whole entries before anything is appended.
    torn.resize(torn.size() - 40);
    WriteBytes(path, torn);
    LogRecorder recorder;
    ASSERT_EQ(recorder.Start(path), RecordingStart::Continued);
    EXPECT_EQ(ReadBytes(path), whole);
    ASSERT_EQ(Append(recorder, 5, Bytes(2, 9)), RecordingWrite::Written);
    EXPECT_EQ(Entries(ReadBytes(path)).size(), 3u);
}

TEST_F(LogRecorderTest, AnEmptyFileOrAHeaderCutShortIsUsed) {
    const Bytes header = LogOf({});
    // An empty file and the first 7 header bytes are both treated as new: Start writes a full
    // header, and the result equals a fresh log holding one entry.
    for (const Bytes& bytes : {Bytes{}, Bytes(header.begin(), header.begin() + 7)}) {
        const std::string path = dir.File("e.bin");
        WriteBytes(path, bytes);
        LogRecorder recorder;
        ASSERT_EQ(recorder.Start(path), RecordingStart::Created) << bytes.size();
        ASSERT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
        EXPECT_EQ(ReadBytes(path), LogOf({status}, 1));
    }
}

TEST_F(LogRecorderTest, AnyOtherExistingFileIsLeftUntouched) {
    Bytes damaged = LogOf({status, status});
    // Offset 12 + 20 lies inside the first entry's payload, so the scan finds damage rather than a
    // torn end.
    damaged[12 + 20] ^= 1;
    Bytes newer = LogOf({status});
    newer[9] = 2;
    struct Case {
        const char* name;
        Bytes bytes;
        RecordingStart result;
    };
    // Each refusal leaves recording off and the bytes unchanged, and gives a message that names
    // the path.
    const Case cases[] = {
        {"notes.txt", Bytes{'n', 'o', 't', 'a', 's', '\n'}, RecordingStart::NotALog},
        {"photo.bin", Bytes(5000, 0xFF), RecordingStart::NotALog},
        {"zeros.bin", Bytes(100, 0), RecordingStart::NotALog},
        {"damaged.bin", damaged, RecordingStart::Damaged},
        {"newer.bin", newer, RecordingStart::NewerVersion},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        WriteBytes(path, c.bytes);
        LogRecorder recorder;
        EXPECT_EQ(recorder.Start(path), c.result) << c.name;
        EXPECT_FALSE(recorder.recording()) << c.name;
        EXPECT_EQ(Append(recorder, 1, status), RecordingWrite::NotRecording) << c.name;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
        EXPECT_FALSE(RecordingStartMessage(c.result, path).empty());
        EXPECT_NE(RecordingStartMessage(c.result, path).find(path), std::string::npos);
    }

    // A folder named like a log is NotALog, and nothing is created inside it.
    const std::string folder = dir.File("folder.bin");
    fs::create_directory(folder);
    LogRecorder recorder;
    EXPECT_EQ(recorder.Start(folder), RecordingStart::NotALog);
    EXPECT_TRUE(fs::is_empty(folder));

    // Too big to be played back: not read, not touched.
    const std::string big = dir.File("big.bin");
    WriteBytes(big, LogOf({}));
    // One byte over kMaxLogFileSize is enough for TooLarge.
    fs::resize_file(big, std::uint64_t{kMaxLogFileSize} + 1);
    EXPECT_EQ(recorder.Start(big), RecordingStart::TooLarge);
    EXPECT_EQ(fs::file_size(big), std::uint64_t{kMaxLogFileSize} + 1);
}

TEST_F(LogRecorderTest, AFolderThatDoesNotExistCannotBeCreated) {
    LogRecorder recorder;
    const std::string path = dir.File("missing/a.bin");
    // Start does not create missing folders; CannotOpen leaves recording off, and its message
    // quotes the path.
    EXPECT_EQ(recorder.Start(path), RecordingStart::CannotOpen);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(RecordingStartMessage(RecordingStart::CannotOpen, path),
              "Erro ao tentar criar o arquivo \"" + path + "\".");
}

TEST_F(LogRecorderTest, ARemovedOrChangedFileStopsTheRecording) {
    // A removed file and one overwritten with other bytes both give FileGone on the next Append,
    // which neither recreates the file nor writes into the new content.
    for (const bool removed : {true, false}) {
        const std::string path = dir.File(removed ? "gone.bin" : "changed.bin");
        LogRecorder recorder;
        ASSERT_EQ(recorder.Start(path), RecordingStart::Created);
        ASSERT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
        if (removed) {
            fs::remove(path);
        } else {
            WriteBytes(path, Bytes{'x'});
        }
        EXPECT_EQ(Append(recorder, 2, status), RecordingWrite::FileGone);
        EXPECT_FALSE(recorder.recording());
        EXPECT_EQ(fs::exists(path), !removed);  // nothing recreated
        if (!removed) {
            EXPECT_EQ(ReadBytes(path), Bytes{'x'});
        }
    }
    EXPECT_FALSE(RecordingWriteMessage(RecordingWrite::FileGone).empty());
}

// A copy of the same size swapped in under the same name is another file: not one entry goes
// into the copy.
TEST_F(LogRecorderTest, ASameSizeCopySwappedInStopsTheRecording) {
    const std::string path = dir.File("swapped.bin");
    LogRecorder recorder;
    ASSERT_EQ(recorder.Start(path), RecordingStart::Created);
    ASSERT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
    const Bytes before = ReadBytes(path);
    const std::string copy = dir.File("copy.bin");
    WriteBytes(copy, before);
    // rename puts a different file under the same path with the same size and content, so FileGone
    // here shows that the recorder tells files apart by more than name, size and content.
    fs::rename(copy, path);
    EXPECT_EQ(Append(recorder, 2, status), RecordingWrite::FileGone);
    EXPECT_EQ(ReadBytes(path), before);
}

TEST_F(LogRecorderTest, AFifoIsNeverOpened) {
    const std::string path = dir.File("pipe.bin");
    // mkfifo makes a named pipe, and Start must refuse it as NotALog; opening a FIFO for writing
    // can block until a reader appears.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    LogRecorder recorder;
    EXPECT_EQ(recorder.Start(path), RecordingStart::NotALog);
    EXPECT_FALSE(recorder.recording());
}

TEST_F(LogRecorderTest, TheFileStopsAtTheSizeLimit) {
    // The default limit is 100 × 1024 × 1024 bytes; the constructor argument lets this test use a
    // small one.
    EXPECT_EQ(kMaxLogFileSize, 104857600u);
    EXPECT_EQ(LogRecorder().maxSize(), kMaxLogFileSize);

    // Room for the header and exactly two 160-byte entries.
    const std::uint64_t limit = kLogHeaderSize + 2 * (160 + kLogEntryOverhead);
    const std::string path = dir.File("full.bin");
    LogRecorder recorder(limit);
    ASSERT_EQ(recorder.Start(path), RecordingStart::Created);
    EXPECT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
    EXPECT_EQ(Append(recorder, 2, status), RecordingWrite::Written);
    EXPECT_EQ(Append(recorder, 3, Bytes{}), RecordingWrite::FileFull);
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(fs::file_size(path), limit);
    // A full log cannot be continued.
    EXPECT_EQ(recorder.Start(path), RecordingStart::TooLarge);
    // The refusal neither truncates nor extends the file.
    EXPECT_EQ(fs::file_size(path), limit);
}

TEST_F(LogRecorderTest, AFailedWriteLeavesNoPartialEntry) {
    const std::string path = dir.File("nospace.bin");
    LogRecorder recorder;
    ASSERT_EQ(recorder.Start(path), RecordingStart::Created);
    ASSERT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
    const std::uint64_t before = fs::file_size(path);

    // The system lets the file grow by 40 bytes only, as a nearly full disk would.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past RLIMIT_FSIZE the system raises SIGXFSZ, which would end the test process; ignoring it
    // makes the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // 40 bytes is less than the 173-byte entry, so part of the entry can reach the disk before the
    // write fails.
    tight.rlim_cur = before + 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    const RecordingWrite result = Append(recorder, 2, status);
    // The limit and the handler are restored right after the one Append, so the later reads and
    // checks run without them.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, RecordingWrite::WriteFailed);
    EXPECT_FALSE(recorder.recording());
    // The file is back at its size from before the failed Append, so the partial entry was
    // removed.
    EXPECT_EQ(fs::file_size(path), before);
    EXPECT_EQ(Entries(ReadBytes(path)), (std::vector<Played>{{1, status}}));
    EXPECT_EQ(RecordingWriteMessage(RecordingWrite::WriteFailed),
              "Erro ao tentar gravar o arquivo de log.\nA gravação foi encerrada.");
}

TEST_F(LogRecorderTest, StartingAgainStopsTheFirstRecording) {
    LogRecorder recorder;
    ASSERT_EQ(recorder.Start(dir.File("one.bin")), RecordingStart::Created);
    // The second Start closes the first file: one.bin keeps only its header, and the entry goes to
    // two.bin.
    ASSERT_EQ(recorder.Start(dir.File("two.bin")), RecordingStart::Created);
    ASSERT_EQ(Append(recorder, 1, status), RecordingWrite::Written);
    EXPECT_EQ(ReadBytes(dir.File("one.bin")), LogOf({}));
    EXPECT_EQ(Entries(ReadBytes(dir.File("two.bin"))).size(), 1u);
}

}  // namespace
}  // namespace travo
