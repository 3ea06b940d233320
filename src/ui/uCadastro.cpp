/*
 * Builds an empty, fixed-size "Cadastro novo sensor" window that opens as its own top-level
 * window.
 */
#include "ui/uCadastro.h"

namespace travo {

TFormCadastro::TFormCadastro(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormCadastro"));
    setWindowTitle(QStringLiteral("Cadastro novo sensor"));
    setFixedSize(569, 461);
}

}  // namespace travo
