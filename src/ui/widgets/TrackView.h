#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>

#include "diagnostics/TrendSession.h"

namespace travo {

// The track: every valid fix of the session as a line on a flat local map, north up, coloured
// by speed, with a scale bar, the start and the end marked, the current position ringed and
// the jumps drawn dashed. No map underneath: the tool has no network. Following, the view
// fits the whole track as it grows; the wheel zooms about the pointer and dragging moves the
// map, after which the view stays put until it is fitted again.
class TrackView : public QWidget {
    Q_OBJECT
public:
    TrackView(TrendSession& session, QWidget* parent);

    QSize sizeHint() const override { return {720, 380}; }
    QSize minimumSizeHint() const override { return {240, 200}; }

    bool following() const { return following_; }
    // Back to fitting the whole track.
    void Follow();
    // The widget position of a point in local metres, with the view as last painted.
    QPointF ToWidget(const LocalPoint& point) const;

signals:
    // The view moved under the technician's hand.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FitTrack();
    void DrawTrack(QPainter& painter);
    void DrawMarkers(QPainter& painter);
    void DrawScaleBar(QPainter& painter);
    void DrawNorthArrow(QPainter& painter);
    void DrawLegend(QPainter& painter);

    TrendSession& session_;
    bool following_ = true;
    double centreX_ = 0.0;  // metres, at the middle of the widget
    double centreY_ = 0.0;
    double metresPerPixel_ = 1.0;
    bool dragging_ = false;
    QPoint dragFrom_;
};

}  // namespace travo
