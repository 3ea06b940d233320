#include "ui/widgets/GaugeProg.h"

#include <QPainter>

namespace travo {

GaugeProg::GaugeProg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("GaugeProg"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GaugeProg::SetProgress(std::int32_t value) {
    if (model_.SetProgress(value)) {
        ++repaintRequests_;
        update();
    }
}

bool GaugeProg::SetMaxValue(std::int32_t value) {
    const std::int32_t before = model_.PercentDone();
    if (!model_.SetMaxValue(value)) {
        return false;
    }
    if (model_.PercentDone() != before) {
        ++repaintRequests_;
        update();
    }
    return true;
}

QString GaugeProg::text() const {
    return QString::number(model_.PercentDone()) + QLatin1Char('%');
}

void GaugeProg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    // A one-pixel grey frame, the bar inside it.
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(outer.adjusted(0, 0, -1, -1));

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int filled = inner.width() * model_.PercentDone() / 100;
    const QRect done(inner.left(), inner.top(), filled, inner.height());
    const QRect rest(inner.left() + filled, inner.top(), inner.width() - filled, inner.height());
    painter.fillRect(done, foreColor());
    painter.fillRect(rest, backColor());

    // The text is drawn twice, clipped: the back colour over the filled part, the fore colour
    // over the rest, so it reads wherever the bar's edge crosses it.
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setClipRect(done);
    painter.setPen(backColor());
    painter.drawText(inner, Qt::AlignCenter, text());
    painter.setClipRect(rest);
    painter.setPen(foreColor());
    painter.drawText(inner, Qt::AlignCenter, text());
}

}  // namespace travo
