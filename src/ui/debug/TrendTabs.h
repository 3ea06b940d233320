#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>

#include "diagnostics/DebugStatus.h"
#include "diagnostics/TrendSession.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QWidget;

namespace travo {

class Prompts;
class TrendChart;
class TrackView;

inline constexpr const char* kTrendChartTabCaption = "Gráficos";
inline constexpr const char* kTrackTabCaption = "Trajeto";

// The two tabs of the diagnostics window that show records over time: the trend charts and
// the track, each with its buttons and "Salvar imagem…". The window hands every decoded status
// record over with its receive time; the views repaint at most four times a second, and only
// the one on screen does any drawing.
class TrendTabs : public QObject {
    Q_OBJECT
public:
    explicit TrendTabs(Prompts& prompts, QObject* parent = nullptr);
    ~TrendTabs() override;

    // Adds "Gráficos" and "Trajeto" after the tabs already there.
    void AddTo(QTabWidget* tabs);

    // A decoded status record: live with the computer's clock at its arrival, played back
    // with the receive time written in the log entry. Switching between the two starts the
    // charts afresh.
    void AddRecord(const DebugStatusView& view, std::int64_t receivedMs,
                   TrendSource source = TrendSource::Live);
    // Forgets every record.
    void Clear();

    // Handlers.
    void RefreshTimerTimeout();  // repaints the views after new records
    void BtnSeguirGraficosClick();
    void BtnSessaoGraficosClick();
    void BtnSalvarGraficosClick();
    void BtnSeguirTrajetoClick();
    void BtnSalvarTrajetoClick();

    const TrendSession& session() const { return session_; }
    QWidget* chartPage() const { return chartPage_; }
    QWidget* trackPage() const { return trackPage_; }
    TrendChart* chart() const { return chart_; }
    TrackView* trackView() const { return track_; }
    QTimer* refreshTimer() { return &refresh_; }

private:
    void BuildChartPage();
    void BuildTrackPage();
    void ShowRangeText();
    void SaveImage(QWidget* view, const QString& proposedName);

    Prompts& prompts_;
    TrendSession session_;
    QTimer refresh_;
    QPointer<QWidget> chartPage_;
    QPointer<QWidget> trackPage_;
    TrendChart* chart_ = nullptr;
    TrackView* track_ = nullptr;
    QLabel* rangeText_ = nullptr;
};

// The dialog's choice with ".png" added unless it already ends so.
QString ImagePathFor(const QString& chosen);

}  // namespace travo
