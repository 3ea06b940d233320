/*
 * Draws the trend charts of a TrendSession as panels stacked over one shared time window. Each
 * repaint reads the session's visible range and decimates the history into buckets_, one bucket
 * per plot column and series. It then draws the four line panels and two on/off strips in the
 * rectangles PanelRects lays out, and finally the time axis. The static Panels() table fixes every
 * panel's order, series, colours, scale and height weight, so drawing and PanelRect index the same
 * layout. Wheel and drag events move the session's range with Zoom and Pan, bounded by the
 * history's first and last times, then repaint and emit rangeChanged.
 */
#include "ui/widgets/TrendChart.h"
#include "serial/Utf8Text.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <cmath>

namespace travo {
namespace {

constexpr int kMinLeftMargin = 40;
constexpr int kRightMargin = 16;
constexpr int kTopMargin = 4;
constexpr int kAxisHeight = 20;
constexpr int kPanelGap = 4;
// Strips keep this fixed height however tall the widget is; only the line panels grow with it.
constexpr int kStripHeight = 14;

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
// A strip bucket gets this colour when its state changed within the bucket (its min and max
// differ).
const QColor kMixed(255, 170, 0);
const QColor kGrid(225, 225, 225);
const QColor kFrame(160, 160, 160);

}  // namespace

// The panel types are named outside the file's anonymous namespace because the header names
// TrendPanel.
enum class TrendPanelKind { Lines, Strip };

// One series of a panel with the pen colour of its line; the strips leave the colour unset and use
// their own.
struct TrendSeriesStyle {
    TrendSeries series;
    QColor colour;
    const char* legend;  // empty: no legend
};

// The axis of a panel. From zero: low to high at least, widened by the data. Otherwise the
// data's own range, at least minSpan wide; low to high only while there is no data.
struct TrendScale {
    double low;
    double high;
    bool fromZero;
    // Only read when fromZero is false as a centred width, or as an upward extension when true.
    // For example, battery values 12.1 to 12.3 with minSpan 1.0 become 11.7 to 12.7.
    double minSpan;
};

// One panel of the chart, top to bottom in the order of Panels().
struct TrendPanel {
    TrendPanelKind kind;
    const char* title;
    std::array<TrendSeriesStyle, 2> series;
    // How many leading entries of series are used; the second slot is left default when this is 1.
    int seriesCount;
    TrendScale scale;
    int weight;  // share of the height left for the line panels
};

namespace {

// The RSSI values at which the signal pictures gain a bar, with the bar count above each.
constexpr std::array<int, 6> kBandStarts = {0, 2, 8, 14, 20, 25};

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over `span`.
double NiceStep(double span, int ticks) {
    // The max keeps a zero or negative tick count from dividing by zero. With span 31 and 5 ticks,
    // raw is 6.2 and power is 1; 1, 2 and 5 are all below 6.2, so the step falls through to 10.
    const double raw = span / std::max(ticks, 1);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double multiple : {1.0, 2.0, 5.0}) {
        if (raw <= multiple * power) {
            return multiple * power;
        }
    }
    // Reached when raw exceeds 5 times its power of ten, as in the 6.2 example, giving the next
    // power.
    return 10.0 * power;
}

QString ValueText(double value, double step) {
    // Decimals follow the step: a step of 1 or more prints none, 0.1 to below 1 prints one,
    // smaller steps print two. A step of 0.2 prints 11.6 as "11.6".
    return QString::number(value, 'f', step < 1.0 ? (step < 0.1 ? 2 : 1) : 0);
}

// clang-format off
const std::array<TrendPanel, 6>& Panels() {
    // Built once on first use. The order of the entries is the top-to-bottom order and the index
    // shared with the six QRects of PanelRects. The line panels' weights 3, 3, 2 and 2 split the
    // free height 30/30/20/20 per cent. The strips have weight 0 and an empty scale, which their
    // drawing never reads.
    static const std::array<TrendPanel, 6> panels = {{
        {TrendPanelKind::Lines, "Sinal (rssi)",
         {{{TrendSeries::Rssi, QColor(0, 0, 160), ""}, {}}}, 1, {0, 31, true, 31}, 3},
        {TrendPanelKind::Lines, "Bateria (V)",
         {{{TrendSeries::ExtVoltage, QColor(0, 0, 255), "ext."},
           {TrendSeries::IntVoltage, QColor(160, 0, 160), "int."}}}, 2, {0, 15, false, 1.0}, 3},
        {TrendPanelKind::Lines, "Velocidade (km/h)",
         {{{TrendSeries::Speed, QColor(0, 110, 110), ""}, {}}}, 1, {0, 60, true, 60}, 2},
        {TrendPanelKind::Lines, "HDOP",
         {{{TrendSeries::Hdop, QColor(120, 80, 0), ""}, {}}}, 1, {0, 5, true, 5}, 2},
        {TrendPanelKind::Strip, "GPS válido", {{{TrendSeries::GpsFix, {}, ""}, {}}}, 1, {}, 0},
        {TrendPanelKind::Strip, "GPRS", {{{TrendSeries::Gprs, {}, ""}, {}}}, 1, {}, 0},
    }};
    return panels;
}
// clang-format on

}  // namespace

TrendChart::TrendChart(TrendSession& session, QWidget* parent)
    : QWidget(parent), session_(session) {
    setObjectName(QStringLiteral("TrendChart"));
    // Every paint first fills the whole widget white, so Qt need not erase the background
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The open hand hints at dragging; a left press switches to the closed hand until release.
    setCursor(Qt::OpenHandCursor);
}

// Width and height are kept at least 1, so TimeAt, XOf and the drag's ms-per-pixel never divide by
// zero.
QRect TrendChart::PlotRect() const {
    const int left = LeftMargin();
    return {left, kTopMargin, std::max(width() - left - kRightMargin, 1),
            std::max(height() - kTopMargin - kAxisHeight, 1)};
}

// Widened to the bold-less width of the longest strip caption plus 8 pixels, never below
// kMinLeftMargin.
int TrendChart::LeftMargin() const {
    // Room for the strips' captions and the values of the axes.
    return std::max(fontMetrics().horizontalAdvance(QStringLiteral("GPS válido")) + 8,
                    kMinLeftMargin);
}

std::int64_t TrendChart::TimeAt(int x) const {
    const QRect plot = PlotRect();
    const TimeRange range = session_.VisibleRange();
    // A pointer left or right of the plot clamps to the range's ends. With plot left 48 and width
    // 600, x = 348 gives 0.5, half the span after fromMs.
    const double fraction =
        std::clamp(static_cast<double>(x - plot.left()) / plot.width(), 0.0, 1.0);
    return range.fromMs + static_cast<std::int64_t>(fraction * static_cast<double>(range.SpanMs()));
}

// The inverse of TimeAt without the clamp, so times outside the visible range give positions
// outside the plot.
double TrendChart::XOf(std::int64_t timeMs) const {
    const QRect plot = PlotRect();
    const TimeRange range = session_.VisibleRange();
    return plot.left() + static_cast<double>(timeMs - range.fromMs) /
                             static_cast<double>(range.SpanMs()) * plot.width();
}

// With a plot 300 high: the strips take 2 × 14 = 28, gaps 6 × 4 = 24, leaving 248. The weights
// (sum 10) give 74, 74, 49 and 49 by integer division. A gap is counted after the last panel too,
// so a few pixels stay free at the bottom.
std::array<QRect, 6> TrendChart::PanelRects() const {
    // Strips at the bottom, line panels share what is left by weight.
    const QRect plot = PlotRect();
    const auto& panels = Panels();
    int strips = 0;
    int weights = 0;
    for (const TrendPanel& panel : panels) {
        strips += panel.kind == TrendPanelKind::Strip ? 1 : 0;
        weights += panel.weight;
    }
    const int gaps = static_cast<int>(panels.size()) * kPanelGap;
    const int linesHeight = plot.height() - strips * kStripHeight - gaps;
    std::array<QRect, 6> areas;
    int top = plot.top();
    for (std::size_t k = 0; k < panels.size(); ++k) {
        const int h = panels[k].kind == TrendPanelKind::Strip
                          ? kStripHeight
                          : std::max(linesHeight * panels[k].weight / weights, 1);
        areas[k] = QRect(plot.left(), top, plot.width(), h);
        top += h + kPanelGap;
    }
    return areas;
}

// Searches every used series slot, so both voltages find the battery panel; a series in no panel
// gets a null QRect.
QRect TrendChart::PanelRect(TrendSeries series) const {
    const auto& panels = Panels();
    const std::array<QRect, 6> areas = PanelRects();
    for (std::size_t k = 0; k < panels.size(); ++k) {
        for (int s = 0; s < panels[k].seriesCount; ++s) {
            if (panels[k].series[s].series == series) {
                return areas[k];
            }
        }
    }
    return {};
}

void TrendChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Stays 0 for an empty session, whose paint draws no time axis.
    timeTicksDrawn_ = 0;
    const QRect plot = PlotRect();
    const TimeRange range = session_.VisibleRange();
    // Every Draw* method reads buckets_, so the decimation must come before them; it asks for
    // plot.width() buckets per series over the visible range.
    DecimateTrend(session_.history(), range.fromMs, range.toMs,
                  static_cast<std::size_t>(plot.width()), buckets_);

    const auto& panels = Panels();
    const std::array<QRect, 6> areas = PanelRects();
    for (std::size_t k = 0; k < panels.size(); ++k) {
        if (panels[k].kind == TrendPanelKind::Strip) {
            DrawStrip(painter, areas[k], panels[k]);
        } else {
            DrawLinePanel(painter, areas[k], panels[k]);
        }
    }
    // An empty session still draws the empty panels and frames, with the notice over them and no
    // time axis.
    if (session_.empty()) {
        painter.setPen(Qt::darkGray);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Sem dados"));
    } else {
        // The axis rectangle runs from the plot's top-left to the bottom-right of the last strip,
        // so its dotted grid crosses all panels.
        DrawTimeAxis(painter, QRect(plot.topLeft(), areas.back().bottomRight()), range);
    }
}

void TrendChart::DrawLinePanel(QPainter& painter, const QRect& panelArea, const TrendPanel& panel) {
    // The caption has a line of its own above the values, so no line passes under it.
    const QFontMetrics metrics(font());
    // The caption line is cut off the top: one font height plus 2 pixels.
    const QRect area = panelArea.adjusted(0, metrics.height() + 2, 0, 0);
    // The axis covers the panel's nominal range and whatever the visible data reaches.
    double low = panel.scale.low;
    double high = panel.scale.high;
    // While no bucket had data, a data-ranged panel keeps its nominal low and high; the first
    // bucket with data replaces them outright, later ones only widen.
    bool any = false;
    for (int s = 0; s < panel.seriesCount; ++s) {
        for (const TrendBucket& b : buckets_[IndexOf(panel.series[s].series)]) {
            if (!b.HasData()) {
                continue;
            }
            if (!any && !panel.scale.fromZero) {
                low = b.min;
                high = b.max;
            }
            any = true;
            low = std::min(low, static_cast<double>(b.min));
            high = std::max(high, static_cast<double>(b.max));
        }
    }
    if (panel.scale.fromZero) {
        // A from-zero axis never starts above zero, even when data is all positive.
        low = std::min(low, 0.0);
    }
    // A from-zero axis keeps its low and extends high; otherwise the span is centred on the data's
    // middle. The signal panel's nominal 0 to 31 already meets its minSpan of 31.
    if (high - low < panel.scale.minSpan) {
        const double middle = (high + low) / 2;
        low = panel.scale.fromZero ? low : middle - panel.scale.minSpan / 2;
        high = low + panel.scale.minSpan;
    }
    // About one tick per 18 pixels of panel height, at least one.
    const double step = NiceStep(high - low, std::max(area.height() / 18, 1));
    // Only data-ranged axes snap outward to step multiples. In the battery example, 11.7 to 12.7
    // with step 0.2 becomes 11.6 to 12.8. A from-zero axis keeps its exact ends, so its top label
    // may lie below high.
    if (!panel.scale.fromZero) {
        low = std::floor(low / step) * step;
        high = std::ceil(high / step) * step;
    }

    auto yOf = [&](double value) {
        // low maps to the area's bottom and high to one area height above it; the range is never
        // zero, since minSpan widens it first.
        return area.bottom() - (value - low) / (high - low) * area.height();
    };
    // Only the signal panel has Rssi as its first series, so it alone gets the bands.
    const bool rssi = panel.series[0].series == TrendSeries::Rssi;
    if (rssi) {
        // The signal classes as bands, the bar count at the right edge.
        for (std::size_t k = 0; k < kBandStarts.size(); ++k) {
            const double from = kBandStarts[k];
            // The last band runs up to high, and bands starting at or above high are skipped. With
            // high 31, the bands are 0–2, 2–8, 8–14, 14–20, 20–25 and 25–31, numbered 0 to 5.
            const double to = k + 1 < kBandStarts.size() ? kBandStarts[k + 1] : high;
            if (from >= high) {
                break;
            }
            const QRectF band(area.left(), yOf(std::min(to, high)), area.width(),
                              yOf(from) - yOf(std::min(to, high)));
            const int shade = static_cast<int>(k);
            // Each band shifts the tint: band 0 is (255, 235, 225), band 5 is (205, 255, 185).
            painter.fillRect(band, QColor(255 - 10 * shade, 235 + 4 * shade, 225 - 8 * shade));
            // Bands thinner than 0.6 of a text line keep their colour but lose their bar-count
            // label.
            if (band.height() < metrics.height() * 0.6) {
                continue;  // too thin for its number
            }
            painter.setPen(Qt::darkGray);
            painter.drawText(QRectF(area.right() + 2, band.top(), kRightMargin - 2, band.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, QString::number(k));
        }
    }
    painter.setPen(kGrid);
    painter.setFont(font());
    // The 1e-6 tolerance keeps accumulated rounding from dropping the top tick. The signal panel
    // draws only the value labels here, its bands standing in for grid lines.
    for (double v = std::ceil(low / step) * step; v <= high + step * 1e-6; v += step) {
        const double y = yOf(v);
        if (!rssi) {
            painter.setPen(kGrid);
            painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        }
        painter.setPen(Qt::black);
        // Labels are right-aligned in the left margin, 4 pixels from the area and centred on their
        // grid line.
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, ValueText(v, step));
    }
    painter.setPen(kFrame);
    // The frame encloses the caption line as well as the plotted area.
    painter.drawRect(panelArea.adjusted(0, 0, -1, -1));

    // The clip keeps the strokes, including the second pass drawn one pixel lower, inside the area
    // below the caption.
    painter.setClipRect(area);
    for (int s = 0; s < panel.seriesCount; ++s) {
        DrawSeries(painter, area, panel.series[s].series, low, high, panel.series[s].colour);
    }
    painter.setClipping(false);

    // The title, and the legend of a panel with two series.
    QString title = Utf8(panel.title);
    painter.setPen(Qt::black);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    QRect titleRect(panelArea.left() + 4, panelArea.top() + 1, area.width() - 8, metrics.height());
    // Legends start 12 pixels after the bold title's width, measured with the bold font that draws
    // it.
    int x = titleRect.left() + QFontMetrics(bold).horizontalAdvance(title) + 12;
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, title);
    painter.setFont(font());
    for (int s = 0; s < panel.seriesCount; ++s) {
        // An empty legend string means the series shows no legend, as in every single-series
        // panel.
        if (panel.series[s].legend[0] == '\0') {
            continue;
        }
        // Each legend has a 14 by 3 swatch centred on the caption line, its text 20 pixels after
        // the swatch's start, then a 12-pixel gap.
        painter.fillRect(QRect(x, titleRect.top() + metrics.height() / 2 - 1, 14, 3),
                         panel.series[s].colour);
        painter.setPen(Qt::black);
        const QString legend = Utf8(panel.series[s].legend);
        painter.drawText(QPoint(x + 20, titleRect.top() + metrics.ascent()), legend);
        x += 20 + metrics.horizontalAdvance(legend) + 12;
    }
}

void TrendChart::DrawSeries(QPainter& painter, const QRect& area, TrendSeries series, double low,
                            double high, const QColor& colour) {
    const std::vector<TrendBucket>& buckets = buckets_[IndexOf(series)];
    // The max keeps an empty bucket list from dividing by zero.
    const double xStep =
        static_cast<double>(area.width()) / std::max<std::size_t>(buckets.size(), 1);
    auto yOf = [&](float value) {
        return area.bottom() - (value - low) / (high - low) * area.height();
    };
    // Reused across series and repaints, so the vector keeps its capacity.
    lines_.clear();
    const TrendBucket* previous = nullptr;
    double previousX = 0;
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        const TrendBucket& bucket = buckets[b];
        if (!bucket.HasData()) {
            continue;
        }
        // Each bucket is drawn at the centre of its column.
        const double x = area.left() + (static_cast<double>(b) + 0.5) * xStep;
        // Buckets without data do not reset previous, so gaps of empty columns are bridged by one
        // straight line. Only a bucket marked breakBefore starts a new, unjoined stretch.
        if (previous != nullptr && !bucket.breakBefore) {
            lines_.emplace_back(previousX, yOf(previous->last), x, yOf(bucket.first));
        }
        // The bucket's whole extent, so a peak shorter than a pixel still shows.
        if (bucket.min != bucket.max || previous == nullptr || bucket.breakBefore) {
            lines_.emplace_back(x, yOf(bucket.min), x, yOf(bucket.max));
        }
        previous = &bucket;
        previousX = x;
    }
    // One-pixel lines without antialiasing, the raster engine's fast path, drawn twice a pixel
    // apart to stand out from the grid; at one column per bucket smoothing would only blur
    // the extremes.
    painter.setPen(QPen(colour, 0));
    painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    // The translation is undone right after, so later drawing on the same painter is not shifted.
    painter.translate(0.0, 1.0);
    painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    painter.translate(0.0, -1.0);
}

void TrendChart::DrawStrip(QPainter& painter, const QRect& area, const TrendPanel& panel) {
    // A strip shows only its first series; its values are read as 0 or 1 states.
    const std::vector<TrendBucket>& buckets = buckets_[IndexOf(panel.series[0].series)];
    painter.fillRect(area, QColor(245, 245, 245));
    const double xStep =
        static_cast<double>(area.width()) / std::max<std::size_t>(buckets.size(), 1);
    // Each bucket with data holds its state up to the next one, unless a pause lies between.
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        const TrendBucket& bucket = buckets[b];
        if (!bucket.HasData()) {
            continue;
        }
        // Empty columns after a bucket inherit its state. For data at column 10 and the next data
        // at 14 without breakBefore, the fill covers columns 10 to 13.
        std::size_t next = b + 1;
        while (next < buckets.size() && !buckets[next].HasData()) {
            ++next;
        }
        // Before a pause, or when no data follows, the fill covers only the bucket's own column.
        const std::size_t end = next < buckets.size() && !buckets[next].breakBefore ? next : b + 1;
        // A bucket whose state changed gets the mixed colour; otherwise above 0.5 is on (green)
        // and anything else is off (red).
        const QColor colour = bucket.min != bucket.max ? kMixed : bucket.max > 0.5f ? kGreen : kRed;
        const double x0 = area.left() + static_cast<double>(b) * xStep;
        const double x1 = area.left() + static_cast<double>(end) * xStep;
        // At least one pixel wide, so a bucket still shows when columns are narrower than a pixel.
        painter.fillRect(QRectF(x0, area.top(), std::max(x1 - x0, 1.0), area.height()), colour);
    }
    painter.setPen(kFrame);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::black);
    // The caption sits right-aligned in the left margin, given 2 pixels more above and below than
    // the strip.
    painter.drawText(QRect(0, area.top() - 2, area.left() - 4, area.height() + 4),
                     Qt::AlignRight | Qt::AlignVCenter, Utf8(panel.title));
}

void TrendChart::DrawTimeAxis(QPainter& painter, const QRect& panels, const TimeRange& range) {
    const QFontMetrics metrics(font());
    // The label slot is the width of a full date-and-time sample plus 16 pixels; maxTicks is how
    // many such slots fit across the panels.
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("00/00 00:00")) + 16;
    const int maxTicks = std::max(panels.width() / labelWidth, 1);
    // Ticks on round local times.
    const std::int64_t offsetMs =
        static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(range.fromMs).offsetFromUtc()) *
        1000;
    const TimeTicks ticks = ChooseTimeTicks(range, maxTicks, offsetMs);
    // Ranges over 20 hours show the day; shorter ones show seconds only when ticks are under a
    // minute apart.
    const bool days = range.SpanMs() > 20LL * 3600 * 1000;
    const QString format = days                   ? QStringLiteral("dd/MM HH:mm")
                           : ticks.stepMs < 60000 ? QStringLiteral("HH:mm:ss")
                                                  : QStringLiteral("HH:mm");
    const int axisTop = panels.bottom() + 2;
    for (int k = 0; k < ticks.count; ++k) {
        const std::int64_t tick = ticks.At(k);
        const double x = panels.left() + static_cast<double>(tick - range.fromMs) /
                                             static_cast<double>(range.SpanMs()) * panels.width();
        painter.setPen(QPen(kGrid, 1, Qt::DotLine));
        painter.drawLine(QPointF(x, panels.top()), QPointF(x, panels.bottom()));
        painter.setPen(Qt::black);
        painter.drawLine(QPointF(x, axisTop - 2), QPointF(x, axisTop + 2));
        const QString label = QDateTime::fromMSecsSinceEpoch(tick).toString(format);
        const int w = metrics.horizontalAdvance(label);
        // The label is centred on its tick but kept inside the widget at both edges.
        const double left = std::max(0.0, std::min(x - w / 2.0, static_cast<double>(width() - w)));
        painter.drawText(QPointF(left, axisTop + 2 + metrics.ascent()), label);
    }
    timeTicksDrawn_ = ticks.count;
}

void TrendChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // A horizontal-only wheel has a y delta of 0 and is ignored, as is any wheel over an empty
    // session.
    if (delta == 0 || session_.empty()) {
        return;
    }
    // One notch of 120 gives a factor of 0.8, one notch back gives 1.25; the zoom centres on the
    // time under the pointer.
    const double factor = std::pow(0.8, delta / 120.0);
    const TrendHistory& history = session_.history();
    session_.range().Zoom(factor, TimeAt(static_cast<int>(event->position().x())),
                          history.FirstTimeMs(), history.LastTimeMs());
    update();
    emit rangeChanged();
    event->accept();
}

void TrendChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only the left button starts a drag; other buttons leave the state alone.
        dragging_ = true;
        dragFrom_ = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
    }
}

void TrendChart::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || session_.empty()) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const int dx = at.x() - dragFrom_.x();
    if (dx == 0) {
        return;
    }
    // The anchor moves with each step, so each event pans only the distance since the last one.
    dragFrom_ = at;
    // Dragging to the right shows older records.
    const double msPerPixel =
        static_cast<double>(session_.VisibleRange().SpanMs()) / PlotRect().width();
    const TrendHistory& history = session_.history();
    session_.range().Pan(-static_cast<std::int64_t>(dx * msPerPixel), history.FirstTimeMs(),
                         history.LastTimeMs());
    update();
    emit rangeChanged();
}

void TrendChart::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Only the left button's release ends the drag, matching the press.
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
    }
}

}  // namespace travo
