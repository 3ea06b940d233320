/*
 * Tests the replay side of the debug monitor: naming and loading log files, then stepping through
 * a loaded log one entry at a time with pause and speed controls. LoadLogFile reads a whole file
 * into a buffer after checking its size and header. StartReplay hands that buffer to a
 * DebugMonitorState, and each StepReplay returns the next entry or a reason to stop while
 * advancing replayOffset and replayMessageCount. TogglePause and AdvanceSpeed change that same
 * state.
 */
#include "diagnostics/LogReplay.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "LogTestBytes.h"
#include "support/TempDir.h"

namespace travo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::LogOf;
using test::TempDir;
using test::WriteBytes;

// A whole second in milliseconds, so adding 999 ms still falls within the same second.
constexpr std::int64_t k7Dec2026At112035 = 1796642435000;  // UTC; the tests run with TZ=UTC

TEST(ProposedLogFileName, SerialThenLocalDateAndTime) {
    struct Case {
        std::uint32_t serial;
        std::int64_t ms;
        const char* name;
    };
    // The serial is zero-padded to 9 digits and printed whole when longer; 0xFFFFFFFF comes out as
    // -00000001, so it is formatted as a signed 32-bit value. Milliseconds are dropped, not
    // rounded.
    const Case cases[] = {
        {123456, k7Dec2026At112035, "LogRastreador_000123456_07122026_112035"},
        {123456, k7Dec2026At112035 + 999, "LogRastreador_000123456_07122026_112035"},
        {0, 0, "LogRastreador_000000000_01011970_000000"},
        {1234567890, 1600000000000, "LogRastreador_1234567890_13092020_122640"},
        {0xFFFFFFFF, 1600000000000, "LogRastreador_-00000001_13092020_122640"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProposedLogFileName(c.serial, c.ms), c.name);
    }
}

TEST(LogFilePathFor, BinIsAlwaysAppended) {
    EXPECT_EQ(LogFilePathFor("a"), "a.bin");
    EXPECT_EQ(LogFilePathFor("a.bin"), "a.bin.bin");
    EXPECT_EQ(LogFilePathFor("/home/tec/LogRastreador_000000001_01012026_000000"),
              "/home/tec/LogRastreador_000000001_01012026_000000.bin");
}

TEST(LogLoadMessage, TheFourLoadingMessages) {
    EXPECT_EQ(LogLoadMessage(LogLoadError::CannotOpen), "Erro ao tentar abrir o arquivo.");
    EXPECT_EQ(LogLoadMessage(LogLoadError::BadSize), "Erro no tamanho do arquivo.");
    EXPECT_EQ(LogLoadMessage(LogLoadError::NoMemory), "Erro ao tentar alocar memoria.");
    EXPECT_EQ(LogLoadMessage(LogLoadError::ShortRead), "Erro ao tentar ler os dados do arquivo.");
    // For NotALog and NewerVersion only some text is required, while None has none.
    EXPECT_FALSE(LogLoadMessage(LogLoadError::NotALog).empty());
    EXPECT_FALSE(LogLoadMessage(LogLoadError::NewerVersion).empty());
    EXPECT_TRUE(LogLoadMessage(LogLoadError::None).empty());
}

TEST(LoadLogFile, SizeLimitsAndContent) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes log = LogOf({Bytes(160, 1), Bytes(2, 2)});
    WriteBytes(dir.File("log.bin"), log);
    WriteBytes(dir.File("empty.bin"), {});
    WriteBytes(dir.File("text.bin"), Bytes(40, 'a'));
    Bytes newer = log;
    newer[9] = 3;
    WriteBytes(dir.File("newer.bin"), newer);
    // Sparse files: a header, then zeros up to the size.
    for (const auto& [name, size] : {std::pair{"max.bin", std::uint64_t{kMaxLogFileSize}},
                                     std::pair{"over.bin", std::uint64_t{kMaxLogFileSize} + 1}}) {
        WriteBytes(dir.File(name), LogOf({}));
        fs::resize_file(dir.File(name), size);
    }
    fs::create_directory(dir.File("folder.bin"));

    // An empty file and one a byte over the limit are BadSize. A file of exactly kMaxLogFileSize
    // loads even though it holds only zeros past its header, so loading checks the header and not
    // the entries.
    const std::pair<const char*, LogLoadError> cases[] = {
        {"missing.bin", LogLoadError::CannotOpen}, {"empty.bin", LogLoadError::BadSize},
        {"over.bin", LogLoadError::BadSize},       {"max.bin", LogLoadError::None},
        {"text.bin", LogLoadError::NotALog},       {"newer.bin", LogLoadError::NewerVersion},
        {"log.bin", LogLoadError::None},
    };
    for (const auto& [name, error] : cases) {
        const LoadedLog loaded = LoadLogFile(dir.File(name));
        EXPECT_EQ(loaded.error, error) << name;
        // A buffer is handed back only when there is no error.
        EXPECT_EQ(loaded.buffer != nullptr, error == LogLoadError::None) << name;
    }
    EXPECT_EQ(LoadLogFile(dir.File("max.bin")).size, kMaxLogFileSize);
    const LoadedLog loaded = LoadLogFile(dir.File("log.bin"));
    ASSERT_EQ(loaded.size, log.size());
    EXPECT_EQ(Bytes(loaded.buffer.get(), loaded.buffer.get() + loaded.size), log);
    EXPECT_NE(LoadLogFile(dir.File("folder.bin")).error, LogLoadError::None);

    if (geteuid() != 0) {  // permissions do not stop root
        // With every permission bit removed, opening fails with CannotOpen, the same as for a
        // missing file.
        fs::permissions(dir.File("log.bin"), fs::perms::none);
        EXPECT_EQ(LoadLogFile(dir.File("log.bin")).error, LogLoadError::CannotOpen);
    }
}

// Builds a LoadedLog straight from bytes in memory, so the replay tests need no file.
LoadedLog Loaded(const Bytes& bytes) {
    LoadedLog log;
    log.buffer = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), log.buffer.get());
    log.size = static_cast<std::uint32_t>(bytes.size());
    return log;
}

TEST(StepReplay, PlaysEachEntryInTurnThenEnds) {
    const std::vector<Bytes> payloads = {Bytes(160, 1), Bytes(159, 2), Bytes{}, Bytes(160, 4)};
    const Bytes log = LogOf(payloads, 5000);
    DebugMonitorState state;
    // These are set beforehand to show that StartReplay stops recording, clears the pause and goes
    // back to speed step 1.
    state.recordingActive = true;
    state.replaySpeedStep = 3;
    state.replayPaused = true;
    StartReplay(state, Loaded(log));
    EXPECT_TRUE(state.replayActive);
    EXPECT_FALSE(state.replayPaused);
    EXPECT_FALSE(state.recordingActive);
    EXPECT_EQ(state.replaySpeedStep, 1);
    // The offset starts at 0, before the header; the first step skips the 12 header bytes, so the
    // first entry is reported at kLogHeaderSize.
    EXPECT_EQ(state.replayOffset, 0u);
    EXPECT_EQ(state.replaySize, log.size());

    std::uint32_t offset = kLogHeaderSize;
    for (std::size_t k = 0; k < payloads.size(); ++k) {
        const ReplayStep step = StepReplay(state);
        ASSERT_EQ(step.kind, ReplayStepKind::Entry) << k;
        EXPECT_EQ(step.at, offset);
        EXPECT_EQ(step.entry.receivedMs, 5000 + 1000 * k);
        EXPECT_EQ(Bytes(step.entry.payload, step.entry.payload + step.entry.length), payloads[k]);
        // Each entry moves the offset by its payload plus 13 bytes, for example 12 + 173 = 185
        // after the first 160-byte entry.
        offset += static_cast<std::uint32_t>(payloads[k].size() + kLogEntryOverhead);
        EXPECT_EQ(state.replayOffset, offset);
        EXPECT_EQ(state.replayMessageCount, k + 1);
    }
    EXPECT_EQ(state.replayOffset, state.replaySize);
    // Once the offset equals replaySize the next step is End, and End is not counted as a message.
    EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::End);
    EXPECT_EQ(state.replayMessageCount, payloads.size());

    StopReplay(state);
    EXPECT_FALSE(state.replayActive);
    // StopReplay frees the buffer, and stepping afterwards gives Idle rather than End.
    EXPECT_EQ(state.replayBuffer, nullptr);
    EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::Idle);
}

TEST(StepReplay, AHeaderOnlyLogEndsAtOnce) {
    DebugMonitorState state;
    StartReplay(state, Loaded(LogOf({})));
    EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::End);
    EXPECT_EQ(state.replayMessageCount, 0u);
}

TEST(StepReplay, StopsAtATornOrDamagedEntry) {
    Bytes torn = LogOf({Bytes(160, 1), Bytes(160, 2)});
    torn.resize(torn.size() - 1);
    Bytes damaged = LogOf({Bytes(160, 1), Bytes(160, 2), Bytes(160, 3)});
    // Zeroing the first byte of the second entry, at 185, makes it Corrupt, and dropping the
    // file's last byte makes it Truncated; either way the replay stops at 185 without advancing.
    damaged[12 + 173] = 0x00;  // marker of the second entry
    const std::pair<Bytes, ReplayStepKind> cases[] = {{torn, ReplayStepKind::Truncated},
                                                      {damaged, ReplayStepKind::Corrupt}};
    for (const auto& [bytes, kind] : cases) {
        DebugMonitorState state;
        StartReplay(state, Loaded(bytes));
        EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::Entry);
        const ReplayStep bad = StepReplay(state);
        EXPECT_EQ(bad.kind, kind);
        EXPECT_EQ(bad.at, 185u);
        EXPECT_EQ(state.replayOffset, 185u);
        EXPECT_EQ(state.replayMessageCount, 1u);
        // The stop message includes the offset of the bad entry, and End gives no message.
        EXPECT_NE(ReplayStopMessage(bad).find("185"), std::string::npos);
    }
    EXPECT_TRUE(ReplayStopMessage(ReplayStep{ReplayStepKind::End, {}, 9}).empty());
}

TEST(TogglePause, PausesAndResumes) {
    DebugMonitorState state;
    // With no replay running, TogglePause changes nothing and returns no value.
    EXPECT_FALSE(TogglePause(state).has_value());
    StartReplay(state, Loaded(LogOf({Bytes(160, 1), Bytes(160, 2)})));
    const auto paused = TogglePause(state);
    ASSERT_TRUE(paused.has_value());
    EXPECT_FALSE(paused->timerRunning);
    EXPECT_EQ(paused->counterText, "Total msg: pausado");
    // While paused StepReplay is Idle and the offset does not move, so not even the header is
    // skipped.
    EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::Idle);
    EXPECT_EQ(state.replayOffset, 0u);

    // A speed change while paused does not resume.
    AdvanceSpeed(state);
    EXPECT_TRUE(state.replayPaused);

    const auto resumed = TogglePause(state);
    ASSERT_TRUE(resumed.has_value());
    EXPECT_TRUE(resumed->timerRunning);
    // After a resume the counter shows the entries played so far: 0 here, and 1 after the next
    // step.
    EXPECT_EQ(resumed->counterText, "Total msg: 0");
    EXPECT_EQ(StepReplay(state).kind, ReplayStepKind::Entry);
    TogglePause(state);
    EXPECT_EQ(TogglePause(state)->counterText, "Total msg: 1");
}

TEST(AdvanceSpeed, FourClicksComeBackToTheStart) {
    DebugMonitorState state;
    StartReplay(state, Loaded(LogOf({})));
    EXPECT_EQ(ReplayIntervalMs(state.replaySpeedStep), 1000);
    EXPECT_EQ(ReplaySpeedCaption(state.replaySpeedStep), "2x");
    const std::pair<int, const char*> expected[] = {
        {500, "4x"}, {250, "8x"}, {125, "1x"}, {1000, "2x"}, {500, "4x"}};
    for (const auto& [interval, caption] : expected) {
        const SpeedChange change = AdvanceSpeed(state);
        EXPECT_EQ(change.intervalMs, interval);
        EXPECT_EQ(change.caption, caption);
    }
    // A step value outside the cycle is reset to step 1, which is 1000 ms, rather than moved
    // onward.
    for (std::uint8_t odd : {0, 5, 255}) {
        state.replaySpeedStep = odd;
        EXPECT_EQ(AdvanceSpeed(state).intervalMs, 1000);
        EXPECT_EQ(state.replaySpeedStep, 1);
    }
}

TEST(ReplayCounterText, Counts) {
    EXPECT_EQ(ReplayCounterText(0), "Total msg: 0");
    // The whole uint32 range is printed without truncation.
    EXPECT_EQ(ReplayCounterText(4294967295u), "Total msg: 4294967295");
}

}  // namespace
}  // namespace travo
