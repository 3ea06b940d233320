/*
 * Draws the signal picture as five bars of rising height on a transparent background. Each bar's
 * place comes from SignalBarRect, so the picture and any use of that function agree.
 */
#include "ui/widgets/SignalBars.h"

#include <QPainter>

namespace travo {
namespace {

constexpr int kBars = 5;
constexpr int kBarWidth = 9;
constexpr int kGap = 3;  // 5 bars of 9 and 4 gaps of 3 fill the 57 pixels

}  // namespace

QRect SignalBarRect(int index) {
    // Heights step by a fifth of 30, standing on the bottom edge: bar 0 is 6 pixels tall and bar 4
    // fills all 30.
    const int height = (index + 1) * kSignalPictureHeight / kBars;
    return {index * (kBarWidth + kGap), kSignalPictureHeight - height, kBarWidth, height};
}

QPixmap SignalBarsPixmap(int litBars) {
    QPixmap pixmap(kSignalPictureWidth, kSignalPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int bar = 0; bar < kBars; ++bar) {
        painter.fillRect(SignalBarRect(bar),
                         bar < litBars ? QColor(0, 128, 0) : QColor(192, 192, 192));
    }
    return pixmap;
}

}  // namespace travo
