#pragma once

#include <QWidget>

namespace travo {

// "Cadastro novo sensor": created at start-up with the other windows, never shown.
class TFormCadastro : public QWidget {
    Q_OBJECT
public:
    explicit TFormCadastro(QWidget* parent = nullptr);
};

}  // namespace travo
