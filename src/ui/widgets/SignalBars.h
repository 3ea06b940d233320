#pragma once

#include <QPixmap>

namespace travo {

inline constexpr int kSignalPictureWidth = 57;
inline constexpr int kSignalPictureHeight = 30;

// Five bars rising from left to right, the first `litBars` (0 to 5) green, the rest grey.
QPixmap SignalBarsPixmap(int litBars);

// Where bar `index` (0 to 4) lies in the picture.
QRect SignalBarRect(int index);

}  // namespace travo
