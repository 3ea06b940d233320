/*
 * Builds the dialog that edits the history server's URL, tests a connection to it away from the UI
 * thread and saves it. The constructor fills the field from the environment or from the stored
 * setting. When the environment sets it, the field is read-only and Save is disabled.
 * BtnTestarClick parses the field, then hands a ServerWorker a job that counts the server's
 * entries and asks whether the link is encrypted. The answer comes back to the dialog, where the
 * result label is coloured and filled. tester_ is both the worker and the sign that a test is
 * under way. BtnSalvarClick stores the trimmed text only when it parses or is empty, then accepts.
 */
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
#include "history/ServerWorker.h"
#include "report/CountText.h"
#include "ui/PlainText.h"
#include "ui/ToolWindow.h"

namespace travo {

namespace {

// Changes only the text colour in the label's own palette, so the rest of what the style gave it
// stays.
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

    auto* intro = intro_ = new QLabel(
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
    // Wide enough, in the field's own font, for a long URL with a port and an sslmode option, plus
    // 16 pixels of margin.
    editServidor_->setMinimumWidth(editServidor_->fontMetrics().horizontalAdvance(
                                       QStringLiteral("postgresql://usuario@servidor.empresa:5432/"
                                                      "historico?sslmode=verify-full")) +
                                   16);
    layout->addWidget(editServidor_);
    // An address from the environment wins over the stored one: it is shown read-only, and as the
    // label says only the variable changes it.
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
    // With a URL longer than the field, the start (scheme and user) is what shows, not the end.
    editServidor_->setCursorPosition(0);

    labelTeste_ = Named(new QLabel(this), "LabelTeste");
    labelTeste_->setWordWrap(true);
    // Selectable so a server's error can be copied out of the dialog.
    labelTeste_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(labelTeste_);

    auto* buttons = new QDialogButtonBox(this);
    btnTestar_ =
        Named(buttons->addButton(QStringLiteral("Testar conexão"), QDialogButtonBox::ActionRole),
              "BtnTestar");
    btnSalvar_ = Named(buttons->addButton(QStringLiteral("Salvar"), QDialogButtonBox::AcceptRole),
                       "BtnSalvar");
    // Save is off exactly when the field is read-only, that is when the environment sets the
    // address.
    btnSalvar_->setEnabled(!editServidor_->isReadOnly());
    auto* cancel =
        Named(buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole),
              "BtnCancelar");
    connect(btnTestar_, &QPushButton::clicked, this, &HistoryServerDialog::BtnTestarClick);
    connect(btnSalvar_, &QPushButton::clicked, this, &HistoryServerDialog::BtnSalvarClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The test's result holds the server's words: shown as they are, never as rich text.
    ShowTextsAsTyped(this);
}

HistoryServerDialog::~HistoryServerDialog() = default;

// Activates the layout first so the label's new text is measured. With word-wrapped labels the
// layout works by height-for-width, so the height needed at the current width is taken. The dialog
// only grows here, never shrinks, so a short result after a long one keeps the larger size.
void HistoryServerDialog::FitText() {
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    if (height() < needed) {
        resize(width(), needed);
    }
}

QString HistoryServerDialog::testResult() const {
    return labelTeste_->text();
}

void HistoryServerDialog::BtnTestarClick() {
    // A test is already running: its answer is still to come, and a second worker is not started.
    if (tester_) {
        return;
    }
    QString why;
    const std::optional<history::ServerAddress> address =
        history::ServerAddress::Parse(editServidor_->text(), &why);
    // An address that does not parse is reported at once, with no thread, and tested() is still
    // emitted so whoever waits on it sees an outcome.
    if (!address) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("Endereço inválido: %1.").arg(why));
        FitText();
        emit tested();
        return;
    }
    // Back to the normal text colour after an earlier red or green result.
    Paint(labelTeste_, palette().color(QPalette::WindowText));
    labelTeste_->setText(QStringLiteral("Testando a conexão com %1…").arg(address->where()));
    FitText();
    // Re-enabled only by the answer callback below.
    btnTestar_->setEnabled(false);
    // What passes from the worker's job to the dialog: whether it worked, and either the success
    // sentence or the server's error.
    struct Found {
        bool ok = false;
        QString text;
    };
    tester_ = std::make_unique<history::ServerWorker>(*address);
    // The first lambda runs with the worker's database connection; the second receives what it
    // returned, on the dialog's side, and runs the dialog's updates.
    tester_->Run<Found>(
        [](history::Database& server) {
            Found found;
            if (!server.isOpen()) {
                found.text = server.error();
                return found;
            }
            // An empty filter counts every entry. A failed count makes the whole test a failure
            // even when the connection opened, and the server's error is shown instead.
            const std::optional<int> count = server.Count({});
            // An unknown encryption state (nullopt) is reported as a connection without TLS.
            const std::optional<bool> encrypted = server.Encrypted();
            found.ok = count.has_value();
            found.text = !count ? server.error()
                                : QStringLiteral(
                                      "Conexão bem-sucedida: %1 no histórico do "
                                      "servidor; %2.")
                                      .arg(EntryCountText(*count),
                                           encrypted.value_or(false)
                                               ? QStringLiteral("conexão cifrada (TLS)")
                                               : QStringLiteral("conexão sem cifra (sem TLS)"));
            return found;
        },
        [this](Found found) {
            // Deleted once this answer has been delivered.
            tester_.release()->deleteLater();
            btnTestar_->setEnabled(true);
            // Green on success, red otherwise. Only the failure text gets a prefix; the success
            // text is already a full sentence.
            Paint(labelTeste_, found.ok ? QColor(0, 128, 0) : QColor(255, 0, 0));
            labelTeste_->setText(
                found.ok ? found.text
                         : QStringLiteral("Não foi possível usar o servidor: %1.").arg(found.text));
            FitText();
            emit tested();
        });
}

void HistoryServerDialog::BtnSalvarClick() {
    // Trimmed before both the check and the store, so blanks alone count as empty. Empty is
    // accepted and keeps the history on this computer only.
    const QString url = editServidor_->text().trimmed();
    QString why;
    // Only a non-empty URL has to parse; the empty string is stored as it is.
    if (!url.isEmpty() && !history::ServerAddress::Parse(url, &why)) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("Endereço inválido: %1.").arg(why));
        return;
    }
    // Storing can fail as well, with StoreServerUrl's reason in why; the dialog then stays open
    // and shows it.
    if (!history::StoreServerUrl(url, &why)) {
        Paint(labelTeste_, QColor(255, 0, 0));
        labelTeste_->setText(QStringLiteral("O endereço não pôde ser salvo: %1.").arg(why));
        return;
    }
    accept();
}

}  // namespace travo
