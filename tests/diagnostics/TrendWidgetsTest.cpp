/*
 * Drives the diagnostics window's trend tabs on screen. TrendTabs adds a chart page and a track
 * page to a StatusTabs widget, and records go in through AddRecord. Each check fires the refresh
 * by hand, grabs the page as an image, and looks for pixels near a series's colour. FakePrompts
 * answers the save dialogs and questions from a queue and records what was shown, and the fixture
 * checks that nothing is left over. The cases cover gaps, zoom and pan through wheel and drag
 * events, the fitted track and its jump marks, drawing the track bit by bit, PNG saving, and how
 * often the refresh timer repaints.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "support_qt/FakePrompts.h"
#include "DriveRecords.h"
#include "StatusRecordFixture.h"
#include "ui/debug/StatusTabs.h"
#include "ui/debug/TrendTabs.h"
#include "ui/widgets/TrackView.h"
#include "ui/widgets/TrendChart.h"

// Lets gtest print a QString as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace travo {
namespace {

using test::FakePrompts;

constexpr std::int64_t kStartMs = 1796642400000;  // 7 December 2026, 11:20:00 UTC
const QColor kRssiColour(0, 0, 160);
const QColor kSpeedColour(0, 110, 110);

// The five status tabs and the two of the trends, at the size of the diagnostics window's tab
// area, on screen.
class TrendWidgets : public ::testing::Test {
protected:
    // Readings start from the decoded sample record with a fix at a fixed place, RSSI 20 and speed
    // 50, so each test changes only the fields it varies.
    TrendWidgets() {
        trends.AddTo(&tabs);
        tabs.resize(748, 440);
        tabs.show();
        const test::StatusBytes record = test::SampleStatusRecord();
        view = *DecodeDebugStatus(record.data(), record.size());
        view.readings.gpsFixValid = true;
        view.readings.latitude = -23.5;
        view.readings.longitude = -46.6;
        view.readings.rssi = 20;
        view.readings.speed = 50;
    }
    ~TrendWidgets() override { prompts.CheckNothingLeft(); }

    // Calling the refresh timer's handler directly draws pending records at once; processEvents
    // lets the paint happen before the grab.
    QImage Shot(QWidget* page) {
        tabs.setCurrentWidget(page);
        trends.RefreshTimerTimeout();
        QApplication::processEvents();
        return page->grab().toImage();
    }
    QImage ChartShot() {
        const QImage page = Shot(trends.chartPage());
        // Cropped to the chart's geometry so pixel coordinates line up with the chart's own
        // PanelRect and XOf.
        return page.copy(trends.chart()->geometry());
    }

    FakePrompts prompts;
    StatusTabs tabs{nullptr};
    TrendTabs trends{prompts};
    DebugStatusView view;
};

// Pixels of about `colour` (antialiasing blends the edges) within `area`, as x, y pairs.
std::vector<QPoint> PixelsOf(const QImage& image, const QRect& area, const QColor& colour) {
    std::vector<QPoint> found;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel matches when its channel differences add up to under 60: for colour (0, 0,
            // 160), the pixel (20, 20, 150) differs by 50 and counts.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60) {
                found.emplace_back(x, y);
            }
        }
    }
    return found;
}

TEST_F(TrendWidgets, TwoTabsAfterTheFiveOthers) {
    ASSERT_EQ(tabs.count(), 7);
    EXPECT_EQ(tabs.tabText(4), QStringLiteral("Status"));
    EXPECT_EQ(tabs.tabText(5), QStringLiteral("Gráficos"));
    EXPECT_EQ(tabs.tabText(6), QStringLiteral("Trajeto"));
    EXPECT_EQ(tabs.widget(5), trends.chartPage());
    EXPECT_EQ(tabs.widget(6), trends.trackPage());
    EXPECT_EQ(tabs.findChild<TrendChart*>(QStringLiteral("TrendChart")), trends.chart());
    EXPECT_EQ(tabs.findChild<TrackView*>(QStringLiteral("TrackView")), trends.trackView());
    EXPECT_EQ(tabs.currentIndex(), 0);
}

// A one-record dip in hours of records, far narrower than a pixel, still reaches down.
TEST_F(TrendWidgets, AShortDipInALongSessionStaysVisible) {
    for (bool withDip : {false, true}) {
        trends.Clear();
        // Six hours at two records a second is 43200 records, far more than the chart has pixels.
        const int records = 6 * 3600 * 2;
        const int dipAt = 17001;
        for (int k = 0; k < records; ++k) {
            view.readings.rssi = withDip && k == dipAt ? 3 : 20;
            trends.AddRecord(view, kStartMs + 500LL * k);
        }
        trends.BtnSessaoGraficosClick();
        const QImage chart = ChartShot();
        const QRect panel = trends.chart()->PanelRect(TrendSeries::Rssi);
        // RSSI 20 lies in the upper half of the 0 to 31 axis; 3 near its bottom.
        const QRect lowest(panel.left(), panel.bottom() - panel.height() / 5, panel.width(),
                           panel.height() / 5);
        const std::vector<QPoint> low = PixelsOf(chart, lowest, kRssiColour);
        if (!withDip) {
            EXPECT_TRUE(low.empty());
            EXPECT_FALSE(PixelsOf(chart, panel, kRssiColour).empty());
            continue;
        }
        ASSERT_FALSE(low.empty());
        // XOf gives the chart x of a time; every low pixel must lie within 2 px of the dip's x.
        const double x = trends.chart()->XOf(kStartMs + 500LL * dipAt);
        for (const QPoint& p : low) {
            EXPECT_NEAR(p.x(), x, 2.0);
        }
    }
}

TEST_F(TrendWidgets, ARecordWithoutAFixLeavesAGapNotAZero) {
    // Ten minutes; from 4 to 6 minutes no fix (the record then says speed 0).
    for (int k = 0; k < 1200; ++k) {
        const bool fix = k < 480 || k >= 720;
        view.readings.gpsFixValid = fix;
        view.readings.speed = fix ? 50 : 0;
        trends.AddRecord(view, kStartMs + 500LL * k);
    }
    const QImage chart = ChartShot();
    TrendChart* c = trends.chart();
    const QRect speed = c->PanelRect(TrendSeries::Speed);
    const auto columns = [&](std::int64_t fromMs, std::int64_t toMs) {
        const int left = static_cast<int>(c->XOf(fromMs));
        const int right = static_cast<int>(c->XOf(toMs));
        return QRect(left, speed.top(), right - left, speed.height());
    };
    // 245 s to 355 s lies inside the gap, records 480 to 719 at 500 ms each, or 240 s to 360 s.
    EXPECT_TRUE(
        PixelsOf(chart, columns(kStartMs + 245000, kStartMs + 355000), kSpeedColour).empty());
    EXPECT_FALSE(
        PixelsOf(chart, columns(kStartMs + 60000, kStartMs + 230000), kSpeedColour).empty());
    // The fix strip: green with a fix, red without.
    const QRect strip = c->PanelRect(TrendSeries::GpsFix);
    const int y = strip.center().y();
    EXPECT_EQ(chart.pixelColor(static_cast<int>(c->XOf(kStartMs + 100000)), y), QColor(0, 128, 0));
    EXPECT_EQ(chart.pixelColor(static_cast<int>(c->XOf(kStartMs + 300000)), y), QColor(255, 0, 0));
}

QLabel* RangeText(QWidget* page) {
    return page->findChild<QLabel*>(QStringLiteral("LabelFaixaGraficos"));
}

TEST_F(TrendWidgets, ZoomingStopsFollowingUntilAskedAgain) {
    for (int k = 0; k < 2400; ++k) {
        trends.AddRecord(view, kStartMs + 500LL * k);
    }
    ChartShot();
    QLabel* rangeText = RangeText(trends.chartPage());
    ASSERT_NE(rangeText, nullptr);
    // The default range follows and is labelled as the last ten minutes.
    EXPECT_EQ(rangeText->text(), QStringLiteral("Últimos 10 min"));

    TrendChart* chart = trends.chart();
    const QPointF at = chart->PlotRect().center();
    // A vertical delta of 120 is one wheel notch.
    QWheelEvent wheel(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_EQ(trends.session().range().mode(), RangeMode::Frozen);
    // One notch zooms in by a fifth about the time under the pointer.
    const TimeRange frozen = trends.session().VisibleRange();
    EXPECT_EQ(frozen.SpanMs(), 8 * 60 * 1000);
    // 2400 records span 20 minutes, so the zoomed range lies within the last ten.
    EXPECT_GT(frozen.fromMs, kStartMs + 600000);
    EXPECT_LT(frozen.toMs, kStartMs + 1200000);
    const auto text = [](std::int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    };
    EXPECT_EQ(rangeText->text(), text(frozen.fromMs) + QStringLiteral(" a ") + text(frozen.toMs));
    EXPECT_TRUE(rangeText->text().startsWith(QStringLiteral("07/12/2026 11:3")));
    // New records leave the range where it is.
    trends.AddRecord(view, kStartMs + 1300000);
    EXPECT_EQ(trends.session().VisibleRange(), frozen);

    trends.BtnSessaoGraficosClick();
    EXPECT_EQ(rangeText->text(), QStringLiteral("Sessão inteira"));
    EXPECT_EQ(trends.session().VisibleRange().fromMs, kStartMs);
    trends.BtnSeguirGraficosClick();
    EXPECT_EQ(rangeText->text(), QStringLiteral("Últimos 10 min"));
    EXPECT_EQ(trends.session().VisibleRange().toMs, kStartMs + 1300000);
}

// Press, one move with the left button held, then release, each sent straight to the widget.
void Drag(QWidget* widget, QPoint from, QPoint to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST_F(TrendWidgets, DraggingScrollsBackAndToTheNewestFollowsAgain) {
    for (int k = 0; k < 2400; ++k) {
        trends.AddRecord(view, kStartMs + 500LL * k);
    }
    ChartShot();
    TrendChart* chart = trends.chart();
    const QRect plot = chart->PlotRect();
    const TimeRange before = trends.session().VisibleRange();
    // Half the width to the right: five minutes further back.
    Drag(chart, plot.center(), plot.center() + QPoint(plot.width() / 2, 0));
    EXPECT_EQ(trends.session().range().mode(), RangeMode::Frozen);
    const TimeRange back = trends.session().VisibleRange();
    EXPECT_EQ(back.SpanMs(), before.SpanMs());
    EXPECT_NEAR(static_cast<double>(before.toMs - back.toMs), 300000.0, 1000.0);
    // Further than that to the left reaches the newest record: following again.
    Drag(chart, plot.center(), plot.center() - QPoint(plot.width(), 0));
    EXPECT_EQ(trends.session().range().mode(), RangeMode::Follow);
    trends.AddRecord(view, kStartMs + 1300000);
    EXPECT_EQ(trends.session().VisibleRange().toMs, kStartMs + 1300000);
}

TEST_F(TrendWidgets, TheTrackFitsAndMarksStartEndAndJumps) {
    for (const auto& record : test::DemoDrive(kStartMs)) {
        const auto decoded = DecodeDebugStatus(record.bytes.data(), record.bytes.size());
        trends.AddRecord(*decoded, record.receivedMs, TrendSource::Playback);
    }
    const TrackProjection& track = trends.session().track();
    ASSERT_GT(track.size(), 1000u);
    EXPECT_EQ(track.jumpCount(), 2u);  // out to the reflection and back
    const QImage page = Shot(trends.trackPage());
    TrackView* map = trends.trackView();
    const QImage image = page.copy(map->geometry());
    std::size_t jumpIndex = 0;
    for (std::size_t i = 0; i < track.size(); ++i) {
        // The fit keeps every point of the track inside the view.
        EXPECT_TRUE(map->rect().contains(map->ToWidget(track[i].at).toPoint())) << i;
        if (track[i].jump && jumpIndex == 0) {
            jumpIndex = i;
        }
    }
    const QPoint start = map->ToWidget(track[0].at).toPoint();
    const QPoint end = map->ToWidget(track[track.size() - 1].at).toPoint();
    // The start is marked green and the end red.
    EXPECT_EQ(image.pixelColor(start), QColor(0, 128, 0));
    EXPECT_EQ(image.pixelColor(end), QColor(255, 0, 0));
    // The jump's dashed line and its cross at the far end.
    const QPointF from = map->ToWidget(track[jumpIndex - 1].at);
    const QPointF to = map->ToWidget(track[jumpIndex].at);
    // The cross at the jump's far end is drawn in purple within 5 px of that point.
    EXPECT_FALSE(
        PixelsOf(image, QRect(to.toPoint() - QPoint(5, 5), QSize(11, 11)), QColor(200, 0, 200))
            .empty());
    EXPECT_GT(std::abs(to.x() - from.x()), 20.0);

    // The wheel stops the fitting; "Ajustar" brings it back.
    QWheelEvent wheel(QPointF(50, 50), map->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(map, &wheel);
    EXPECT_FALSE(map->following());
    trends.BtnSeguirTrajetoClick();
    EXPECT_TRUE(map->following());
    // A new session is fitted whatever was done to the view of the last one.
    QApplication::sendEvent(map, &wheel);
    EXPECT_FALSE(map->following());
    view.readings.latitude = -22.9;
    view.readings.longitude = -43.2;
    // A live record after played ones starts a new session: the track holds only it, and the view
    // fits again.
    trends.AddRecord(view, kStartMs, TrendSource::Live);
    Shot(trends.trackPage());
    EXPECT_TRUE(map->following());
    EXPECT_EQ(trends.session().track().size(), 1u);
}

// A repaint adds only the points that arrived since the last one; the picture must be the one
// a repaint of every point from scratch gives.
TEST_F(TrendWidgets, TheTrackDrawnBitByBitEqualsTheTrackDrawnAtOnce) {
    TrackView* track = trends.trackView();
    std::int64_t ms = kStartMs;
    auto add = [&](double north, double east, std::uint16_t speed) {
        // Roughly metres per degree at -23.5; exact values do not matter, since both pictures are
        // drawn from the same records.
        view.readings.latitude = -23.5 + north / 111195.08;
        view.readings.longitude = -46.6 + east / 102000.0;
        view.readings.speed = speed;
        trends.AddRecord(view, ms += 500);
    };
    for (int k = 0; k <= 100; ++k) {
        add(std::sin(k / 10.0) * 200, k * 8.0, 40);  // east, waving
    }
    // The first repaint draws the opening 101 points; the next draws only those added since.
    Shot(trends.trackPage());
    for (int k = 0; k < 60; ++k) {
        // Back west inside what is on view, faster, and one jump.
        add(-100 + (k == 30 ? 250 : 0), 800 - k * 10.0, 70);
    }
    // The new view fits the bounds too, so the picture can only match if this one is still
    // fitting.
    ASSERT_TRUE(track->following());
    const QImage bitByBit = Shot(trends.trackPage()).copy(track->geometry());
    // A new view of the same records fits the same bounds and draws every point at once.
    TrackView fresh(trends.session(), nullptr);
    fresh.resize(track->size());
    const QImage atOnce = fresh.grab().toImage();
    EXPECT_EQ(trends.session().track().jumpCount(), 2u);
    // Both are converted to RGB32 so the comparison looks only at pixel colours, not at image
    // formats.
    EXPECT_TRUE(bitByBit.convertToFormat(QImage::Format_RGB32) ==
                atOnce.convertToFormat(QImage::Format_RGB32));
}

TEST_F(TrendWidgets, SalvarImagemWritesThePngOfTheViewOnScreen) {
    for (int k = 0; k < 100; ++k) {
        trends.AddRecord(view, kStartMs + 500LL * k);
    }
    ChartShot();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString answer;
        QString written;  // empty: nothing is written
    };
    // .png is added when missing, an existing extension in any case is kept, and an empty answer
    // cancels.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("graficos")), dir.filePath(QStringLiteral("graficos.png"))},
        {dir.filePath(QStringLiteral("a.PNG")), dir.filePath(QStringLiteral("a.PNG"))},
        {QString(), QString()},  // cancelled
    };
    for (const Case& c : cases) {
        prompts.answers.push_back(c.answer);
        trends.BtnSalvarGraficosClick();
        if (c.written.isEmpty()) {
            continue;
        }
        const QImage saved(c.written, "PNG");
        EXPECT_EQ(saved.size(), trends.chart()->size()) << c.written.toStdString();
    }
    // Exactly two files: the cancel wrote nothing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);

    prompts.answers.push_back(dir.filePath(QStringLiteral("trajeto")));
    trends.BtnSalvarTrajetoClick();
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral("trajeto.png"))).size(),
              trends.trackView()->size());

    prompts.answers.push_back(dir.filePath(QStringLiteral("no/such/folder/x")));
    trends.BtnSalvarTrajetoClick();
    const std::string error = "Erro ao tentar gravar a imagem \"" +
                              dir.filePath(QStringLiteral("no/such/folder/x.png")).toStdString() +
                              "\" (a pasta não existe).";
    // A missing folder brings an error box naming the full path with .png added.
    EXPECT_EQ(prompts.Take(), std::vector<test::ShownPrompt>{test::ErrorBox(error.c_str())});

    // An image already there is replaced only when the technician agrees.
    const QString trajeto = dir.filePath(QStringLiteral("trajeto.png"));
    const test::ShownPrompt question{
        QStringLiteral("Salvar"),
        QStringLiteral("O arquivo \"%1\" já existe.\nDeseja substituí-lo?").arg(trajeto),
        PromptIcon::Question};
    // Emptying the existing file shows whether it was overwritten.
    QFile::resize(trajeto, 0);
    // The first answer is the file name and the second answers the overwrite question.
    prompts.answers = {dir.filePath(QStringLiteral("trajeto")), QStringLiteral("no")};
    trends.BtnSalvarTrajetoClick();
    EXPECT_EQ(prompts.Take(), std::vector<test::ShownPrompt>{question});
    EXPECT_EQ(QFileInfo(trajeto).size(), 0);
    prompts.answers = {dir.filePath(QStringLiteral("trajeto")), QStringLiteral("yes")};
    trends.BtnSalvarTrajetoClick();
    EXPECT_EQ(prompts.Take(), std::vector<test::ShownPrompt>{question});
    EXPECT_EQ(QImage(trajeto).size(), trends.trackView()->size());
}

// Eight records a second from a fast playback cost one repaint per refresh, not eight.
TEST_F(TrendWidgets, RecordsRepaintOncePerRefresh) {
    ChartShot();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    trends.chart()->installEventFilter(&counter);
    // Eight records 125 ms apart, one second's worth; processEvents after each gives any direct
    // repaint its chance.
    for (int k = 0; k < 8; ++k) {
        trends.AddRecord(view, kStartMs + 125LL * k);
        QApplication::processEvents();
    }
    // Nothing is painted while the refresh timer is pending.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_TRUE(trends.refreshTimer()->isActive());
    // Stopped so that only the timeout fired by hand paints.
    trends.refreshTimer()->stop();
    trends.RefreshTimerTimeout();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    trends.chart()->removeEventFilter(&counter);
}

// With hours on view a repaint a second is enough; ten minutes follow four times a second.
TEST_F(TrendWidgets, TheRefreshSlowsDownWithALongRangeOnView) {
    for (int k = 0; k < 4 * 3600 * 2; ++k) {
        trends.AddRecord(view, kStartMs + 500LL * k);
    }
    // Following ten minutes refreshes every 250 ms.
    EXPECT_EQ(trends.refreshTimer()->interval(), 250);
    trends.BtnSessaoGraficosClick();
    trends.refreshTimer()->stop();
    trends.AddRecord(view, kStartMs + 4 * 3600 * 1000);
    // Once the whole four hours are on view, the next record sets a one-second interval; following
    // again brings back 250 ms.
    EXPECT_EQ(trends.refreshTimer()->interval(), 1000);
    trends.BtnSeguirGraficosClick();
    trends.refreshTimer()->stop();
    trends.AddRecord(view, kStartMs + 4 * 3600 * 1000 + 500);
    EXPECT_EQ(trends.refreshTimer()->interval(), 250);
}

}  // namespace
}  // namespace travo
