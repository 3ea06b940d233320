// The diagnostics window over a real pseudo-terminal: its layout, the status polling, and
// every status reply applied to the tabs.
#include <QAction>
#include <QCheckBox>
#include <QMenuBar>
#include <QProgressBar>
#include <QTabWidget>
#include <QToolButton>
#include <set>

#include "DebugWindowFixture.h"
#include "link/FrameCodec.h"

namespace travo::test {
namespace {

using L = StatusLabel;

// The request line has an empty payload and command byte 0x83, and the tests count its copies in
// the peer's traffic with CountOf.
const std::string kStatusRequestLine = BuildFrameLine(nullptr, 0, 0x83);

TEST_F(DebugWindowTest, WindowControlsAsBuilt) {
    EXPECT_EQ(debug().objectName(), "FormDebug");
    EXPECT_EQ(debug().windowTitle(), "Debug");
    EXPECT_EQ(debug().width(), 748);
    // The menu bar's size hint is subtracted, so 525 is the height of the area below the menu.
    EXPECT_EQ(debug().height() - debug().menuBar()->sizeHint().height(), 525);
    // An equal minimum and maximum size means the window cannot be resized.
    EXPECT_EQ(debug().minimumSize(), debug().maximumSize());
    EXPECT_FALSE(debug().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(debug().isVisible());

    EXPECT_EQ(Find<QAction>("Sair1")->text(), "Sair");
    EXPECT_EQ(Find<QAction>("Lerarquivogerado1")->text(), "Ler arquivo de log gerado");
    EXPECT_EQ(Find<QLabel>("Label7")->text(), "Salvar dados em arquivo:");
    EXPECT_EQ(Find<QCheckBox>("CheckBoxLog")->text(), "Sim");
    EXPECT_FALSE(Find<QCheckBox>("CheckBoxLog")->isChecked());
    EXPECT_EQ(Find<QLabel>("Label8")->text(), "Nome do arquivo:");
    EXPECT_EQ(Find<QLabel>("NomeArq")->text(), "");
    EXPECT_EQ(Find<QLabel>("Label545")->text(), "Progresso leitura:");
    EXPECT_EQ(Find<QLabel>("Label548")->text(), "Total msg:");
    EXPECT_EQ(Find<QCheckBox>("ChkSalvarLatLong")->text(), "Salvar lat/long");
    EXPECT_EQ(Find<QToolButton>("SpBtVelocidade")->text(), "2x");
    EXPECT_TRUE(Find<QToolButton>("SpBtPause")->text().isEmpty());
    EXPECT_FALSE(Find<QToolButton>("SpBtPause")->icon().isNull());
    // The replay controls all start hidden, whatever text they carry.
    for (const char* name : {"Label545", "ProgressBar", "SpBtPause", "SpBtVelocidade", "Label548",
                             "ChkSalvarLatLong"}) {
        EXPECT_TRUE(Find<QWidget>(name)->isHidden()) << name;
    }

    EXPECT_TRUE(pollingRanFromStart);
    EXPECT_EQ(debug().pollingTimer()->objectName(), "TimerPolling");
    EXPECT_EQ(debug().pollingTimer()->interval(), 500);
    EXPECT_EQ(debug().replayTimer()->objectName(), "TimerLerArquivo");
    EXPECT_EQ(debug().replayTimer()->interval(), 1000);
    EXPECT_FALSE(debug().replayTimer()->isActive());
    EXPECT_EQ(debug().state().lastSerialNumber, 0u);
}

TEST_F(DebugWindowTest, FiveTabsOfBoldCaptionsAndBlueValuesThenTheTrends) {
    auto* tabs = Find<QTabWidget>("PageControlDebug");
    ASSERT_NE(tabs, nullptr);
    // The five status tabs come first and unchanged; the trends and the track follow them.
    ASSERT_EQ(tabs->count(), 7);
    const char* captions[] = {"Rastreador", "Modem",    "GPS",    "Fila",
                              "Status",     "Gráficos", "Trajeto"};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(tabs->tabText(k), captions[k]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);

    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        QLabel* label = Label(StatusLabelAt(k));
        ASSERT_NE(label, nullptr) << StatusLabelName(StatusLabelAt(k));
        EXPECT_EQ(label->text(), "Sem informação");
        EXPECT_TRUE(label->font().bold());
        // Pure blue is the starting colour of every value label, and later tests use it to mean
        // "untouched".
        EXPECT_EQ(Colour(label), QColor(0, 0, 255));
        // Each value label sits on the tab of its number.
        const int tab = StatusLabelTab(StatusLabelAt(k)) - 1;
        EXPECT_TRUE(tabs->widget(tab)->isAncestorOf(label)) << label->objectName().toStdString();
    }
    // Captions are bold and keep the window-text colour.
    for (const char* caption : {"Versão de hardware:", "Nível de sinal (bar):", "ERB LAC",
                                "Hodômetro atual:", "Numero IP envio:", "Status bloqueador:"}) {
        QLabel* found = nullptr;
        // The loop keeps the last label with the matching text, and the test only needs one to
        // exist.
        for (QLabel* label : tabs->findChildren<QLabel*>()) {
            if (label->text() == QString::fromUtf8(caption)) {
                found = label;
            }
        }
        ASSERT_NE(found, nullptr) << caption;
        EXPECT_TRUE(found->font().bold()) << caption;
        // Captions take the tab widget's WindowText colour, unlike the blue value labels.
        EXPECT_EQ(Colour(found), tabs->palette().color(QPalette::WindowText)) << caption;
    }
}

TEST_F(DebugWindowTest, SixSignalPicturesStackedWithNoSignalOnTop) {
    QWidget* modem = Find<QTabWidget>("PageControlDebug")->widget(1);
    for (int bars = 0; bars <= 5; ++bars) {
        QLabel* picture = Picture(bars);
        ASSERT_NE(picture, nullptr) << bars;
        EXPECT_EQ(picture->size(), QSize(57, 30));
        EXPECT_FALSE(picture->isHidden());
        EXPECT_TRUE(modem->isAncestorOf(picture));
        // All six pictures share picture 0's geometry, so they sit stacked and only the topmost
        // one can be seen.
        EXPECT_EQ(picture->geometry(), Picture(0)->geometry());
    }
    // What is seen there is the no-signal picture: five grey bars, no green.
    const QImage seen = Picture(0)->parentWidget()->grab().toImage();
    int green = 0;
    int grey = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            const QColor c = seen.pixelColor(x, y);
            green += c == QColor(0, 128, 0);
            grey += c == QColor(192, 192, 192);
        }
    }
    EXPECT_EQ(green, 0);
    // The threshold is 5 * 9 * 6 - 1 = 269, so at least 270 grey pixels must be seen.
    EXPECT_GT(grey, 5 * 9 * 6 - 1);
}

TEST_F(DebugWindowTest, StatusRequestsGoOutEvery500msWhetherShownOrNot) {
    OpenAndTakeRequest();
    debug().pollingTimer()->start();  // real time: the window has never been shown
    const std::string sent = peer.ReadUntil(
        [](const std::string& s) { return CountOf(s, kStatusRequestLine) >= 3; }, 5000);
    debug().pollingTimer()->stop();
    EXPECT_GE(CountOf(sent, kStatusRequestLine), 3u);
    EXPECT_EQ(CountOf(sent, kIdentificationLine), 0u);
    // rfind with position 0 is a prefix check on the built request line.
    EXPECT_EQ(kStatusRequestLine.rfind("AT+BIN:BF000583", 0), 0u);
    peer.Take();

    // On screen: the main window's identification requests stop, the status requests go on.
    main().Debug1Click();
    ASSERT_TRUE(debug().isVisible());
    // The ticks are driven by hand, so the counts are exact: ten ticks of each timer give ten
    // status requests and no identification requests.
    for (int tick = 0; tick < 10; ++tick) {
        main().TimerPollingTimer();
        debug().TimerPollingTimer();
    }
    const std::string whileShown = peer.ReadFor(100);
    EXPECT_EQ(CountOf(whileShown, kIdentificationLine), 0u);
    EXPECT_EQ(CountOf(whileShown, kStatusRequestLine), 10u);
}

TEST_F(DebugWindowTest, NothingIsSentWhileThePortIsClosed) {
    // Both ticks fall while the port is closed, once before opening and once after closing, so the
    // peer must read nothing.
    debug().TimerPollingTimer();
    OpenAndTakeRequest();
    main().MenuSerialFecharClick();
    debug().TimerPollingTimer();
    EXPECT_EQ(peer.ReadFor(50), "");
}

TEST_F(DebugWindowTest, DebugOpensOnlyWithThePortOpenAndSairHidesIt) {
    // With the port still closed the click leaves the window hidden.
    main().Debug1Click();
    EXPECT_FALSE(debug().isVisible());
    OpenAndTakeRequest();
    main().Debug1Click();
    ASSERT_TRUE(WaitFor([&] { return debug().isVisible(); }));
    EXPECT_EQ(debug().windowModality(), Qt::ApplicationModal);
    // Triggering Sair1 hides the window, and the check below shows the polling timer keeps its 500
    // ms interval.
    Find<QAction>("Sair1")->trigger();
    EXPECT_FALSE(debug().isVisible());
    // Timers run on while hidden.
    EXPECT_EQ(debug().pollingTimer()->interval(), 500);
}

TEST_F(DebugWindowTest, ALiveRecordFillsEveryTabEvenWhileHidden) {
    OpenAndTakeRequest();
    const StatusBytes record = SampleStatusRecord();
    Deliver(0x02, RecordBytes(record));
    // Expected texts and colours come from decoding the same record with DecodeDebugStatus, so
    // this checks that the window applies the decoder's view. A label whose decoded colour is
    // absent keeps its starting blue.
    const DebugStatusView view = *DecodeDebugStatus(record.data(), record.size());
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const QLabel* label = Label(StatusLabelAt(k));
        EXPECT_EQ(label->text().toStdString(), view.labels[k].text)
            << label->objectName().toStdString();
        const QColor expected = view.labels[k].colour ? ColourOf(*view.labels[k].colour)
                                                      : QColor(0, 0, 255);  // untouched
        EXPECT_EQ(Colour(label), expected) << label->objectName().toStdString();
    }
    // Fixed spot checks against the sample record, so a shared mistake in the decoder and the test
    // would still show up.
    EXPECT_EQ(Label(L::Aba2_1)->text(), "Serviço limitado");
    EXPECT_EQ(Colour(Label(L::Aba2_1)), QColor(255, 0, 0));
    EXPECT_EQ(Colour(Label(L::Aba2_2)), QColor(0, 128, 0));
    EXPECT_EQ(Label(L::Aba3_6)->text(), "-23.550520");
    EXPECT_EQ(Label(L::Aba3_1)->toolTip(), "256");
    // Only the three-bar picture is left shown after the sample record.
    EXPECT_EQ(ShownPictures(), std::vector<int>{3});
    EXPECT_EQ(debug().state().lastSerialNumber, 1234567u);
    // The record was applied while the window stayed hidden.
    EXPECT_FALSE(debug().isVisible());
}

TEST_F(DebugWindowTest, ExactlyOnePictureAfterEveryRecord) {
    // Pairs of (value written to byte 11, picture expected), e.g. 24 shows picture 4 and 25
    // picture 5, 99 falls back to 0, and 100 and 255 show 5.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 0},  {99, 0},  {2, 1},   {24, 4}, {25, 5},
                                         {31, 5}, {98, 5}, {100, 5}, {255, 5}, {8, 2},  {14, 3}};
    StatusBytes record = SampleStatusRecord();
    for (const auto& [rssi, bars] : cases) {
        record[11] = static_cast<std::uint8_t>(rssi);
        // The reply goes straight to OnStatusReply with length 160, skipping the link and the
        // port.
        debug().OnStatusReply(record.data(), 160);
        EXPECT_EQ(ShownPictures(), std::vector<int>{bars}) << "rssi " << rssi;
    }
}

TEST_F(DebugWindowTest, AWrongLengthChangesNothingButStillRenewsTheReplyWatch) {
    OpenAndTakeRequest();
    StatusBytes record = SampleStatusRecord();
    Deliver(0x02, RecordBytes(record));
    const TabsSnapshot before = Snapshot();

    // 159 and 161 lie on either side of the accepted 160, and 0 is an empty payload.
    for (std::size_t length : {159u, 161u, 0u}) {
        for (int tick = 0; tick < 4; ++tick) {
            // Four unanswered ticks bring the reply watch down to 1, as the ASSERT below requires.
            main().TimerPollingTimer();
        }
        ASSERT_EQ(link.connection().watch.replyWatch, 1);
        Bytes payload(length, 0x42);  // every field different from the sample
        Deliver(0x02, payload);
        // A reply of the wrong length leaves the tabs as they were, yet the watch below is reset
        // to 5.
        EXPECT_EQ(Snapshot(), before) << length;
        EXPECT_EQ(debug().state().lastSerialNumber, 1234567u) << length;
        EXPECT_EQ(link.connection().watch.replyWatch, 5) << length;
    }
}

TEST_F(DebugWindowTest, ShowingClearsExactlyTheListedValues) {
    StatusBytes record = SampleStatusRecord();
    record[69] = 1;   // server up: green
    record[101] = 1;  // GPS valid: green
    record[132] = 1;  // external battery ok: green
    record[10] = 1;   // connection "Sem ERB": red
    record[137] = 0;  // blocker "Desbloqueado": green
    // Applied while the window is hidden, so the effect of showing it can be measured against this
    // state.
    debug().OnStatusReply(record.data(), 160);
    const TabsSnapshot applied = Snapshot();
    ASSERT_EQ(ShownPictures(), std::vector<int>{3});

    OpenAndTakeRequest();
    main().Debug1Click();
    ASSERT_TRUE(debug().isVisible());

    // kept lists the labels whose text survives showing, and blue lists those whose colour goes
    // back to blue. Every other label has its text reset to "Sem informação" but keeps the colour
    // the record gave it, e.g. Aba2_1 stays red and Aba5_5 green.
    const std::set<L> kept = {L::Aba1_11, L::Aba1_12, L::Aba2_12, L::Aba2_13, L::Aba2_14,
                              L::Aba2_15, L::Aba2_16, L::Aba2_20, L::Aba2_21, L::Aba2_22};
    const std::set<L> blue = {L::Aba2_4, L::Aba3_2, L::Aba5_1, L::Aba5_2};
    for (std::size_t k = 0; k < kStatusLabelCount; ++k) {
        const L which = StatusLabelAt(k);
        const QLabel* label = Label(which);
        const std::string name = label->objectName().toStdString();
        EXPECT_EQ(label->text(), kept.count(which) ? applied.texts[k] : QString("Sem informação"))
            << name;
        EXPECT_EQ(Colour(label), blue.count(which) ? QColor(0, 0, 255) : applied.colours[k])
            << name;
    }
    EXPECT_EQ(Colour(Label(L::Aba2_1)), QColor(255, 0, 0));
    EXPECT_EQ(Colour(Label(L::Aba5_5)), QColor(0, 128, 0));
    // Kept texts and the Aba3_1 tooltip survive showing unchanged.
    EXPECT_EQ(Label(L::Aba1_11)->text(), "0x5F5E1000");
    EXPECT_EQ(Label(L::Aba2_21)->text(), "Sim");
    EXPECT_EQ(Label(L::Aba3_1)->toolTip(), "256");
    // The bar pictures are hidden; the no-signal one keeps its visibility (hidden here).
    EXPECT_EQ(ShownPictures(), std::vector<int>{});

    // The next record shows its picture again.
    debug().OnStatusReply(record.data(), 160);
    EXPECT_EQ(ShownPictures(), std::vector<int>{3});
}

TEST_F(DebugWindowTest, OnTheFirstShowingTheNoSignalPictureIsOnView) {
    OpenAndTakeRequest();
    main().Debug1Click();
    ASSERT_TRUE(debug().isVisible());
    // With no record yet, showing the window hides the bar pictures 1 to 5 and leaves picture 0,
    // which starts shown, as the only one on view.
    EXPECT_EQ(ShownPictures(), std::vector<int>{0});
    Find<QTabWidget>("PageControlDebug")->setCurrentIndex(1);
    // isVisible only becomes true once the Modem tab is current, since it needs every ancestor to
    // be visible.
    EXPECT_TRUE(Picture(0)->isVisible());
}

TEST_F(DebugWindowTest, SwitchingTabsSendsAndChangesNothing) {
    OpenAndTakeRequest();
    Deliver(0x02, RecordBytes(SampleStatusRecord()));
    main().Debug1Click();
    const TabsSnapshot before = Snapshot();
    auto* tabs = Find<QTabWidget>("PageControlDebug");
    // Visits every status tab and ends back on the first, and processEvents lets any handler for
    // the tab change run before the checks.
    for (int index : {1, 2, 3, 4, 0}) {
        tabs->setCurrentIndex(index);
        QCoreApplication::processEvents();
    }
    // No bytes reach the peer while tabs change.
    EXPECT_EQ(peer.ReadFor(50), "");
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(DebugWindowTest, TheLabelsKeepTheirValuesWhenThePortCloses) {
    OpenAndTakeRequest();
    Deliver(0x02, RecordBytes(SampleStatusRecord()));
    main().Debug1Click();
    const TabsSnapshot shown = Snapshot();
    main().MenuSerialFecharClick();
    // A tick after the port closes neither sends a request nor clears the labels.
    debug().TimerPollingTimer();
    EXPECT_TRUE(debug().isVisible());
    EXPECT_EQ(Snapshot(), shown);
    EXPECT_EQ(peer.ReadFor(50), "");
}

}  // namespace
}  // namespace travo::test

namespace travo::test {
namespace {

// The health line counts this link only: requests left unanswered on one port do not follow
// the technician to the next.
TEST_F(DebugWindowTest, TheLinkHealthStartsAgainWithEachPort) {
    OpenAndTakeRequest();
    for (int tick = 0; tick < 4; ++tick) {
        // No reply comes to these requests, so after four ticks the health line reads three
        // unanswered.
        debug().TimerPollingTimer();  // nobody answers the status requests
    }
    auto* health = Find<QLabel>("LabelSaudeLink");
    EXPECT_TRUE(health->text().endsWith("Sem resposta: 3")) << health->text().toStdString();
    // Closing and reopening the port starts the counts again, so one request and one reply give
    // one frame received and none unanswered.
    main().MenuSerialFecharClick();
    OpenAndTakeRequest();
    debug().TimerPollingTimer();
    Deliver(0x02, RecordBytes(SampleStatusRecord()));
    // The whole text is pinned, so every discard counter must also read zero.
    EXPECT_EQ(health->text(),
              "Quadros recebidos: 1   Descartados: CRC 0, tamanho 0, marcador 0, ruído 0 bytes   "
              "Sem resposta: 0");
}

}  // namespace
}  // namespace travo::test
