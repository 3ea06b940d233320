#pragma once

#include <QWidget>

namespace travo {

// The diagnostics window, created at start-up with the other windows.
class TFormDebug : public QWidget {
    Q_OBJECT
public:
    explicit TFormDebug(QWidget* parent = nullptr);
};

}  // namespace travo
