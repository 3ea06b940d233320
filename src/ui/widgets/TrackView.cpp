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

constexpr int kMargin = 24;
constexpr double kMinMetresPerPixel = 0.05;
constexpr double kMaxMetresPerPixel = 50000.0;
// A point closer than this to the last one drawn in the same colour adds nothing visible.
constexpr double kMinStepPixels = 1.5;

struct SpeedClass {
    float fromKmh;
    QColor colour;
    const char* legend;
};

const std::array<SpeedClass, 5>& SpeedClasses() {
    static const std::array<SpeedClass, 5> classes = {{
        {0.0f, QColor(130, 130, 130), "0–5"},
        {5.0f, QColor(0, 90, 255), "5–30"},
        {30.0f, QColor(0, 160, 0), "30–60"},
        {60.0f, QColor(255, 140, 0), "60–90"},
        {90.0f, QColor(220, 0, 0), "≥ 90 km/h"},
    }};
    return classes;
}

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
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (double multiple : {5.0, 2.0, 1.0}) {
        if (multiple * power <= metres) {
            return multiple * power;
        }
    }
    return power;
}

QString LengthText(double metres) {
    if (metres >= 1000.0) {
        return QStringLiteral("%1 km").arg(metres / 1000.0, 0, 'g', 3);
    }
    return QStringLiteral("%1 m").arg(metres, 0, 'g', 3);
}

}  // namespace

TrackView::TrackView(TrendSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("TrackView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
}

void TrackView::Follow() {
    following_ = true;
    update();
}

QPointF TrackView::ToWidget(const LocalPoint& point) const {
    return {width() / 2.0 + (point.x - centreX_) / metresPerPixel_,
            height() / 2.0 - (point.y - centreY_) / metresPerPixel_};
}

void TrackView::FitTrack() {
    const TrackBounds bounds = session_.track().Bounds();
    centreX_ = (bounds.minX + bounds.maxX) / 2.0;
    centreY_ = (bounds.minY + bounds.maxY) / 2.0;
    const double usableWidth = std::max(width() - 2 * kMargin, 1);
    const double usableHeight = std::max(height() - 2 * kMargin - 20, 1);  // legend row
    metresPerPixel_ = std::max({(bounds.maxX - bounds.minX) / usableWidth,
                                (bounds.maxY - bounds.minY) / usableHeight, 0.5});
}

void TrackView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(250, 250, 246));
    const TrackProjection& track = session_.track();
    if (following_) {
        FitTrack();
    }
    if (track.empty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Sem posição válida"));
    } else {
        painter.setRenderHint(QPainter::Antialiasing, true);
        DrawTrack(painter);
        DrawMarkers(painter);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    DrawScaleBar(painter);
    DrawNorthArrow(painter);
    DrawLegend(painter);

    painter.setPen(Qt::black);
    QString info = QStringLiteral("Pontos: %1").arg(track.size());
    painter.drawText(QPoint(8, 4 + fontMetrics().ascent()), info);
    if (track.jumpCount() > 0) {
        painter.setPen(kJumpColour);
        painter.drawText(
            QPoint(16 + fontMetrics().horizontalAdvance(info), 4 + fontMetrics().ascent()),
            QStringLiteral("Saltos: %1").arg(track.jumpCount()));
    }
}

void TrackView::DrawTrack(QPainter& painter) {
    const TrackProjection& track = session_.track();
    const auto& classes = SpeedClasses();
    QPolygonF run;
    int runClass = -1;
    std::vector<QLineF> jumps;
    std::vector<QLineF> gaps;
    std::vector<QPointF> jumpEnds;
    auto flush = [&] {
        if (run.size() >= 2) {
            painter.setPen(
                QPen(classes[runClass].colour, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(run);
        }
        run.clear();
    };
    QPointF last = ToWidget(track[0].at);
    for (std::size_t i = 1; i < track.size(); ++i) {
        const TrackPoint& point = track[i];
        const QPointF at = ToWidget(point.at);
        if (point.jump || point.afterGap) {
            if (!run.isEmpty() && run.back() != last) {
                run.append(last);
            }
            flush();
            runClass = -1;
            if (point.jump) {
                jumps.emplace_back(last, at);
                jumpEnds.push_back(at);
            } else {
                gaps.emplace_back(last, at);
            }
            last = at;
            continue;
        }
        const int speedClass = SpeedClassOf(point.speedKmh);
        if (speedClass != runClass) {
            if (!run.isEmpty() && run.back() != last) {
                run.append(last);
            }
            flush();
            run.append(last);
            runClass = speedClass;
        }
        const QPointF step = at - run.back();
        if (std::abs(step.x()) + std::abs(step.y()) >= kMinStepPixels) {
            run.append(at);
        }
        last = at;
    }
    if (!run.isEmpty() && run.back() != last) {
        run.append(last);
    }
    flush();

    painter.setPen(QPen(kGapColour, 1.5, Qt::DotLine));
    painter.drawLines(gaps.data(), static_cast<int>(gaps.size()));
    painter.setPen(QPen(kJumpColour, 2.0, Qt::DashLine));
    painter.drawLines(jumps.data(), static_cast<int>(jumps.size()));
    painter.setPen(QPen(kJumpColour, 2.0));
    for (const QPointF& p : jumpEnds) {
        painter.drawLine(p + QPointF(-4, -4), p + QPointF(4, 4));
        painter.drawLine(p + QPointF(-4, 4), p + QPointF(4, -4));
    }
}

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

void TrackView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        return;
    }
    // The point under the pointer stays where it is.
    const QPointF at = event->position();
    const double x = centreX_ + (at.x() - width() / 2.0) * metresPerPixel_;
    const double y = centreY_ - (at.y() - height() / 2.0) * metresPerPixel_;
    metresPerPixel_ = std::clamp(metresPerPixel_ * std::pow(0.8, delta / 120.0), kMinMetresPerPixel,
                                 kMaxMetresPerPixel);
    centreX_ = x - (at.x() - width() / 2.0) * metresPerPixel_;
    centreY_ = y + (at.y() - height() / 2.0) * metresPerPixel_;
    following_ = false;
    update();
    emit viewChanged();
    event->accept();
}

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
