/*
 * Draws tab captions longer than nine characters over two lines, both when sizing and when
 * painting each tab, by replacing the blank nearest the middle with a line break. Expanding,
 * scroll buttons and eliding are turned off so every tab keeps its full wrapped width.
 */
#include "ui/widgets/WrappingTabBar.h"

#include <QStyleOptionTab>
#include <QStylePainter>

namespace travo {
namespace {

constexpr int kWrapAbove = 9;  // characters

}  // namespace

WrappingTabBar::WrappingTabBar(QWidget* parent) : QTabBar(parent) {
    setExpanding(false);
    setUsesScrollButtons(false);
    setElideMode(Qt::ElideNone);
}

QString WrappingTabBar::WrappedCaption(const QString& caption) {
    if (caption.size() <= kWrapAbove) {
        return caption;
    }
    const int middle = static_cast<int>(caption.size()) / 2;
    int best = -1;
    // The strict comparison keeps the first of two blanks equally near the middle. A caption
    // without any blank is returned unchanged on one line.
    for (int at = 0; at < caption.size(); ++at) {
        if (caption[at] == QLatin1Char(' ') &&
            (best < 0 || std::abs(at - middle) < std::abs(best - middle))) {
            best = at;
        }
    }
    if (best < 0) {
        return caption;
    }
    QString wrapped = caption;
    wrapped[best] = QLatin1Char('\n');
    return wrapped;
}

QSize WrappingTabBar::tabSizeHint(int index) const {
    QStyleOptionTab option;
    initStyleOption(&option, index);
    const QRect text = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignCenter,
                                                  WrappedCaption(option.text));
    const int hframe = style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, this);
    const int vframe = style()->pixelMetric(QStyle::PM_TabBarTabVSpace, &option, this);
    // Two text lines of height are reserved for every tab, wrapped or not, so all tabs share one
    // height.
    const QSize contents(text.width() + hframe, 2 * fontMetrics().height() + vframe);
    return style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, this);
}

void WrappingTabBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    // The current tab is drawn last, over its neighbours.
    for (int pass = 0; pass < 2; ++pass) {
        for (int index = 0; index < count(); ++index) {
            // Pass 0 draws every tab but the current one; pass 1 draws only the current one.
            if ((index == currentIndex()) != (pass == 1)) {
                continue;
            }
            QStyleOptionTab option;
            initStyleOption(&option, index);
            option.text = WrappedCaption(option.text);
            painter.drawControl(QStyle::CE_TabBarTab, option);
        }
    }
}

}  // namespace travo
