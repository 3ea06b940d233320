// Measures the CPU share of a log playback at 8x (an entry every 125 ms) with the status tabs
// and the trend tabs on screen, as the diagnostics window plays it:
//   trend_playback_cpu [SECONDS_PER_RUN]      (default 20)
// Writes a 100 MiB log of the known drive into $TMPDIR, loads it as the window does, and plays
// it in real time on a Qt timer, once per configuration: the status tabs alone, then with the
// "Gráficos" tab on screen following the last ten minutes, showing the whole session, and with
// the "Trajeto" tab on screen. Before each timed run the trend history is filled with a full
// day of the log (its bound), the worst case for drawing. CPU time is user + system time of
// the process (getrusage), over the wall time of the run. Run with QT_QPA_PLATFORM=offscreen:
// painting then goes to an image in memory, without a display server's own share.
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "DriveRecords.h"
#include "diagnostics/LogFormat.h"
#include "diagnostics/LogReplay.h"
#include "ui/SilentPrompts.h"
#include "ui/debug/StatusTabs.h"
#include "ui/debug/TrendTabs.h"
#include "ui/widgets/TrackView.h"
#include "ui/widgets/TrendChart.h"

namespace {

using NoPrompts = travo::SilentPrompts;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The known drive over and over, 500 ms apart, up to 100 MiB.
bool WriteLog(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const travo::LogHeaderBytes header = travo::EncodeLogHeader();
    out.write(reinterpret_cast<const char*>(header.data()), header.size());
    std::size_t size = header.size();
    const auto drive = travo::test::DemoDrive(0);
    travo::LogEntryBytes entry;
    for (std::uint64_t loop = 0;; ++loop) {
        for (const auto& r : drive) {
            const std::uint64_t ms = 1796642400000 + loop * 1200000 + r.receivedMs;
            const std::size_t n = travo::EncodeLogEntry(ms, r.bytes.data(), r.bytes.size(), entry);
            if (size + n > travo::kMaxLogFileSize) {
                return static_cast<bool>(out);
            }
            out.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(n));
            size += n;
        }
    }
}

enum class Shown { StatusOnly, ChartFollowing, ChartWhole, Track };

struct Result {
    double cpuPercent = 0;
    std::uint32_t entries = 0;
    int repaints = 0;  // of the page on screen, to show the drawing did happen
};

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

Result Run(const std::string& logPath, Shown shown, int seconds) {
    NoPrompts prompts;
    travo::StatusTabs tabs(nullptr);
    travo::TrendTabs trends(prompts);
    trends.AddTo(&tabs);
    tabs.resize(748, 440);
    tabs.show();

    travo::DebugMonitorState state;
    travo::LoadedLog log = travo::LoadLogFile(logPath);
    if (log.error != travo::LogLoadError::None) {
        std::fprintf(stderr, "cannot load %s\n", logPath.c_str());
        std::exit(1);
    }
    travo::StartReplay(state, std::move(log));
    while (state.replaySpeedStep != 4) {
        travo::AdvanceSpeed(state);  // 125 ms: 8x
    }
    auto play = [&] {
        const travo::ReplayStep step = travo::StepReplay(state);
        if (step.kind != travo::ReplayStepKind::Entry) {
            return;
        }
        if (const auto view = travo::DecodeDebugStatus(step.entry.payload, step.entry.length)) {
            tabs.ApplyView(*view);
            if (shown != Shown::StatusOnly) {
                trends.AddRecord(*view, static_cast<std::int64_t>(step.entry.receivedMs),
                                 travo::TrendSource::Playback);
            }
        }
    };
    if (shown != Shown::StatusOnly) {
        // A full day first: the history at its bound.
        for (std::size_t k = 0; k < travo::kTrendCapacity; ++k) {
            play();
        }
    }
    switch (shown) {
        case Shown::StatusOnly:
            tabs.setCurrentIndex(2);  // "GPS"
            break;
        case Shown::ChartFollowing:
            tabs.setCurrentWidget(trends.chartPage());
            break;
        case Shown::ChartWhole:
            tabs.setCurrentWidget(trends.chartPage());
            trends.BtnSessaoGraficosClick();
            break;
        case Shown::Track:
            tabs.setCurrentWidget(trends.trackPage());
            break;
    }
    QApplication::processEvents();
    PaintCounter counter;
    QWidget* watched = shown == Shown::StatusOnly ? tabs.currentWidget()
                       : shown == Shown::Track    ? static_cast<QWidget*>(trends.trackView())
                                                  : static_cast<QWidget*>(trends.chart());
    watched->installEventFilter(&counter);

    const std::uint32_t before = state.replayMessageCount;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(travo::ReplayIntervalMs(state.replaySpeedStep));
    QObject::connect(&timer, &QTimer::timeout, play);
    QElapsedTimer wall;
    const double cpuStart = CpuSeconds();
    wall.start();
    timer.start();
    QTimer::singleShot(seconds * 1000, qApp, &QApplication::quit);
    QApplication::exec();
    const double cpu = CpuSeconds() - cpuStart;
    const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
    watched->removeEventFilter(&counter);
    return {100.0 * cpu / elapsed, state.replayMessageCount - before, counter.paints};
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/travo-playback-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 1;
    }
    const std::string log = dir + "/drive.bin";
    if (!WriteLog(log)) {
        std::fprintf(stderr, "cannot write %s\n", log.c_str());
        return 1;
    }
    std::printf("100 MiB log at 8x (an entry every 125 ms), %d s per run, CPU %% of one core:\n",
                seconds);
    const std::pair<Shown, const char*> runs[] = {
        {Shown::StatusOnly, "status tabs only (GPS tab on screen)"},
        {Shown::ChartFollowing, "Graficos on screen, last 10 min, day of history"},
        {Shown::ChartWhole, "Graficos on screen, whole day of history"},
        {Shown::Track, "Trajeto on screen, day of history"},
    };
    for (const auto& [shown, name] : runs) {
        const Result result = Run(log, shown, seconds);
        std::printf("  %-50s %5.2f %%  (%u entries played, %d repaints)\n", name, result.cpuPercent,
                    result.entries, result.repaints);
        std::fflush(stdout);
    }
    ::unlink(log.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
