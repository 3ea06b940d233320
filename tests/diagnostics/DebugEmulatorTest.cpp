// The diagnostics window against the tracker emulator, and the window as it looks: nothing
// clipped, and screenshots of each tab when TRAVO_SCREENSHOT_DIR names a folder.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QTabWidget>

#include "DebugWindowFixture.h"
#include "LogTestBytes.h"
#include "emulator/TrackerModel.h"

namespace travo::test {
namespace {

using L = StatusLabel;

// Adds nothing to DebugWindowTest; the separate name gives these emulator and layout tests their
// own suite.
class DebugEmulatorTest : public DebugWindowTest {};

TEST_F(DebugEmulatorTest, ShowsRecordsAndPlaysBackARecordingOfTheEmulator) {
    // The labels and lastSerialNumber below must show the serial given here. Seed 7 is also the
    // seed the model in EmulatorRecord uses.
    OpenEmulator({"--seed", "7", "--serial", "1234567"});
    main().Debug1Click();
    // The window reads the wall clock here, because these replies come from a running emulator at
    // its own pace.
    debug().SetClock([] { return QDateTime::currentMSecsSinceEpoch(); });
    debug().pollingTimer()->start();

    // Waits up to 5000 ms for the first reply to be decoded; everything after it depends on that
    // reply, so this is an ASSERT.
    ASSERT_TRUE(WaitFor([&] { return Label(L::Aba1_3)->text() == "1234567"; }, 5000));
    EXPECT_EQ(Label(L::Aba1_1)->text(), "TRAVO-MICRO");
    EXPECT_EQ(Label(L::Aba1_2)->text(), "V1.02 - (oficial)");
    EXPECT_TRUE(Label(L::Aba3_6)->text().startsWith("-23.5"))
        << Label(L::Aba3_6)->text().toStdString();
    EXPECT_TRUE(Label(L::Aba3_7)->text().startsWith("-46.6"))
        << Label(L::Aba3_7)->text().toStdString();
    EXPECT_EQ(Label(L::Aba2_14)->text(), "724");
    EXPECT_EQ(Label(L::Aba2_1)->text(), "Ok");
    EXPECT_EQ(debug().state().lastSerialNumber, 1234567u);
    EXPECT_EQ(ShownPictures().size(), 1u);

    // Record a few replies, then play them back.
    prompts.answers.push_back(QString::fromStdString(Path("emulator")));
    // The queued answer goes to the save dialog, and the window appends ".bin", so the recording
    // goes into emulator.bin.
    Find<QCheckBox>("CheckBoxLog")->click();
    const std::string log = Path("emulator.bin");
    ASSERT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            // 12 + 3 * 173 is a 12-byte header and three 173-byte entries, one per 160-byte reply.
            // On error file_size returns the largest uintmax_t, which would pass the size test, so
            // ec is checked as well.
            return std::filesystem::file_size(log, ec) >= 12 + 3 * 173 && !ec;
        },
        5000));
    Find<QCheckBox>("CheckBoxLog")->click();
    // Closes the serial port so no live replies arrive once the playback starts.
    main().MenuSerialFecharClick();

    prompts.answers.push_back(QString::fromStdString(log));
    Find<QAction>("Lerarquivogerado1")->trigger();
    ASSERT_TRUE(debug().state().replayActive);
    // With the timer stopped, an entry plays only when TimerLerArquivoTimer is called.
    debug().replayTimer()->stop();
    // Loading a log resets the tabs before any entry is played.
    EXPECT_EQ(Label(L::Aba1_3)->text(), "Sem informação");
    debug().TimerLerArquivoTimer();
    EXPECT_EQ(Label(L::Aba1_3)->text(), "1234567");
    EXPECT_TRUE(Label(L::Aba3_6)->text().startsWith("-23.5"));
    Find<QAction>("Lerarquivogerado1")->trigger();
}

// A record as the emulator makes it, some way round its loop.
Bytes EmulatorRecord() {
    // Uses the same seed, 7, as the first test, and takes the status 75 seconds past the base time
    // given to the model.
    emu::TrackerModel model({}, 7, 1796642435);
    const emu::StatusRecord record = model.Status(1796642435 + 75);
    return Bytes(record.begin(), record.end());
}

TEST_F(DebugEmulatorTest, NoCaptionOrValueIsClipped) {
    // When this is empty or unset, the clip checks still run and only the screenshots are skipped.
    const QString dir = qEnvironmentVariable("TRAVO_SCREENSHOT_DIR");
    OpenAndTakeRequest();
    main().Debug1Click();
    ASSERT_TRUE(WaitFor([&] { return debug().isVisible(); }));
    // The longest texts each value can take, then a record of the emulator.
    StatusBytes longest = SampleStatusRecord();
    longest[10] = 4;                            // "Simcard inválido"
    longest[36] = 5;                            // "Registrado (ROAMING)"
    longest[37] = 0;                            // "Não registrado"
    longest[130] = 0;                           // "Desligada"
    Put(longest, 6, {0x6A, 0x0D, 0x5F, 0xFF});  // a Wednesday in September
    Put(longest, 42, {255, 255, 255});
    Put(longest, 112, {0xFF, 0xFF, 0xFF, 0xFF});  // -2147.483648
    // 160 is the record length, and it is the only length that decodes.
    debug().OnStatusReply(longest.data(), 160);

    auto* tabs = Find<QTabWidget>("PageControlDebug");
    // For each tab, makes it current and processes events so the layout settles. Every visible
    // text label must then be at least as wide as its size hint and lie wholly inside the tab
    // page.
    auto checkTabs = [&](const char* what) {
        for (int index = 0; index < tabs->count(); ++index) {
            tabs->setCurrentIndex(index);
            QApplication::processEvents();
            for (QLabel* label : tabs->widget(index)->findChildren<QLabel*>()) {
                // Labels that hold a pixmap have no text to clip, so they are skipped.
                if (!label->isHidden() && label->pixmap().isNull()) {
                    EXPECT_GE(label->width(), label->sizeHint().width())
                        << what << ": " << label->text().toStdString();
                    // The label's geometry is in its parent's coordinates, so it is shifted by the
                    // parent's offset within the page before the containment test.
                    EXPECT_TRUE(tabs->widget(index)->rect().contains(label->geometry().translated(
                        label->parentWidget()->mapTo(tabs->widget(index), QPoint(0, 0)))))
                        << what << ": " << label->text().toStdString();
                }
            }
        }
    };
    checkTabs("longest texts");

    const Bytes record = EmulatorRecord();
    debug().OnStatusReply(record.data(), 160);
    checkTabs("emulator record");
    tabs->setCurrentIndex(0);

    // The top strip during a playback, with a long file name.
    prompts.answers.push_back(
        QString::fromStdString(Path("LogRastreador_001234567_07122026_112035")));
    // The first click records under the long name and the second stops. NomeArq keeps showing the
    // name after the recording ends, so its width is checked at that point.
    Find<QCheckBox>("CheckBoxLog")->click();
    Find<QCheckBox>("CheckBoxLog")->click();
    auto* nomeArq = Find<QLabel>("NomeArq");
    EXPECT_GE(nomeArq->width(), nomeArq->sizeHint().width());

    if (dir.isEmpty()) {
        return;
    }
    ASSERT_TRUE(QDir().mkpath(dir));
    const char* names[] = {"debug-rastreador", "debug-modem", "debug-gps", "debug-fila",
                           "debug-status"};
    for (int index = 0; index < tabs->count(); ++index) {
        tabs->setCurrentIndex(index);
        QApplication::processEvents();
        EXPECT_TRUE(
            debug().grab().save(QDir(dir).filePath(QString::fromLatin1(names[index]) + ".png")));
    }
    tabs->setCurrentIndex(0);
    // Writes two copies of the emulator record, so the first tick leaves the playback running with
    // its controls on view.
    WriteBytes(Path("play.bin"), LogOf({record, record}));
    prompts.answers.push_back(QString::fromStdString(Path("play.bin")));
    Find<QAction>("Lerarquivogerado1")->trigger();
    // Stops the timer and steps once by hand, so the screenshot always shows the first entry.
    debug().replayTimer()->stop();
    debug().TimerLerArquivoTimer();
    QApplication::processEvents();
    EXPECT_TRUE(debug().grab().save(QDir(dir).filePath("debug-playback.png")));
    Find<QAction>("Lerarquivogerado1")->trigger();
}

}  // namespace
}  // namespace travo::test
