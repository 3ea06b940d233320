#pragma once

#include <QWidget>

namespace travo {

// The firmware update window. Its menu entry stays hidden; the window is created at start-up.
class TFormAtualizacao : public QWidget {
    Q_OBJECT
public:
    explicit TFormAtualizacao(QWidget* parent = nullptr);
};

}  // namespace travo
