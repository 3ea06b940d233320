// Renders the trend charts and the track of a known drive to PNG, beside the five status tabs
// at the width of the diagnostics window:
//   trend_screenshots OUTPUT_DIRECTORY
// writes debug-trends.png and debug-track.png. Run with QT_QPA_PLATFORM=offscreen and TZ=UTC.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "DriveRecords.h"
#include "ui/SilentPrompts.h"
#include "ui/debug/StatusTabs.h"
#include "ui/debug/TrendTabs.h"

namespace {

using NoPrompts = travo::SilentPrompts;

// 7 December 2026, 11:20:00 UTC.
constexpr std::int64_t kStartMs = 1796642400000;

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trend_screenshots OUTPUT_DIRECTORY\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    NoPrompts prompts;
    travo::StatusTabs tabs(nullptr);
    travo::TrendTabs trends(prompts);
    trends.AddTo(&tabs);
    // The tab area of the 748 x 525 diagnostics window, below its menu and top strip.
    tabs.resize(748, 440);
    for (const auto& record : travo::test::DemoDrive(kStartMs)) {
        const auto view = travo::DecodeDebugStatus(record.bytes.data(), record.bytes.size());
        tabs.ApplyView(*view);
        trends.AddRecord(*view, record.receivedMs, travo::TrendSource::Playback);
    }
    // The whole 20 minutes rather than the last ten.
    trends.BtnSessaoGraficosClick();
    tabs.show();

    bool ok = true;
    const std::pair<QWidget*, const char*> shots[] = {{trends.chartPage(), "debug-trends.png"},
                                                      {trends.trackPage(), "debug-track.png"}};
    for (const auto& [page, name] : shots) {
        tabs.setCurrentWidget(page);
        QApplication::processEvents();
        const QString path = dir.filePath(QString::fromUtf8(name));
        const bool saved = tabs.grab().save(path, "PNG");
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
        ok &= saved;
    }
    return ok ? 0 : 1;
}
