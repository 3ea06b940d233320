#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "firmware/GaugeModel.h"

namespace travo {

// A horizontal progress bar with its percentage centred on it: the filled part in the fore
// colour (blue), the rest in the back colour (white). The value rules (clamping, the floor of
// the percentage, a maximum of 0 ignored) are GaugeModel's; the widget repaints only when the
// percentage shown changes.
class GaugeProg : public QWidget {
    Q_OBJECT
public:
    explicit GaugeProg(QWidget* parent = nullptr);

    void SetProgress(std::int32_t value);
    // False for a maximum below the minimum, which is refused.
    bool SetMaxValue(std::int32_t value);

    std::int32_t progress() const { return model_.progress(); }
    std::int32_t maxValue() const { return model_.maxValue(); }
    std::int32_t minValue() const { return model_.minValue(); }
    std::int32_t PercentDone() const { return model_.PercentDone(); }
    // "37%"
    QString text() const;
    // How many times a repaint was asked for, so the redraw rule can be checked.
    int repaintRequests() const { return repaintRequests_; }

    QColor foreColor() const { return QColor(0, 0, 255); }
    QColor backColor() const { return QColor(255, 255, 255); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GaugeModel model_;
    int repaintRequests_ = 0;
};

}  // namespace travo
