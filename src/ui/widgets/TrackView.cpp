/*
 * Paints the session's track on a flat metre grid and keeps the costly work incremental. At each
 * repaint, UpdateSegments decides whether the view must refit or the cached segments are stale.
 * CollectSegments turns new track points into pixel-deduplicated runs, jumps and gaps, and
 * PaintLayer paints finished items once onto an image that every repaint copies. The run still
 * growing, the markers, scale bar, north arrow and legend are painted live on top. Wheel and drag
 * change the centre and scale directly and stop following until Follow is called.
 */
#include "ui/widgets/TrackView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace travo {
namespace {

// Space kept clear at each edge when fitting; the bottom gets 20 pixels more for the legend (see
// UsableRect).
constexpr int kMargin = 24;
// Zoom limits for the wheel: from 5 cm to 50 km per pixel.
constexpr double kMinMetresPerPixel = 0.05;
constexpr double kMaxMetresPerPixel = 50000.0;
// The longest run painted anew at every repaint before it goes onto the layer.
constexpr qsizetype kMaxOpenRun = 256;

// A speed band starts at fromKmh and runs to the next band's start; the last band is open-ended.
struct SpeedClass {
    float fromKmh;
    QColor colour;
    const char* legend;
};

// Ordered by rising fromKmh, which SpeedClassOf relies on; built once, on the first call.
const std::array<SpeedClass, kSpeedClassCount>& SpeedClasses() {
    static const std::array<SpeedClass, kSpeedClassCount> classes = {{
        {0.0f, QColor(130, 130, 130), "0–5"},
        {5.0f, QColor(0, 90, 255), "5–30"},
        {30.0f, QColor(0, 160, 0), "30–60"},
        {60.0f, QColor(255, 140, 0), "60–90"},
        {90.0f, QColor(220, 0, 0), "≥ 90 km/h"},
    }};
    return classes;
}

// Takes the last band whose start is at or below kmh: 45 km/h passes 0, 5 and 30, so it lands in
// band 2 (30–60). Below 0, or NaN, it stays at band 0.
int SpeedClassOf(float kmh) {
    const auto& classes = SpeedClasses();
    int found = 0;
    for (int k = 0; k < static_cast<int>(classes.size()); ++k) {
        if (kmh >= classes[k].fromKmh) {
            found = k;
        }
    }
    return found;
}

const QColor kJumpColour(200, 0, 200);
const QColor kGapColour(150, 150, 150);

// 1, 2 or 5 times a power of ten, at most `metres`.
double RoundLength(double metres) {
    // Example: 240 m gives power 100; 5×100 exceeds 240, so 2×100 = 200 m is chosen.
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (double multiple : {5.0, 2.0, 1.0}) {
        if (multiple * power <= metres) {
            return multiple * power;
        }
    }
    return power;
}

// Three significant digits: 1500 m reads "1.5 km" and 200 reads "200 m".
QString LengthText(double metres) {
    if (metres >= 1000.0) {
        return QStringLiteral("%1 km").arg(metres / 1000.0, 0, 'g', 3);
    }
    return QStringLiteral("%1 m").arg(metres, 0, 'g', 3);
}

}  // namespace

// Keeps a reference to the session, which must outlive the widget. With the opaque attribute,
// paintEvent must fill every pixel itself, which its first fillRect does.
TrackView::TrackView(const TrendSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("TrackView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
}

// refitPending_ makes the next UpdateSegments fit the whole track, even when nothing is stale.
void TrackView::Follow() {
    following_ = true;
    refitPending_ = true;
    update();
}

// Only marks the refit, which UpdateSegments applies on the next paint if following. The new size
// also changes the transform, so the collected segments are rebuilt then.
void TrackView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refitPending_ = true;
}

// Local y points north and widget y points down, hence the subtraction. Example: a point 100 m
// east of the centre at 2 m/px sits 50 pixels right of the widget's middle.
QPointF TrackView::ToWidget(const LocalPoint& point) const {
    return {width() / 2.0 + (point.x - centreX_) / metresPerPixel_,
            height() / 2.0 - (point.y - centreY_) / metresPerPixel_};
}

QRectF TrackView::UsableRect() const {
    // Inside the margins and above the legend row.
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin - 20);
}

// Example: a track 1000 m wide in a usable area 500 pixels wide gives 2 m/px, which the slack
// makes 2.4 m/px. The 0.5 floor keeps a single point or a tiny track from zooming in past half a
// metre per pixel (before slack).
void TrackView::FitTo(const TrackBounds& bounds) {
    // A fifth to spare, so a growing track refits, and redraws everything, only now and then.
    constexpr double kSlack = 1.2;
    const QRectF usable = UsableRect();
    centreX_ = (bounds.minX + bounds.maxX) / 2.0;
    centreY_ = (bounds.minY + bounds.maxY) / 2.0;
    metresPerPixel_ =
        kSlack * std::max({(bounds.maxX - bounds.minX) / std::max(usable.width(), 1.0),
                           (bounds.maxY - bounds.minY) / std::max(usable.height(), 1.0), 0.5});
    // The middle of the usable area, not of the widget, sits on the track's middle.
    centreX_ -= (usable.center().x() - width() / 2.0) * metresPerPixel_;
    // The plus sign mirrors the flipped y axis in ToWidget.
    centreY_ += (usable.center().y() - height() / 2.0) * metresPerPixel_;
}

// Only the north-west and south-east corners are tested; with y flipped, these are the top-left
// and bottom-right in the widget. The half-pixel tolerance lets a track fitted exactly to the edge
// still count as held.
bool TrackView::Holds(const TrackBounds& bounds) const {
    const QRectF usable = UsableRect().adjusted(-0.5, -0.5, 0.5, 0.5);
    return usable.contains(ToWidget({bounds.minX, bounds.maxY})) &&
           usable.contains(ToWidget({bounds.maxX, bounds.minY}));
}

// UpdateSegments must run before the layer is drawn, since it may rebuild or extend the layer; the
// open run and the markers go on top of it.
void TrackView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 246));
    const TrackProjection& track = session_.track();
    // An empty track shows only the message and the overlays; the cached segments are left as they
    // are.
    if (track.empty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Sem posição válida"));
    } else {
        UpdateSegments();
        painter.drawImage(0, 0, layer_);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (openRun_.points.size() >= 2) {
            PaintRun(painter, openRun_);
        }
        DrawMarkers(painter);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    DrawScaleBar(painter);
    DrawNorthArrow(painter);
    DrawLegend(painter);

    painter.setPen(Qt::black);
    // Top left: the point count and, in the jump colour, the jump count.
    QString info = QStringLiteral("Pontos: %1").arg(track.size());
    painter.drawText(QPoint(8, 4 + fontMetrics().ascent()), info);
    if (track.jumpCount() > 0) {
        painter.setPen(kJumpColour);
        painter.drawText(
            QPoint(16 + fontMetrics().horizontalAdvance(info), 4 + fontMetrics().ascent()),
            QStringLiteral("Saltos: %1").arg(track.jumpCount()));
    }
}

// Chooses between refitting, extending and rebuilding, then brings the layer up to date. The
// collected* fields record the generation, serial range and transform the layer was built for.
void TrackView::UpdateSegments() {
    const TrackProjection& track = session_.track();
    // The stale test below also rebuilds in two other cases. One is when points not yet collected
    // have already left the ring (collectedTo_ below firstSerial). The other is when more than a
    // hundredth of the ring has dropped off the front since the last rebuild, for example over 500
    // points with 50 000 held.
    if (collected_ && collectedGeneration_ != track.generation()) {
        following_ = true;  // a new session: show all of it, wherever the last one was moved
    }
    // Points that left the ring stay drawn until a hundredth of it has turned over.
    const bool stale = !collected_ || collectedGeneration_ != track.generation() ||
                       collectedTo_ < track.firstSerial() ||
                       track.firstSerial() - collectedFrom_ > track.size() / 100;
    // Following: a stale cache or a pending refit fits the whole track's bounds. Otherwise the
    // bounds only widen by the new points, and the view refits just when they no longer fit, which
    // the 1.2 slack makes rare.
    if (following_) {
        if (stale || refitPending_) {
            fitBounds_ = track.Bounds();
            FitTo(fitBounds_);
            refitPending_ = false;
        } else {
            // serial minus firstSerial turns a serial into the ring index that track[] takes.
            for (std::uint64_t serial = collectedTo_; serial < track.endSerial(); ++serial) {
                Extend(fitBounds_, track[serial - track.firstSerial()].at);
            }
            if (!Holds(fitBounds_)) {
                FitTo(fitBounds_);
            }
        }
    }
    // Any change of centre, scale or size moves every pixel position, so the cache is then rebuilt
    // from the first point.
    const Transform now{centreX_, centreY_, metresPerPixel_, width(), height()};
    const bool rebuild = stale || now != collectedTransform_;
    // A rebuild clears all pending output and the set of seen segments, then collects from index
    // 0; otherwise collection resumes at the first point not yet collected.
    if (rebuild) {
        pendingRuns_.clear();
        openRun_.points.clear();
        pendingJumps_.clear();
        pendingGaps_.clear();
        pendingCrosses_.clear();
        seenSegments_.Clear();
        collectedFrom_ = track.firstSerial();
        CollectSegments(0);
    } else {
        // collectedTo_ is at least firstSerial here, because stale would otherwise have chosen a
        // rebuild, so the difference cannot wrap.
        CollectSegments(static_cast<std::size_t>(collectedTo_ - track.firstSerial()));
    }
    collected_ = true;
    collectedGeneration_ = track.generation();
    collectedTransform_ = now;
    collectedTo_ = track.endSerial();
    // PaintLayer clears the image only on a rebuild or a size change; otherwise it adds the new
    // items to what is already there.
    PaintLayer(rebuild);
}

void TrackView::CollectSegments(std::size_t fromIndex) {
    // Each step of the track is known by the whole pixels it joins and is kept once: a day of
    // records costs as many lines as the track has distinct pixel steps on screen, however
    // often the vehicle passed the same street. The lines themselves run between the exact
    // positions, so a slanted street does not turn into a staircase.
    const TrackProjection& track = session_.track();
    // Four pixels of slack, so segments ending just outside an edge still count as visible.
    const QRectF visible = QRectF(rect()).adjusted(-4, -4, 4, 4);
    // A bounding-box test: false only when both ends lie beyond the same side, so a segment
    // passing diagonally by a corner may still count as on screen.
    auto onScreen = [&visible](QPointF a, QPointF b) {
        return !(
            std::max(a.x(), b.x()) < visible.left() || std::min(a.x(), b.x()) > visible.right() ||
            std::max(a.y(), b.y()) < visible.top() || std::min(a.y(), b.y()) > visible.bottom());
    };
    // 14 bits a coordinate; positions far off screen share the edge.
    auto pixel = [](QPointF p) {
        // Clamped to ±8000, then offset by 8192 into 192 to 16192, which fits in 14 bits.
        auto one = [](double value) {
            return static_cast<std::uint64_t>(std::lround(std::clamp(value, -8000.0, 8000.0)) +
                                              8192) &
                   0x3FFF;
        };
        // x sits in bits 14–27 and y in bits 0–13, so one pixel takes 28 bits.
        return (one(p.x()) << 14) | one(p.y());
    };
    std::size_t i = fromIndex;
    // Starting from index 0, the first point only sets the anchor; it has no segment of its own.
    if (i == 0) {
        anchor_ = ToWidget(track[0].at);
        i = 1;
    }
    // When resuming, anchor_ is the end of the last segment collected, so the first new segment
    // joins on to it.
    std::uint64_t anchorPixel = pixel(anchor_);
    for (; i < track.size(); ++i) {
        const TrackPoint& point = track[i];
        const QPointF at = ToWidget(point.at);
        const std::uint64_t atPixel = pixel(at);
        // A jump or a gap ends the current run and is kept as a straight dashed or dotted line
        // instead, and a jump also gets a cross at its end. No speed run is joined across either.
        if (point.jump || point.afterGap) {
            CloseRun();
            if (onScreen(anchor_, at)) {
                (point.jump ? pendingJumps_ : pendingGaps_).emplace_back(anchor_, at);
            }
            if (point.jump) {
                pendingCrosses_.push_back(at);
            }
            anchor_ = at;
            anchorPixel = atPixel;
            continue;
        }
        if (atPixel == anchorPixel) {
            continue;  // within the pixel of the last vertex: nothing to see
        }
        const int speedClass = SpeedClassOf(point.speedKmh);
        // The key holds the speed class from bit 56, the start pixel in bits 28–55 and the end
        // pixel in bits 0–27. The same pixel step at another speed is kept separately, and the
        // reverse direction has its own key.
        const std::uint64_t key =
            (static_cast<std::uint64_t>(speedClass) << 56) | (anchorPixel << 28) | atPixel;
        // Insert runs only when onScreen is true, so off-screen steps never enter the set; a step
        // is drawn only if it is visible and new since the last rebuild.
        if (onScreen(anchor_, at) && seenSegments_.Insert(key)) {
            QPolygonF& run = openRun_.points;
            // The open run is extended only when it has the same colour and ends where this
            // segment starts; otherwise a fresh run begins at the anchor.
            if (run.isEmpty() || openRun_.speedClass != speedClass || run.back() != anchor_) {
                CloseRun();
                openRun_.speedClass = speedClass;
                run.append(anchor_);
            }
            run.append(at);
            // Capping the open run at 256 points bounds what every repaint draws live; the closed
            // part goes onto the layer.
            if (run.size() >= kMaxOpenRun) {
                CloseRun();
            }
        } else {
            // A duplicate or off-screen step ends the run, so the next drawn segment starts a new
            // polyline instead of bridging the skipped one.
            CloseRun();
        }
        anchor_ = at;
        anchorPixel = atPixel;
    }
}

// A run of a single point has no line to draw and is dropped.
void TrackView::CloseRun() {
    if (openRun_.points.size() >= 2) {
        pendingRuns_.push_back(openRun_);
    }
    openRun_.points.clear();
}

void TrackView::PaintRun(QPainter& painter, const Run& run) const {
    painter.setPen(QPen(SpeedClasses()[run.speedClass].colour, 2.5, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.drawPolyline(run.points);
}

void TrackView::PaintLayer(bool rebuilt) {
    // Wide antialiased lines are the dear part of a repaint: each run is painted once, onto a
    // layer that every repaint then copies.
    const qreal ratio = devicePixelRatioF();
    // The layer is sized in device pixels so it stays sharp on high-density screens;
    // setDevicePixelRatio makes drawImage at (0,0) cover the widget's logical size.
    const QSize pixels = size() * ratio;
    if (rebuilt || layer_.size() != pixels) {
        layer_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
        layer_.fill(Qt::transparent);
    }
    QPainter painter(&layer_);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Each pending item is painted once and then cleared, so a repaint with no new points adds
    // nothing to the layer.
    for (const Run& run : pendingRuns_) {
        PaintRun(painter, run);
    }
    pendingRuns_.clear();
    painter.setPen(QPen(kGapColour, 1.5, Qt::DotLine));
    painter.drawLines(pendingGaps_.data(), static_cast<int>(pendingGaps_.size()));
    pendingGaps_.clear();
    painter.setPen(QPen(kJumpColour, 2.0, Qt::DashLine));
    painter.drawLines(pendingJumps_.data(), static_cast<int>(pendingJumps_.size()));
    pendingJumps_.clear();
    // The crosses at the ends of the jumps.
    painter.setPen(QPen(kJumpColour, 2.0));
    for (const QPointF& p : pendingCrosses_) {
        painter.drawLine(p + QPointF(-4, -4), p + QPointF(4, 4));
        painter.drawLine(p + QPointF(-4, 4), p + QPointF(4, -4));
    }
    pendingCrosses_.clear();
}

// Reads track[0] and the last point, so it relies on paintEvent calling it only for a track that
// is not empty.
void TrackView::DrawMarkers(QPainter& painter) {
    const TrackProjection& track = session_.track();
    const QPointF start = ToWidget(track[0].at);
    const QPointF end = ToWidget(track[track.size() - 1].at);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0, 128, 0));
    painter.drawEllipse(start, 5, 5);
    painter.drawText(start + QPointF(8, -6), QStringLiteral("Início"));
    painter.setBrush(QColor(255, 0, 0));
    painter.drawRect(QRectF(end.x() - 4.5, end.y() - 4.5, 9, 9));
    painter.drawText(end + QPointF(8, 14), QStringLiteral("Fim"));
    painter.setBrush(Qt::NoBrush);
    // The current position: the newest fix, ringed; greyed when the newest record had none.
    if (track.lastRecordHadFix()) {
        painter.setPen(QPen(QColor(0, 0, 255), 2.5));
    } else {
        painter.setPen(QPen(Qt::gray, 2, Qt::DashLine));
        painter.drawText(QPointF(8, 8 + 2 * fontMetrics().height()),
                         QStringLiteral("Último registro sem posição válida"));
    }
    painter.drawEllipse(end, 11, 11);
}

void TrackView::DrawScaleBar(QPainter& painter) {
    // Aims at 120 pixels and rounds down. At 3 m/px, 360 m becomes 200 m, drawn 66.7 pixels long,
    // so the bar is never longer than 120 pixels.
    const double metres = RoundLength(metresPerPixel_ * 120.0);
    const double pixels = metres / metresPerPixel_;
    const QPointF right(width() - 16.0, height() - 16.0);
    const QPointF left = right - QPointF(pixels, 0);
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(left, right);
    painter.drawLine(left, left - QPointF(0, 6));
    painter.drawLine(right, right - QPointF(0, 6));
    const QString text = LengthText(metres);
    painter.setPen(Qt::black);
    painter.drawText(
        QRectF(left.x(), left.y() - 8 - fontMetrics().height(), pixels, fontMetrics().height()),
        Qt::AlignHCenter | Qt::AlignBottom, text);
}

// Fixed at the top right, since the map is always drawn north up.
void TrackView::DrawNorthArrow(QPainter& painter) {
    const QPointF tip(width() - 24.0, 10.0);
    QPolygonF arrow;
    arrow << tip << tip + QPointF(7, 20) << tip + QPointF(0, 15) << tip + QPointF(-7, 20);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawText(QRectF(tip.x() - 10, tip.y() + 22, 20, fontMetrics().height()),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("N"));
}

// Legend entries sit side by side along the bottom, each moving x on by its swatch, padding and
// text width; the jump entry comes last.
void TrackView::DrawLegend(QPainter& painter) {
    const QFontMetrics metrics = fontMetrics();
    double x = 8;
    const double y = height() - 10.0;
    for (const SpeedClass& speed : SpeedClasses()) {
        painter.setPen(QPen(speed.colour, 3));
        painter.drawLine(QPointF(x, y - metrics.ascent() / 2.0),
                         QPointF(x + 16, y - metrics.ascent() / 2.0));
        painter.setPen(Qt::black);
        const QString text = QString::fromUtf8(speed.legend);
        painter.drawText(QPointF(x + 20, y), text);
        x += 28 + metrics.horizontalAdvance(text);
    }
    painter.setPen(QPen(kJumpColour, 2, Qt::DashLine));
    painter.drawLine(QPointF(x, y - metrics.ascent() / 2.0),
                     QPointF(x + 16, y - metrics.ascent() / 2.0));
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x + 20, y), QStringLiteral("salto"));
}

// angleDelta is in eighths of a degree and 120 is one common notch. One notch forward multiplies
// the scale by 0.8 (zoom in), and one notch back multiplies it by 1.25, within the clamp limits.
void TrackView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        return;
    }
    // The point under the pointer stays where it is.
    const QPointF at = event->position();
    // x and y are the local point under the pointer before the zoom; the new centre is then solved
    // so that this point maps back to the same pixel.
    const double x = centreX_ + (at.x() - width() / 2.0) * metresPerPixel_;
    const double y = centreY_ - (at.y() - height() / 2.0) * metresPerPixel_;
    metresPerPixel_ = std::clamp(metresPerPixel_ * std::pow(0.8, delta / 120.0), kMinMetresPerPixel,
                                 kMaxMetresPerPixel);
    centreX_ = x - (at.x() - width() / 2.0) * metresPerPixel_;
    centreY_ = y + (at.y() - height() / 2.0) * metresPerPixel_;
    // Any manual zoom stops following; the changed transform makes the next paint rebuild the
    // layer.
    following_ = false;
    update();
    emit viewChanged();
    event->accept();
}

// Only the left button drags.
void TrackView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TrackView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    const QPoint at = event->position().toPoint();
    // Moves by whole pixels since the last event. The map follows the pointer, so the centre moves
    // the opposite way in x and the same way in y, because widget y points down.
    const QPoint moved = at - dragFrom_;
    if (moved.isNull()) {
        return;
    }
    dragFrom_ = at;
    centreX_ -= moved.x() * metresPerPixel_;
    centreY_ += moved.y() * metresPerPixel_;
    following_ = false;
    update();
    emit viewChanged();
}

void TrackView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
    }
}

}  // namespace travo
