#include "ui/history/HistoryServerDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "history/HistoryDatabase.h"
#include "history/ServerAddress.h"
#include "ui/ToolWindow.h"

namespace travo {

namespace {

void Paint(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

HistoryServerDialog::HistoryServerDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServidorHistorico"));
    setWindowTitle(QStringLiteral("Servidor do histórico"));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(
        QStringLiteral(
            "O histórico deste computador também vai para o servidor PostgreSQL da equipe, "
            "quando ele puder ser alcançado. Vazio: o histórico fica só neste computador.\n"
            "A senha não vai aqui: ela vem de PGPASSWORD ou do arquivo de senhas do PostgreSQL "
            "(pgpass)."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    layout->addSpacing(4);
    layout->addWidget(new QLabel(QStringLiteral("Endereço do servidor:"), this));
    editServidor_ = Named(new QLineEdit(this), "EditServidor");
    editServidor_->setPlaceholderText(
        QStringLiteral("postgresql://usuario@servidor:5432/historico"));
    editServidor_->setMinimumWidth(editServidor_->fontMetrics().horizontalAdvance(
                                       QStringLiteral("postgresql://usuario@servidor.empresa:5432/"
                                                      "historico?sslmode=verify-full")) +
                                   16);
    layout->addWidget(editServidor_);
    if (history::ServerUrlFromEnvironment()) {
        editServidor_->setText(history::ConfiguredServerUrl());
        editServidor_->setReadOnly(true);
        auto* fixed = Named(new QLabel(QStringLiteral("Definido por TRAVO_HISTORY_URL no "
                                                      "ambiente; para mudar, mude a variável."),
                                       this),
                            "LabelAmbiente");
        fixed->setWordWrap(true);
        layout->addWidget(fixed);
    } else {
        editServidor_->setText(history::StoredServerUrl());
    }
    editServidor_->setCursorPosition(0);

    labelTeste_ = Named(new QLabel(this), "LabelTeste");
    labelTeste_->setWordWrap(true);
    labelTeste_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(labelTeste_);

    auto* buttons = new QDialogButtonBox(this);
    btnTestar_ =
        Named(buttons->addButton(QStringLiteral("Testar conexão"), QDialogButtonBox::ActionRole),
              "BtnTestar");
    btnSalvar_ = Named(buttons->addButton(QStringLiteral("Salvar"), QDialogButtonBox::AcceptRole),
                       "BtnSalvar");
    btnSalvar_->setEnabled(!editServidor_->isReadOnly());
    auto* cancel =
        Named(buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole),
              "BtnCancelar");
    connect(btnTestar_, &QPushButton::clicked, this, &HistoryServerDialog::BtnTestarClick);
    connect(btnSalvar_, &QPushButton::clicked, this, &HistoryServerDialog::BtnSalvarClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

HistoryServerDialog::~HistoryServerDialog() {
    // A test under way ends by itself (libpq's connection time-out bounds it).
    if (tester_) {
        tester_->wait();
    }
}

QString HistoryServerDialog::testResult() const {
    return labelTeste_->text();
}

void HistoryServerDialog::BtnTestarClick() {
    if (tester_) {
        return;
    }
    QString why;
    const std::optional<history::ServerAddress> address =
        history::ServerAddress::Parse(editServidor_->text(), &why);
    if (!address) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("Endereço inválido: %1.").arg(why));
        emit tested();
        return;
    }
    // The driver plugin is loaded here, on the program's thread (see history::Recorder).
    history::Database::LoadServerDriver();
    Paint(labelTeste_, palette().color(QPalette::WindowText));
    labelTeste_->setText(QStringLiteral("Testando a conexão com %1…").arg(address->url()));
    btnTestar_->setEnabled(false);
    auto result = std::make_shared<QString>();
    auto ok = std::make_shared<bool>(false);
    QThread* tester = QThread::create([address = *address, result, ok] {
        history::Database server;
        if (!server.OpenServer(address)) {
            *result = server.error();
            return;
        }
        const std::optional<int> count = server.Count({});
        const std::optional<bool> encrypted = server.Encrypted();
        *ok = count.has_value();
        *result = !count ? server.error()
                         : QStringLiteral("Conexão bem-sucedida: %1 no histórico do servidor; %2.")
                               .arg(*count == 1 ? QStringLiteral("1 entrada")
                                                : QStringLiteral("%1 entradas").arg(*count),
                                    encrypted.value_or(false)
                                        ? QStringLiteral("conexão cifrada (TLS)")
                                        : QStringLiteral("conexão sem cifra (sem TLS)"));
    });
    tester_ = tester;
    connect(tester, &QThread::finished, this, [this, tester, result, ok] {
        tester->deleteLater();
        tester_ = nullptr;
        btnTestar_->setEnabled(true);
        Paint(labelTeste_, *ok ? QColor(0, 128, 0) : QColor(255, 0, 0));
        labelTeste_->setText(
            *ok ? *result : QStringLiteral("Não foi possível usar o servidor: %1.").arg(*result));
        emit tested();
    });
    tester->start();
}

void HistoryServerDialog::BtnSalvarClick() {
    const QString url = editServidor_->text().trimmed();
    QString why;
    if (!url.isEmpty() && !history::ServerAddress::Parse(url, &why)) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("Endereço inválido: %1.").arg(why));
        return;
    }
    if (!history::StoreServerUrl(url, &why)) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("O endereço não pôde ser salvo: %1.").arg(why));
        return;
    }
    accept();
}

}  // namespace travo
