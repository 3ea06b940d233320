#include "ui/uAtualizacao.h"

namespace travo {

TFormAtualizacao::TFormAtualizacao(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormAtualizacao"));
    setWindowTitle(QStringLiteral("Atualização de firmware"));
    setFixedSize(530, 371);
}

}  // namespace travo
