#pragma once

#include <QImage>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "diagnostics/TrendSession.h"
#include "ui/widgets/SegmentSet.h"

namespace travo {

inline constexpr std::size_t kSpeedClassCount = 5;

// The track: every valid fix of the session as a line on a flat local map, north up, coloured
// by speed, with a scale bar, the start and the end marked, the current position ringed and
// the jumps drawn dashed. No map underneath: the tool has no network. Following, the view
// fits the whole track as it grows; the wheel zooms about the pointer and dragging moves the
// map, after which the view stays put until it is fitted again.
class TrackView : public QWidget {
    Q_OBJECT
public:
    TrackView(const TrendSession& session, QWidget* parent);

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
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A line of one colour.
    struct Run {
        int speedClass = 0;
        QPolygonF points;
    };

    QRectF UsableRect() const;
    void FitTo(const TrackBounds& bounds);
    // Whether the whole rectangle lies within the usable area, as the view now is.
    bool Holds(const TrackBounds& bounds) const;
    void UpdateSegments();
    void CollectSegments(std::size_t fromIndex);
    void CloseRun();
    void PaintLayer(bool rebuilt);
    void PaintRun(QPainter& painter, const Run& run) const;
    void DrawMarkers(QPainter& painter);
    void DrawScaleBar(QPainter& painter);
    void DrawNorthArrow(QPainter& painter);
    void DrawLegend(QPainter& painter);

    const TrendSession& session_;
    bool following_ = true;
    bool refitPending_ = true;  // following: fit the whole track at the next repaint
    double centreX_ = 0.0;      // metres, at the middle of the widget
    double centreY_ = 0.0;
    double metresPerPixel_ = 1.0;
    bool dragging_ = false;
    QPoint dragFrom_;

    // The track's segments in widget pixels, kept from one repaint to the next while the view
    // stays where it is: a repaint then only adds the points that arrived since.
    struct Transform {
        double centreX = 0.0;
        double centreY = 0.0;
        double metresPerPixel = 0.0;
        int width = 0;
        int height = 0;
        bool operator==(const Transform&) const = default;
    };
    bool collected_ = false;
    std::uint64_t collectedGeneration_ = 0;
    Transform collectedTransform_;
    std::uint64_t collectedFrom_ = 0;  // the first serial at the last rebuild
    std::uint64_t collectedTo_ = 0;    // the serial of the next point to collect
    QPointF anchor_;                   // where the last segment ended
    TrackBounds fitBounds_;            // of the points collected, for following
    // Runs of one colour wait here until painted onto the layer; the run still growing is
    // painted on top of it at every repaint, so a line is one polyline with proper joins.
    std::vector<Run> pendingRuns_;
    Run openRun_;
    std::vector<QLineF> pendingJumps_;
    std::vector<QLineF> pendingGaps_;
    std::vector<QPointF> pendingCrosses_;
    SegmentSet seenSegments_;  // every segment collected since the last rebuild
    QImage layer_;             // what has been painted of them
};

}  // namespace travo
