// Cost of the diagnostics window's trend tabs over a full day of records (the history's
// bound): adding a record, decimating the visible range, and repainting the chart and the
// track at the size of the window's tab. The window adds a record twice a second live, eight
// times a second in an 8x playback, and repaints the tab on screen at most four times a second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QPainter>
#include <memory>

#include "DriveRecords.h"
#include "diagnostics/TrendSession.h"
#include "ui/SilentPrompts.h"
#include "ui/debug/TrendTabs.h"
#include "ui/widgets/TrackView.h"
#include "ui/widgets/TrendChart.h"

namespace {

using travo::DebugStatusView;

using NoPrompts = travo::SilentPrompts;

constexpr std::int64_t kStartMs = 1796642400000;

// The known drive, decoded once, played over and over: 24 hours at 2 Hz.
const std::vector<std::pair<std::int64_t, DebugStatusView>>& DayOfRecords() {
    static const auto records = [] {
        const auto drive = travo::test::DemoDrive(0);
        std::vector<std::pair<std::int64_t, DebugStatusView>> views;
        views.reserve(travo::kTrendCapacity);
        const std::int64_t loopMs = 1200 * 1000;
        for (std::int64_t loop = 0; views.size() < travo::kTrendCapacity; ++loop) {
            for (const auto& r : drive) {
                if (views.size() == travo::kTrendCapacity) {
                    break;
                }
                views.emplace_back(kStartMs + loop * loopMs + r.receivedMs,
                                   *travo::DecodeDebugStatus(r.bytes.data(), r.bytes.size()));
            }
        }
        return views;
    }();
    return records;
}

struct Tabs {
    NoPrompts prompts;
    travo::TrendTabs trends{prompts};
    std::size_t next = 0;

    Tabs() {
        for (QWidget* page : {trends.chartPage(), trends.trackPage()}) {
            page->resize(740, 400);  // the tab area of the 748 x 525 window
            page->ensurePolished();
            page->layout()->activate();
        }
        for (const auto& [ms, view] : DayOfRecords()) {
            trends.AddRecord(view, ms, travo::TrendSource::Playback);
        }
        next = 0;
    }
    // One more record, after the day already held: the oldest one leaves the ring.
    void AddOne() {
        const auto& records = DayOfRecords();
        const auto& [ms, view] = records[next % records.size()];
        const std::int64_t dayMs = 24LL * 3600 * 1000;
        trends.AddRecord(view, ms + dayMs * static_cast<std::int64_t>(1 + next / records.size()),
                         travo::TrendSource::Playback);
        ++next;
    }
};

Tabs& SharedTabs() {
    static Tabs tabs;
    return tabs;
}

void BM_AddRecordToAFullDay(benchmark::State& state) {
    Tabs& tabs = SharedTabs();
    for (auto _ : state) {
        tabs.AddOne();
    }
    tabs.trends.refreshTimer()->stop();
    state.counters["samples"] = static_cast<double>(tabs.trends.session().history().size());
}
BENCHMARK(BM_AddRecordToAFullDay);

// Arg 0: the last ten minutes, following; 1: the whole day.
void BM_DecimateVisibleRange(benchmark::State& state) {
    Tabs& tabs = SharedTabs();
    travo::TrendSession& session = const_cast<travo::TrendSession&>(tabs.trends.session());
    if (state.range(0) == 1) {
        session.range().ShowWhole();
    } else {
        session.range().Reset();
    }
    travo::TrendBuckets buckets;
    for (auto _ : state) {
        const travo::TimeRange range = session.VisibleRange();
        travo::DecimateTrend(session.history(), range.fromMs, range.toMs, 660, buckets);
        benchmark::DoNotOptimize(buckets);
    }
    session.range().Reset();
}
BENCHMARK(BM_DecimateVisibleRange)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One record and one repaint of the chart, as on screen. Arg as above.
void BM_AddRecordAndRepaintChart(benchmark::State& state) {
    Tabs& tabs = SharedTabs();
    if (state.range(0) == 1) {
        tabs.trends.BtnSessaoGraficosClick();
    } else {
        tabs.trends.BtnSeguirGraficosClick();
    }
    travo::TrendChart* chart = tabs.trends.chart();
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        tabs.AddOne();
        chart->render(&image);
    }
    tabs.trends.refreshTimer()->stop();
    tabs.trends.BtnSeguirGraficosClick();
}
BENCHMARK(BM_AddRecordAndRepaintChart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One record and one repaint of a day's track, fitted.
void BM_AddRecordAndRepaintTrack(benchmark::State& state) {
    Tabs& tabs = SharedTabs();
    travo::TrackView* track = tabs.trends.trackView();
    QImage image(track->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        tabs.AddOne();
        track->render(&image);
    }
    tabs.trends.refreshTimer()->stop();
    state.counters["points"] = static_cast<double>(tabs.trends.session().track().size());
}
BENCHMARK(BM_AddRecordAndRepaintTrack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
