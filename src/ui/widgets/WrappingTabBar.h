#pragma once

#include <QTabBar>

namespace travo {

// A tab bar that breaks long captions over two lines, so the eight configuration pages share
// one row of tabs without scroll arrows. tabText() keeps the caption as given.
class WrappingTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit WrappingTabBar(QWidget* parent = nullptr);

    // The caption broken at the blank nearest its middle, when it is long.
    static QString WrappedCaption(const QString& caption);

protected:
    QSize tabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace travo
