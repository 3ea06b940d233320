// Recording status replies into a log file and playing a log file back, through the window's
// own controls, with real files.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <QXmlStreamReader>
#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "DebugWindowFixture.h"
#include "LogTestBytes.h"
#include "diagnostics/GpxTrack.h"
#include "diagnostics/LogFormat.h"
#include "support/TempDir.h"
#include "ui/widgets/TrendChart.h"

namespace travo::test {
namespace {

namespace fs = std::filesystem;
using L = StatusLabel;

// The sample record with its own serial number and latitude.
Bytes Record(std::uint32_t serial, std::uint32_t latitude = 0x81675A38) {
    // Starts from the sample record. The default latitude is the sample's own, so only the serial
    // changes unless a latitude is given.
    StatusBytes record = SampleStatusRecord();
    // Bytes 2 to 5 hold the serial, most significant byte first; each int passed to Put is one
    // byte.
    Put(record, 2,
        {int(serial >> 24), int(serial >> 16 & 0xFF), int(serial >> 8 & 0xFF), int(serial & 0xFF)});
    // Bytes 108 to 111 hold the latitude, in the same byte order.
    Put(record, 108,
        {int(latitude >> 24), int(latitude >> 16 & 0xFF), int(latitude >> 8 & 0xFF),
         int(latitude & 0xFF)});
    return RecordBytes(record);
}

// One log entry as read back, with its receive time in milliseconds and its payload. The defaulted
// == lets whole vectors of entries be compared.
struct Entry {
    std::uint64_t ms;
    Bytes payload;
    bool operator==(const Entry&) const = default;
};

// Parses a whole log file. It checks the header, then walks the entries from kLogHeaderSize,
// advancing by each entry's size until ReadLogEntry reports anything but Ok.
std::vector<Entry> Entries(const std::string& path) {
    const Bytes log = ReadBytes(path);
    EXPECT_EQ(CheckLogHeader(log.data(), log.size()), LogHeaderCheck::Ok) << path;
    std::vector<Entry> entries;
    std::size_t offset = kLogHeaderSize;
    for (LogEntryRead read;
         (read = ReadLogEntry(log.data(), log.size(), offset)).check == LogEntryCheck::Ok;
         offset += read.entry.size) {
        entries.push_back({read.entry.receivedMs,
                           Bytes(read.entry.payload, read.entry.payload + read.entry.length)});
    }
    // The walk must end exactly at the end of the file, so a damaged or partial entry at the tail
    // fails the test instead of being dropped.
    EXPECT_EQ(offset, log.size()) << path;
    return entries;
}

// Adds accessors for the recording and playback controls, each looked up by object name on every
// call. It also adds helpers that queue a dialog answer before the action that opens the dialog.
class DebugLogWindowTest : public DebugWindowTest {
protected:
    QCheckBox* sim() { return Find<QCheckBox>("CheckBoxLog"); }
    QLabel* nomeArq() { return Find<QLabel>("NomeArq"); }
    QCheckBox* latLong() { return Find<QCheckBox>("ChkSalvarLatLong"); }
    QAction* lerArquivo() { return Find<QAction>("Lerarquivogerado1"); }
    QLabel* counter() { return Find<QLabel>("Label548"); }
    QProgressBar* progress() { return Find<QProgressBar>("ProgressBar"); }
    QToolButton* speed() { return Find<QToolButton>("SpBtVelocidade"); }
    QToolButton* pause() { return Find<QToolButton>("SpBtPause"); }

    // Checks "Sim" and answers the save dialog with `chosen` (empty: cancel).
    void CheckSim(const std::string& chosen) {
        // The answer is queued before the click because the click opens the dialog and takes the
        // answer at once.
        prompts.answers.push_back(QString::fromStdString(chosen));
        sim()->click();
    }

    // Picks "Ler arquivo de log gerado" and answers the open dialog with `path`.
    void Load(const std::string& path) {
        prompts.answers.push_back(QString::fromStdString(path));
        lerArquivo()->trigger();
    }

    // Loads a log that must load, then takes the playback timer in hand.
    void LoadToPlay(const std::string& path) {
        Load(path);
        ASSERT_TRUE(debug().state().replayActive) << path;
        ASSERT_TRUE(debug().replayTimer()->isActive());
        // From here on, the test plays each entry by calling TimerLerArquivoTimer.
        debug().replayTimer()->stop();
    }

    // Counts the six playback controls that are not hidden. They must appear or hide together, so
    // a partial count fails the test; the result is true only when all six are shown.
    bool PlaybackControlsShown() {
        int shown = 0;
        for (const char* name : {"Label545", "ProgressBar", "SpBtPause", "SpBtVelocidade",
                                 "Label548", "ChkSalvarLatLong"}) {
            shown += !Find<QWidget>(name)->isHidden();
        }
        EXPECT_TRUE(shown == 0 || shown == 6) << shown;
        return shown == 6;
    }

    // Checks the state that every way of stopping a playback must leave: no buffer, the timer
    // stopped, the controls hidden and the action's caption back to its loading text.
    void ExpectPlaybackStopped() {
        EXPECT_FALSE(debug().state().replayActive);
        EXPECT_EQ(debug().state().replayBuffer, nullptr);
        EXPECT_FALSE(debug().replayTimer()->isActive());
        EXPECT_FALSE(PlaybackControlsShown());
        EXPECT_EQ(lerArquivo()->text(), "Ler arquivo de log gerado");
    }

    // Writes a header and then one entry per payload.
    void WriteLog(const std::string& path, const std::vector<Bytes>& payloads) {
        WriteBytes(path, LogOf(payloads));
    }
};

TEST_F(DebugLogWindowTest, TheProposedNameAndBinAlwaysAppended) {
    // With no reply yet, the proposal carries serial zero padded to nine digits, followed by the
    // fixture clock's date and time.
    CheckSim(Path("a"));
    ASSERT_EQ(prompts.proposals.size(), 1u);
    EXPECT_EQ(prompts.proposals[0], "LogRastreador_000000000_07122026_112035");
    EXPECT_TRUE(sim()->isChecked());
    EXPECT_TRUE(debug().state().recordingActive);
    EXPECT_EQ(debug().state().logFilePath, Path("a.bin"));
    EXPECT_EQ(nomeArq()->text(), "a.bin");
    // A new log holds only the header.
    EXPECT_EQ(ReadBytes(Path("a.bin")), LogOf({}));
    sim()->click();
    EXPECT_FALSE(debug().state().recordingActive);

    // A reply passed to OnStatusReply sets the serial for the next proposal without needing the
    // link.
    debug().OnStatusReply(Record(123456).data(), 160);
    // 61 s later, 11:20:35 becomes 11:21:36 in the proposal.
    nowMs += 61000;
    // Answering with a name that already ends in ".bin" still gets ".bin" appended.
    CheckSim(Path("a.bin"));
    EXPECT_EQ(prompts.proposals[1], "LogRastreador_000123456_07122026_112136");
    EXPECT_EQ(debug().state().logFilePath, Path("a.bin.bin"));
    EXPECT_EQ(nomeArq()->text(), "a.bin.bin");
    EXPECT_TRUE(fs::exists(Path("a.bin.bin")));
}

TEST_F(DebugLogWindowTest, CancellingTheSaveDialogLeavesSimUnchecked) {
    CheckSim("");
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    EXPECT_EQ(nomeArq()->text(), "");
    // Cancelling creates no file at all.
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(DebugLogWindowTest, EveryStatusReplyIsWrittenAsItArrives) {
    OpenAndTakeRequest();
    CheckSim(Path("live"));
    // Each reply is recorded with nowMs at the moment it is delivered.
    const std::vector<std::pair<std::int64_t, Bytes>> replies = {
        {k7Dec2026At112035 + 10, Record(1)},
        {k7Dec2026At112035 + 520, Bytes(159, 9)},  // recorded too, though not shown
        {k7Dec2026At112035 + 1013, Record(2)},
    };
    std::vector<Entry> expected;
    // After every delivery the file is parsed again, so each entry must be on disk as soon as its
    // reply arrives, not when the recording stops.
    for (const auto& [ms, payload] : replies) {
        nowMs = ms;
        Deliver(0x02, payload);
        expected.push_back({static_cast<std::uint64_t>(ms), payload});
        // On disk already, while the recording goes on.
        EXPECT_EQ(Entries(Path("live.bin")), expected);
    }
    // The 159-byte reply does not decode, so the tabs still show the serial from the last 160-byte
    // reply.
    EXPECT_EQ(Label(L::Aba1_3)->text(), "2");

    sim()->click();  // off
    Deliver(0x02, Record(3));
    // Once recording is off, replies are shown but not written, and the file name stays on view.
    EXPECT_EQ(Entries(Path("live.bin")), expected);
    EXPECT_EQ(nomeArq()->text(), "live.bin");
}

TEST_F(DebugLogWindowTest, ALogOfOursIsContinuedAnythingElseIsLeftAlone) {
    // A file that is already a valid log is appended to, keeping its old entry as the first.
    WriteLog(Path("old.bin"), {Record(1)});
    CheckSim(Path("old"));
    EXPECT_TRUE(debug().state().recordingActive);
    debug().OnStatusReply(Record(2).data(), 160);
    sim()->click();
    ASSERT_EQ(Entries(Path("old.bin")).size(), 2u);
    EXPECT_EQ(Entries(Path("old.bin"))[1].payload, Record(2));

    // A file without the log header is refused. It stays byte for byte as it was, and one error
    // box names it.
    const Bytes photo(3000, 0xD8);
    WriteBytes(Path("photo.bin"), photo);
    CheckSim(Path("photo"));
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    EXPECT_EQ(nomeArq()->text(), "");
    EXPECT_EQ(ReadBytes(Path("photo.bin")), photo);
    const auto shown = prompts.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Erro");
    EXPECT_EQ(shown[0].icon, PromptIcon::Error);
    EXPECT_TRUE(shown[0].text.contains(QString::fromStdString(Path("photo.bin"))));
    EXPECT_TRUE(shown[0].text.contains("não é um arquivo de log"));
}

TEST_F(DebugLogWindowTest, ARemovedFileStopsTheRecordingNotTheLiveView) {
    OpenAndTakeRequest();
    CheckSim(Path("gone"));
    Deliver(0x02, Record(1));
    // Removing the file between two replies makes the next write find it gone.
    fs::remove(Path("gone.bin"));
    Deliver(0x02, Record(2));
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    EXPECT_EQ(Label(L::Aba1_3)->text(), "2");
    EXPECT_FALSE(fs::exists(Path("gone.bin")));
    // The message may come after Deliver returns, so the test waits for it.
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.Take(),
              (std::vector{ErrorBox("O arquivo de log foi removido ou alterado por outro "
                                    "programa.\nA gravação foi encerrada.")}));
    // Live decoding goes on after the recording has ended.
    Deliver(0x02, Record(3));
    EXPECT_EQ(Label(L::Aba1_3)->text(), "3");
    // The name of the file no longer recorded goes with the recording.
    EXPECT_EQ(nomeArq()->text(), "");
}

// The cable pulled while the window records: no value stays as if live, the recording ends
// with a message naming the file, and what it holds plays back.
TEST_F(DebugLogWindowTest, TheLinkFailingWhileRecordingEndsItAndClearsTheTabs) {
    OpenAndTakeRequest();
    main().Debug1Click();
    CheckSim(Path("cable"));
    Deliver(0x02, Record(1));
    Deliver(0x02, Record(2));
    ASSERT_EQ(Label(L::Aba1_3)->text(), "2");
    EXPECT_TRUE(Find<QLabel>("LabelSaudeLink")->text().startsWith("Quadros recebidos: 2"));
    // Both error messages may come in either order, so they are sorted by text before the
    // comparison.
    peer.HangUp();
    ASSERT_TRUE(WaitFor([&] { return prompts.shown.size() >= 2; }));
    const std::string recording =
        "A gravação do log foi interrompida porque a porta serial foi "
        "fechada.\nO arquivo \"" +
        Path("cable.bin") + "\" guarda o que foi gravado até aqui.";
    auto shown = prompts.Take();
    std::sort(shown.begin(), shown.end(),
              [](const auto& a, const auto& b) { return a.text < b.text; });
    EXPECT_EQ(shown,
              (std::vector{ErrorBox(recording.c_str()), ErrorBox("Erro ao tentar ler da porta.")}));
    EXPECT_EQ(Label(L::Aba1_3)->text(), "Sem informação");
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    EXPECT_EQ(nomeArq()->text(), "");
    // Both entries written before the link failed are still in the file and play back.
    EXPECT_EQ(Entries(Path("cable.bin")).size(), 2u);
    LoadToPlay(Path("cable.bin"));
    debug().TimerLerArquivoTimer();
    EXPECT_EQ(Label(L::Aba1_3)->text(), "1");
    // Triggering the action again stops the playback.
    lerArquivo()->trigger();
}

TEST_F(DebugLogWindowTest, ClosingTheWindowEndsTheRecording) {
    OpenAndTakeRequest();
    main().Debug1Click();
    CheckSim(Path("c"));
    Deliver(0x02, Record(1));
    debug().close();
    EXPECT_FALSE(debug().isVisible());
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    // Replies after the window closes are no longer written.
    Deliver(0x02, Record(2));
    EXPECT_EQ(Entries(Path("c.bin")).size(), 1u);
}

TEST_F(DebugLogWindowTest, PlaybackPlaysEachEntryThroughTheTabsThenStops) {
    // The latitudes 1, 2 and 3 show as 0.000001 to 0.000003. The 159-byte third entry is played
    // but does not decode.
    WriteLog(Path("p.bin"), {Record(11, 1), Record(12, 2), Bytes(159, 1), Record(13, 3)});
    // A live serial set before loading, which the playback must leave in place.
    debug().OnStatusReply(Record(99).data(), 160);
    Load(Path("p.bin"));
    EXPECT_EQ(prompts.filters, std::vector<QString>{"Arquivo BIN (*.bin)"});
    EXPECT_TRUE(debug().state().replayActive);
    EXPECT_TRUE(PlaybackControlsShown());
    EXPECT_EQ(lerArquivo()->text(), "Parar leitura");
    EXPECT_EQ(progress()->minimum(), 0);
    // The progress bar counts bytes, so its maximum is the file size.
    EXPECT_EQ(progress()->maximum(), static_cast<int>(fs::file_size(Path("p.bin"))));
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_EQ(counter()->text(), "Total msg: 0");
    EXPECT_EQ(speed()->text(), "2x");
    // The first speed shows "2x" with a 1000 ms interval.
    EXPECT_EQ(debug().replayTimer()->interval(), 1000);
    EXPECT_FALSE(latLong()->isChecked());
    EXPECT_TRUE(debug().replayTimer()->isActive());
    debug().replayTimer()->stop();
    // The tabs were reset for the log.
    EXPECT_EQ(Label(L::Aba1_3)->text(), "Sem informação");

    // The third tick plays the 159-byte entry, so the tabs still show serial 12 while the counter
    // and offset move on.
    const std::vector<std::pair<QString, QString>> shown = {
        {"11", "0.000001"}, {"12", "0.000002"}, {"12", "0.000002"}, {"13", "0.000003"}};
    int offset = static_cast<int>(kLogHeaderSize);
    // Each entry is 13 bytes longer than its payload: 173 for a 160-byte payload, 172 for a
    // 159-byte payload.
    const int sizes[] = {173, 173, 172, 173};
    for (std::size_t k = 0; k < shown.size(); ++k) {
        debug().TimerLerArquivoTimer();
        offset += sizes[k];
        EXPECT_EQ(Label(L::Aba1_3)->text(), shown[k].first) << k;
        EXPECT_EQ(Label(L::Aba3_6)->text(), shown[k].second) << k;
        EXPECT_EQ(progress()->value(), offset);
        EXPECT_EQ(counter()->text(), QStringLiteral("Total msg: %1").arg(k + 1));
        EXPECT_EQ(debug().state().replayOffset, static_cast<std::uint32_t>(offset));
    }
    // A played log does not name the next recording.
    EXPECT_EQ(debug().state().lastSerialNumber, 99u);

    // One more tick finds the end and stops the playback; the tabs keep the last decoded entry.
    debug().TimerLerArquivoTimer();  // the end of the log
    ExpectPlaybackStopped();
    EXPECT_EQ(Label(L::Aba1_3)->text(), "13");
}

// A log whose entries lie 10^15 ms apart (tens of thousands of years) is drawn with a time
// axis of a few ticks, as any other: the chart never walks the span tick by tick.
TEST_F(DebugLogWindowTest, ALogOfAbsurdTimesDrawsAFewTicks) {
    // Entry k is stamped k × 10^15 ms, so 16 entries span 1.5 × 10^16 ms.
    Bytes log;
    AppendHeader(log);
    for (std::uint64_t k = 0; k < 16; ++k) {
        AppendEntry(log, k * 1'000'000'000'000'000, Record(static_cast<std::uint32_t>(k + 1)));
    }
    WriteBytes(Path("far.bin"), log);
    auto* chart = debug().findChild<TrendChart*>();
    ASSERT_NE(chart, nullptr);
    // "Gráficos" on view: the tab page that holds the chart.
    QWidget* page = chart;
    QTabWidget* tabs = nullptr;
    for (; page != nullptr && tabs == nullptr; page = page->parentWidget()) {
        for (auto* candidate : debug().findChildren<QTabWidget*>()) {
            if (candidate->indexOf(page) >= 0) {
                tabs = candidate;
                tabs->setCurrentWidget(page);
            }
        }
    }
    ASSERT_NE(tabs, nullptr);
    LoadToPlay(Path("far.bin"));
    int played = 0;
    while (debug().state().replayActive) {
        debug().TimerLerArquivoTimer();
        ++played;
        // Grabbing paints the chart, so timeTicksDrawn reflects the entry just played.
        chart->grab();
        // One tick per label's width at most, and the axis has labels.
        EXPECT_LE(chart->timeTicksDrawn(), chart->width() / 40 + 1) << played;
    }
    EXPECT_EQ(played, 17);  // 16 entries and the tick that found the end
    EXPECT_GE(chart->timeTicksDrawn(), 2);
}

TEST_F(DebugLogWindowTest, ARecordingIsPlayedBackAsItWasSeen) {
    OpenAndTakeRequest();
    CheckSim(Path("round"));
    std::vector<QString> seen;
    for (std::uint32_t serial : {101u, 102u, 103u}) {
        // Each reply gets its own serial and latitude, so every step shows different text.
        Deliver(0x02, Record(serial, serial * 1000));
        seen.push_back(Label(L::Aba1_3)->text() + " " + Label(L::Aba3_6)->text());
    }
    sim()->click();
    LoadToPlay(Path("round.bin"));
    std::vector<QString> played;
    while (debug().state().replayActive) {
        debug().TimerLerArquivoTimer();
        played.push_back(Label(L::Aba1_3)->text() + " " + Label(L::Aba3_6)->text());
    }
    // The tick that found the end adds a repeat of the last text, which is dropped here.
    played.pop_back();  // the tick that found the end
    EXPECT_EQ(played, seen);
}

TEST_F(DebugLogWindowTest, StartingAPlaybackEndsTheRecording) {
    WriteLog(Path("p.bin"), {Record(1)});
    OpenAndTakeRequest();
    CheckSim(Path("rec"));
    Deliver(0x02, Record(5));
    // Loading the log ends the live recording before the playback begins.
    LoadToPlay(Path("p.bin"));
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);
    EXPECT_EQ(nomeArq()->text(), "");
    Deliver(0x02, Record(6));
    // rec.bin holds only the reply received before the playback.
    EXPECT_EQ(Entries(Path("rec.bin")).size(), 1u);
}

TEST_F(DebugLogWindowTest, LoadingFailuresLeaveTheWindowAsItWas) {
    WriteBytes(Path("empty.bin"), {});
    WriteBytes(Path("text.bin"), Bytes(500, 'a'));
    WriteBytes(Path("over.bin"), LogOf({}));
    // Grows the file to one byte past kMaxLogFileSize behind a valid header, so only its size is
    // wrong.
    fs::resize_file(Path("over.bin"), std::uint64_t{kMaxLogFileSize} + 1);
    fs::create_directory(Path("folder.bin"));

    OpenAndTakeRequest();
    // A recording is running, so the test can also check that failed loads leave it alone.
    CheckSim(Path("rec"));
    const std::pair<const char*, const char*> cases[] = {
        {"missing.bin", "Erro ao tentar abrir o arquivo."},
        {"empty.bin", "Erro no tamanho do arquivo."},
        {"over.bin", "Erro no tamanho do arquivo."},
        {"text.bin", "O arquivo escolhido não é um arquivo de log do Configurador."},
    };
    for (const auto& [name, message] : cases) {
        Load(Path(name));
        EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox(message)})) << name;
        EXPECT_FALSE(debug().state().replayActive) << name;
        EXPECT_FALSE(PlaybackControlsShown()) << name;
        EXPECT_EQ(lerArquivo()->text(), "Ler arquivo de log gerado");
        // The recording goes on.
        EXPECT_TRUE(sim()->isChecked()) << name;
        EXPECT_EQ(nomeArq()->text(), "rec.bin");
    }
    Load(Path("folder.bin"));
    // A folder is refused with one error box, whose text is not checked here.
    EXPECT_EQ(prompts.Take().size(), 1u);
    EXPECT_FALSE(debug().state().replayActive);

    Deliver(0x02, Record(7));
    // The one entry is the reply just delivered, so the recording went on through every failed
    // load.
    EXPECT_EQ(Entries(Path("rec.bin")).size(), 1u);

    // Cancelling the open dialog does nothing at all.
    Load("");
    EXPECT_FALSE(debug().state().replayActive);
    EXPECT_TRUE(debug().state().recordingActive);
}

TEST_F(DebugLogWindowTest, AFileOfExactly100MiBLoads) {
    WriteBytes(Path("max.bin"), LogOf({}));
    // kMaxLogFileSize itself is accepted; one byte more is refused in the previous test.
    fs::resize_file(Path("max.bin"), kMaxLogFileSize);
    LoadToPlay(Path("max.bin"));
    EXPECT_EQ(progress()->maximum(), 104857600);
    EXPECT_EQ(debug().state().replaySize, 104857600u);
    lerArquivo()->trigger();  // "Parar leitura"
    ExpectPlaybackStopped();
}

TEST_F(DebugLogWindowTest, PauseAndSpeed) {
    WriteLog(Path("p.bin"), {Record(1), Record(2), Record(3)});
    Load(Path("p.bin"));
    // Each click on the speed button moves to the next interval and caption in turn and wraps back
    // to 1000 ms and "2x", and the timer keeps running throughout.
    const std::pair<int, const char*> steps[] = {
        {500, "4x"}, {250, "8x"}, {125, "1x"}, {1000, "2x"}};
    for (const auto& [interval, caption] : steps) {
        speed()->click();
        EXPECT_EQ(speed()->text(), caption);
        EXPECT_EQ(debug().replayTimer()->interval(), interval);
        EXPECT_TRUE(debug().replayTimer()->isActive());
    }

    pause()->click();
    EXPECT_EQ(counter()->text(), "Total msg: pausado");
    EXPECT_FALSE(debug().replayTimer()->isActive());
    // A tick while paused plays nothing.
    debug().TimerLerArquivoTimer();
    EXPECT_EQ(debug().state().replayMessageCount, 0u);
    EXPECT_EQ(Label(L::Aba1_3)->text(), "Sem informação");
    speed()->click();  // a new speed does not resume
    EXPECT_FALSE(debug().replayTimer()->isActive());
    // The speed moved on from 1000 ms to 500 ms while the timer stayed stopped.
    EXPECT_EQ(debug().replayTimer()->interval(), 500);

    pause()->click();
    EXPECT_EQ(counter()->text(), "Total msg: 0");
    EXPECT_TRUE(debug().replayTimer()->isActive());
    debug().replayTimer()->stop();
    debug().TimerLerArquivoTimer();
    // Pausing and resuming after one entry brings the counter back to that entry's count.
    pause()->click();
    pause()->click();
    EXPECT_EQ(counter()->text(), "Total msg: 1");

    // Stopped and loaded again: back to the first speed, playing.
    lerArquivo()->trigger();
    ExpectPlaybackStopped();
    // Loading again starts from the first speed and plays at once.
    Load(Path("p.bin"));
    EXPECT_EQ(speed()->text(), "2x");
    EXPECT_EQ(debug().replayTimer()->interval(), 1000);
    EXPECT_TRUE(debug().replayTimer()->isActive());
    EXPECT_EQ(counter()->text(), "Total msg: 0");
    debug().replayTimer()->stop();
    debug().TimerLerArquivoTimer();
    EXPECT_EQ(Label(L::Aba1_3)->text(), "1");
}

TEST_F(DebugLogWindowTest, PararLeituraKeepsTheTabsAndSimStaysUnchecked) {
    WriteLog(Path("p.bin"), {Record(1), Record(2)});
    LoadToPlay(Path("p.bin"));
    debug().TimerLerArquivoTimer();
    // Checking "Sim" during a playback: no dialog (an unexpected one fails the test).
    sim()->click();
    EXPECT_FALSE(sim()->isChecked());
    EXPECT_FALSE(debug().state().recordingActive);

    const TabsSnapshot shown = Snapshot();
    lerArquivo()->trigger();
    ExpectPlaybackStopped();
    // Stopping keeps what the last played entry put on the tabs.
    EXPECT_EQ(Snapshot(), shown);
    EXPECT_FALSE(sim()->isChecked());
}

TEST_F(DebugLogWindowTest, ADamagedOrCutLogStopsWithAMessage) {
    Bytes damaged = LogOf({Record(1), Record(2), Record(3)});
    // Flips one bit 40 bytes into the second entry. The message names that entry's start, 12 + 173
    // = 185.
    damaged[12 + 173 + 40] ^= 0x10;
    Bytes cut = LogOf({Record(1), Record(2)});
    // Dropping 3 bytes leaves the second entry, which also starts at byte 185, incomplete.
    cut.resize(cut.size() - 3);
    WriteBytes(Path("damaged.bin"), damaged);
    WriteBytes(Path("cut.bin"), cut);
    const std::pair<const char*, const char*> cases[] = {
        {"damaged.bin",
         "O arquivo de log está danificado a partir do byte 185.\nA leitura foi "
         "encerrada."},
        {"cut.bin",
         "O arquivo de log termina no meio de uma mensagem (byte 185).\nA leitura foi "
         "encerrada."},
    };
    for (const auto& [name, message] : cases) {
        LoadToPlay(Path(name));
        // The first entry is intact and plays. The second tick reports the problem and stops, and
        // the tabs keep the first entry.
        debug().TimerLerArquivoTimer();
        EXPECT_EQ(Label(L::Aba1_3)->text(), "1");
        debug().TimerLerArquivoTimer();
        EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox(message)})) << name;
        ExpectPlaybackStopped();
        EXPECT_EQ(Label(L::Aba1_3)->text(), "1");
    }
}

TEST_F(DebugLogWindowTest, LiveRepliesDoNotMixIntoAPlayback) {
    WriteLog(Path("p.bin"), {Record(1), Record(2)});
    OpenAndTakeRequest();
    LoadToPlay(Path("p.bin"));
    debug().TimerLerArquivoTimer();
    for (int tick = 0; tick < 4; ++tick) {
        // Polling ticks and a live reply arrive while the playback holds the tabs.
        main().TimerPollingTimer();
    }
    Deliver(0x02, Record(777));
    EXPECT_EQ(Label(L::Aba1_3)->text(), "1");
    // The live reply is not shown, but its serial is kept, and that serial names the next
    // recording.
    EXPECT_EQ(debug().state().lastSerialNumber, 777u);
    EXPECT_EQ(link.connection().watch.replyWatch, 5);
    lerArquivo()->trigger();
    Deliver(0x02, Record(778));
    // Once the playback stops, live replies reach the tabs again.
    EXPECT_EQ(Label(L::Aba1_3)->text(), "778");
}

TEST_F(DebugLogWindowTest, ClosingDuringAPlaybackStopsIt) {
    WriteLog(Path("p.bin"), {Record(1), Record(2)});
    OpenAndTakeRequest();
    main().Debug1Click();
    LoadToPlay(Path("p.bin"));
    debug().replayTimer()->start();
    // The window closes with the playback timer running; closing must stop the playback as well.
    Find<QAction>("Sair1")->trigger();
    EXPECT_FALSE(debug().isVisible());
    ExpectPlaybackStopped();
}

// A record with the sample position, its own GPS time and fix flag.
Bytes TrackRecord(bool fix, std::uint32_t gpsTime, std::uint32_t latitude = 0x81675A38) {
    // Byte 101 is the flag the track tests. Bytes 104 to 107 hold the GPS time, most significant
    // byte first.
    Bytes record = Record(1, latitude);
    record[101] = fix ? 1 : 0;
    for (int k = 0; k < 4; ++k) {
        record[104 + static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(gpsTime >> (24 - 8 * k));
    }
    return record;
}

// The points are kept as the strings in the file, so the number and time formats are compared
// exactly.
struct TrackPoint {
    QString lat;
    QString lon;
    QString time;
    bool operator==(const TrackPoint&) const = default;
};

// The points of a GPX file, read back as XML; the parse must reach the end without an error.
std::vector<TrackPoint> ReadTrack(const std::string& path) {
    // Reads the file with QXmlStreamReader. For each trkpt, readNextStartElement walks its
    // children up to the closing tag, keeping the time element and skipping the others.
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    QXmlStreamReader xml(&file);
    std::vector<TrackPoint> points;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("trkpt")) {
            TrackPoint point{xml.attributes().value("lat").toString(),
                             xml.attributes().value("lon").toString(),
                             {}};
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("time")) {
                    point.time = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            points.push_back(point);
        }
    }
    // A document cut short ends with an error, so this checks that the file was closed properly
    // when the playback stopped.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return points;
}

// "Salvar lat/long" writes a GPX track beside the log: one point per record with a valid fix
// and a GPS time of its own, a well-formed file whenever the playback stops.
TEST_F(DebugLogWindowTest, SalvarLatLongWritesAGpxTrackBesideTheLog) {
    // The first and fifth records are the only ones with a set flag, a new time and a full 160
    // bytes. The 20-byte payload is not a record, the third has no valid position and the fourth
    // repeats a time.
    WriteLog(
        Path("trip.bin"),
        {TrackRecord(true, 1796642435), Bytes(20, 0), TrackRecord(false, 1796642436),  // no fix
         TrackRecord(true, 1796642435),  // the same time again
         TrackRecord(true, 1796642437, 0x00000001), TrackRecord(true, 1796642438)});
    LoadToPlay(Path("trip.bin"));
    EXPECT_FALSE(latLong()->isHidden());
    latLong()->click();
    // Five ticks play the first five entries; the playback is stopped before the sixth.
    for (int tick = 0; tick < 5; ++tick) {
        debug().TimerLerArquivoTimer();
    }
    EXPECT_EQ(Find<QLabel>("LabelArquivoGpx")->text(), "Trajeto GPX: trip.gpx");
    // Stopped before the last record: the file is whole and holds exactly the valid points.
    lerArquivo()->trigger();
    EXPECT_EQ(ReadTrack(Path("trip.gpx")),
              (std::vector<TrackPoint>{{"-23.550520", "-46.633308", "2026-12-07T11:20:35Z"},
                                       {"0.000001", "-46.633308", "2026-12-07T11:20:37Z"}}));
    EXPECT_TRUE(latLong()->isHidden());
    EXPECT_EQ(Find<QLabel>("LabelArquivoGpx")->text(), "");

    LoadToPlay(Path("trip.bin"));
    // Loading again starts with the track box unchecked.
    EXPECT_FALSE(latLong()->isChecked());
    lerArquivo()->trigger();
}

TEST_F(DebugLogWindowTest, AnUnwritableTrackFileUnchecksTheBoxWithAMessage) {
    WriteLog(Path("trip.bin"), {TrackRecord(true, 1), TrackRecord(true, 2)});
    // A folder at the track path makes the first write fail.
    fs::create_directory(Path("trip.gpx"));  // a folder where the file should go
    LoadToPlay(Path("trip.bin"));
    latLong()->click();
    debug().TimerLerArquivoTimer();
    const std::string text =
        "Erro ao tentar gravar o arquivo de latitude/longitude.\n" + Path("trip.gpx");
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox(text.c_str())}));
    EXPECT_FALSE(latLong()->isChecked());
    // The box is unchecked, so a second tick writes nothing and shows nothing.
    debug().TimerLerArquivoTimer();  // no second message
    lerArquivo()->trigger();
}

// A FIFO offered as a log is refused before it is opened: the window never waits for a writer.
TEST_F(DebugLogWindowTest, AFifoIsRefusedWithoutBlocking) {
    // Opening a FIFO for reading blocks until a writer appears, so the test would hang if the
    // window opened it.
    ASSERT_EQ(::mkfifo(Path("x.bin").c_str(), 0600), 0);
    Load(Path("x.bin"));
    EXPECT_EQ(prompts.Take(),
              (std::vector{ErrorBox("O arquivo escolhido não é um arquivo comum (é uma pasta, um "
                                    "FIFO ou um dispositivo) e não pode ser lido.")}));
    EXPECT_FALSE(debug().state().replayActive);
}

}  // namespace
}  // namespace travo::test
