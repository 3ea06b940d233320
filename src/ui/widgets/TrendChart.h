#pragma once

#include <QLineF>
#include <QPoint>
#include <QWidget>
#include <array>
#include <vector>

#include "diagnostics/TrendHistory.h"
#include "diagnostics/TrendSession.h"

namespace travo {

struct TrendPanel;

// The trend charts, one panel under the other on a shared time axis: signal level with the
// bands of the signal pictures, the two battery voltages, speed, HDOP, and the GPS fix and
// GPRS registration as on/off strips. Each repaint decimates only the visible range to one
// bucket per pixel column, so its cost does not grow with the session. The wheel zooms about
// the pointer and dragging scrolls; both stop the chart from following new records.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    TrendChart(TrendSession& session, QWidget* parent);

    QSize sizeHint() const override { return {720, 380}; }
    QSize minimumSizeHint() const override { return {320, 240}; }

    // The plot area, inside the margins for the axes.
    QRect PlotRect() const;
    // The time under a horizontal position of the widget, within the visible range.
    std::int64_t TimeAt(int x) const;
    // The horizontal position of a time.
    double XOf(std::int64_t timeMs) const;
    // Where the panel of a series lies (the two voltages share one).
    QRect PanelRect(TrendSeries series) const;
    // How many ticks the time axis had at the last repaint (a few, however long the range).
    int timeTicksDrawn() const { return timeTicksDrawn_; }

signals:
    // The visible range moved under the technician's hand.
    void rangeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int LeftMargin() const;
    std::array<QRect, 6> PanelRects() const;
    void DrawTimeAxis(QPainter& painter, const QRect& plot, const TimeRange& range);
    void DrawLinePanel(QPainter& painter, const QRect& area, const TrendPanel& panel);
    void DrawStrip(QPainter& painter, const QRect& area, const TrendPanel& panel);
    void DrawSeries(QPainter& painter, const QRect& area, TrendSeries series, double low,
                    double high, const QColor& colour);

    TrendSession& session_;
    TrendBuckets buckets_;       // reused by every repaint
    std::vector<QLineF> lines_;  // likewise
    int timeTicksDrawn_ = 0;
    bool dragging_ = false;
    QPoint dragFrom_;
};

}  // namespace travo
