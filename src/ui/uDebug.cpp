#include "ui/uDebug.h"

namespace travo {

TFormDebug::TFormDebug(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormDebug"));
    setWindowTitle(QStringLiteral("Debug"));
    setFixedSize(748, 525);
}

}  // namespace travo
