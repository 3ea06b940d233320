/*
 * Shows the job history in a table that can be filtered, and keeps the filter strip, the table,
 * the entry count and the server line in step. Each program-driven show, or a click on
 * "Atualizar", reads the local history file through `model_` at once. When a server URL is
 * configured and parses, the same filter is then sent to the server in the background. Filter
 * widgets feed `CurrentFilter` into `model_->Query`, and the model answers through
 * `serverAnswered` and `readFailed`. The fields `source_`, `serverUrl_`, `serverProblem_`,
 * `askingServer_` and `waiting_` are shared state that `ShowSource` and `ShowFailure` turn into
 * text. `listed_` holds back every query until the first refresh.
 */
#include "ui/uHistorico.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "history/HistoryDatabase.h"
#include "history/HistoryRecorder.h"
#include "history/ServerAddress.h"
#include "jobs/JobHistory.h"
#include "report/CountText.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/SpreadsheetSave.h"
#include "ui/ToolWindow.h"
#include "ui/history/HistoryColumns.h"
#include "ui/history/HistoryServerDialog.h"
#include "ui/history/HistoryTableModel.h"

namespace travo {
namespace {

// `sizeHint` returns this height whatever the rows are. Only the width is derived from the
// columns.
constexpr int kWindowHeight = 600;
// Starting width of the Message column, which has no widest text of its own.
constexpr int kMessageWidth = 260;

// The widest text each column usually takes; its caption counts too.
const char* WidestText(HistoryColumn column) {
    // There is no default case. Message breaks out to the empty string, and so would any
    // enumerator not listed, so `BuildTable` treats Message apart.
    switch (column) {
        case HistoryColumn::Started:
        case HistoryColumn::Ended:
            return "00/00/0000 00:00:00";
        case HistoryColumn::Kind:
            return "Verificação de instalação";
        case HistoryColumn::Serial:
            return "2147483647";
        case HistoryColumn::Model:
            return "TRAVO-MICRO 4G";
        case HistoryColumn::Version:
            return "V1.02 - (oficial) → V1.03 - (teste)";
        case HistoryColumn::Port:
            return "COM200";
        case HistoryColumn::Place:
            return "travo-cli";
        case HistoryColumn::Computer:
            return "OFICINA-01";
        case HistoryColumn::User:
            return "tecnico.01";
        case HistoryColumn::Outcome:
            return "verificação reprovada";
        case HistoryColumn::Message:
            break;
    }
    return "";
}

// Midnight at the start of `date`, in local time.
qint64 StartOfDayMs(const QDate& date) {
    // Qt's `startOfDay` gives the first valid local time of the date, so a day whose midnight is
    // skipped by a clock change still yields a moment.
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

// The edit starts disabled. Its check box in `BuildFilters` enables it and makes its date part of
// the filter.
QDateEdit* DateEdit(QWidget* parent, const char* name, const QDate& date) {
    auto* edit = Named(new QDateEdit(date, parent), name);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    edit->setCalendarPopup(true);
    edit->setMinimumDate(QDate(2000, 1, 1));
    edit->setEnabled(false);
    return edit;
}

QComboBox* KeyCombo(QWidget* parent, const char* name, const QStringList& keys,
                    QString (*text)(const QString&)) {
    auto* combo = Named(new QComboBox(parent), name);
    combo->addItem(QStringLiteral("Todos"));
    for (const QString& key : keys) {
        combo->addItem(text(key), key);
    }
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

}  // namespace

TFormHistorico::TFormHistorico(Prompts& prompts, const QString& databasePath, QWidget* parent)
    : QWidget(parent, kToolWindowFlags | Qt::WindowMaximizeButtonHint),
      prompts_(prompts),
      databasePath_(databasePath),
      opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      model_(new HistoryTableModel(this)) {
    setObjectName(QStringLiteral("FormHistorico"));
    setWindowTitle(QStringLiteral("Histórico"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(BuildFilters());

    // Must come before `pilha_` takes `tabelaHistorico_` and before `sizeHint()` below, which
    // reads the header's section sizes.
    BuildTable();
    labelErro_ = Named(new QLabel(this), "LabelErro");
    labelErro_->setWordWrap(true);
    labelErro_->setAlignment(Qt::AlignCenter);
    labelErro_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = labelErro_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    labelErro_->setPalette(red);
    // The stack holds the table at index 0 and the error label at index 1. `ShowTable` and
    // `ShowFailure` switch between them.
    pilha_ = Named(new QStackedWidget(this), "PilhaHistorico");
    pilha_->addWidget(tabelaHistorico_);
    pilha_->addWidget(labelErro_);
    layout->addWidget(pilha_, 1);

    auto* bottom = new QHBoxLayout;
    labelEntradas_ = Named(new QLabel(this), "LabelEntradas");
    QFont bold = labelEntradas_->font();
    bold.setBold(true);
    labelEntradas_->setFont(bold);
    btnExportar_ = Named(new QPushButton(QStringLiteral("Exportar…"), this), "BtnExportar");
    // Stays disabled until `ShowCount` sees at least one entry.
    btnExportar_->setEnabled(false);
    connect(btnExportar_, &QPushButton::clicked, this, &TFormHistorico::BtnExportarClick);
    bottom->addWidget(labelEntradas_, 1);
    bottom->addWidget(btnExportar_);
    layout->addLayout(bottom);

    auto* server = new QHBoxLayout;
    labelServidor_ = Named(new QLabel(this), "LabelServidor");
    labelServidor_->setWordWrap(true);
    labelServidor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnServidor_ =
        Named(new QPushButton(QStringLiteral("Servidor do histórico…"), this), "BtnServidor");
    connect(btnServidor_, &QPushButton::clicked, this, &TFormHistorico::BtnServidorClick);
    server->addWidget(labelServidor_, 1);
    server->addWidget(btnServidor_);
    layout->addLayout(server);
    // The program's own sending: the count of waiting entries follows it.
    if (history::Recorder* recorder = history::Recorder::Current()) {
        connect(recorder, &history::Recorder::waitingChanged, this, [this](int count) {
            waiting_ = count;
            ShowSource();
        });
    }

    // A page that fails while scrolling leaves what was read on screen and says why.
    connect(model_, &HistoryTableModel::serverAnswered, this, &TFormHistorico::ServerAnswered);
    // Only the count label changes here: the stack is not switched and the filters stay enabled.
    connect(model_, &HistoryTableModel::readFailed, this, [this](const QString& why) {
        labelEntradas_->setText(QStringLiteral("O histórico não pôde ser lido: %1.").arg(why));
    });

    // Every column at its width where the screen allows it.
    QSize size = sizeHint();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 80));
    }
    resize(size);
    // The server's address and its errors, a file's path: shown as they are.
    ShowTextsAsTyped(this);
}

TFormHistorico::~TFormHistorico() = default;

QSize TFormHistorico::sizeHint() const {
    int width = 0;
    // The width is the sum of every header section, plus the layout's side margins, the table
    // frame on both sides and one vertical scroll bar.
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        width += tabelaHistorico_->horizontalHeader()->sectionSize(column);
    }
    const QMargins margins = layout()->contentsMargins();
    width += margins.left() + margins.right() + 2 * tabelaHistorico_->frameWidth() +
             style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Never narrower than what the layout itself asks for.
    return {std::max(width, QWidget::sizeHint().width()), kWindowHeight};
}

QWidget* TFormHistorico::BuildFilters() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 4);

    editSerial_ = Named(new QLineEdit(strip), "EditSerial");
    // A serial number is up to ten digits.
    editSerial_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,10}")), strip));
    editSerial_->setPlaceholderText(QStringLiteral("todos"));
    // Room for ten digits plus 16 px for the frame and padding.
    editSerial_->setFixedWidth(
        editSerial_->fontMetrics().horizontalAdvance(QStringLiteral("2147483647")) + 16);
    connect(editSerial_, &QLineEdit::textChanged, this, &TFormHistorico::FiltroAlterado);

    const QDate today = QDate::currentDate();
    checkDe_ = Named(new QCheckBox(QStringLiteral("De:"), strip), "CheckDe");
    // The defaults cover the last 30 days through today. They count only once their check box is
    // ticked.
    dataDe_ = DateEdit(strip, "DataDe", today.addDays(-30));
    checkAte_ = Named(new QCheckBox(QStringLiteral("Até:"), strip), "CheckAte");
    dataAte_ = DateEdit(strip, "DataAte", today);
    // Ticking a box enables its date and lists again. A date change lists again only while its box
    // is ticked, because an unticked date is not in the filter.
    for (auto [check, date] : {std::pair{checkDe_, dataDe_}, std::pair{checkAte_, dataAte_}}) {
        connect(check, &QCheckBox::toggled, date, &QWidget::setEnabled);
        connect(check, &QCheckBox::toggled, this, &TFormHistorico::FiltroAlterado);
        connect(date, &QDateEdit::dateChanged, this, [this, check = check] {
            if (check->isChecked()) {
                FiltroAlterado();
            }
        });
    }

    comboTipo_ = KeyCombo(strip, "ComboTipo", jobs::HistoryKinds(), &jobs::HistoryKindText);
    comboResultado_ =
        KeyCombo(strip, "ComboResultado", jobs::HistoryOutcomes(), &jobs::HistoryOutcomeText);
    for (QComboBox* combo : {comboTipo_, comboResultado_}) {
        connect(combo, &QComboBox::currentIndexChanged, this, &TFormHistorico::FiltroAlterado);
    }

    btnAtualizar_ = Named(new QPushButton(QStringLiteral("Atualizar"), strip), "BtnAtualizar");
    connect(btnAtualizar_, &QPushButton::clicked, this, &TFormHistorico::BtnAtualizarClick);

    row->addWidget(new QLabel(QStringLiteral("Serial:"), strip));
    row->addWidget(editSerial_);
    row->addSpacing(14);
    row->addWidget(checkDe_);
    row->addWidget(dataDe_);
    row->addSpacing(6);
    row->addWidget(checkAte_);
    row->addWidget(dataAte_);
    row->addSpacing(14);
    row->addWidget(new QLabel(QStringLiteral("Tipo:"), strip));
    row->addWidget(comboTipo_);
    row->addSpacing(14);
    row->addWidget(new QLabel(QStringLiteral("Resultado:"), strip));
    row->addWidget(comboResultado_);
    row->addStretch(1);
    row->addWidget(btnAtualizar_);
    return strip;
}

void TFormHistorico::BuildTable() {
    tabelaHistorico_ = Named(new QTableView(this), "TabelaHistorico");
    tabelaHistorico_->setModel(model_);
    tabelaHistorico_->verticalHeader()->hide();
    // The table is read-only with whole-row single selection, since a row is only ever opened by
    // double click.
    tabelaHistorico_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabelaHistorico_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabelaHistorico_->setSelectionMode(QAbstractItemView::SingleSelection);
    tabelaHistorico_->setAlternatingRowColors(true);
    tabelaHistorico_->setWordWrap(false);
    tabelaHistorico_->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = tabelaHistorico_->horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    const QFontMetrics metrics(tabelaHistorico_->font());
    const QFontMetrics headerMetrics(header->font());
    // Widths for the usual texts, never narrower than the caption; each can still be dragged.
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        const auto which = static_cast<HistoryColumn>(column);
        // For example, if the widest text is 150 px and the caption 90 px, the section starts at
        // 168 px: the larger of the two plus 18.
        const int text = metrics.horizontalAdvance(QString::fromUtf8(WidestText(which)));
        const int caption = headerMetrics.horizontalAdvance(HistoryColumnCaption(which));
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(
            column, which == HistoryColumn::Message ? kMessageWidth : std::max(text, caption) + 18);
    }
    // The last section takes whatever width the window has beyond the sum of the others.
    header->setStretchLastSection(true);
    tabelaHistorico_->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    connect(tabelaHistorico_, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { TabelaHistoricoDblClick(index.row()); });
}

// A hidden window keeps the path and reads it when `showEvent` next runs.
void TFormHistorico::SetDatabasePath(const QString& path) {
    databasePath_ = path;
    if (isVisible()) {
        BtnAtualizarClick();
    }
}

QString TFormHistorico::databasePath() const {
    // An empty stored path falls back to the default each time, so `source_` always names a real
    // path.
    return databasePath_.isEmpty() ? history::DefaultHistoryPath() : databasePath_;
}

void TFormHistorico::SetFileOpener(FileOpener opener) {
    opener_ = std::move(opener);
}

void TFormHistorico::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring from minimized. Only
    // a show requested by the program reads the history again.
    if (!event->spontaneous()) {
        BtnAtualizarClick();
    }
}

void TFormHistorico::BtnAtualizarClick() {
    // Set before any listing so `FiltroAlterado` stops ignoring calls. The server fields are
    // cleared so a URL removed from the settings no longer shows.
    listed_ = true;
    serverUrl_.clear();
    serverProblem_.clear();
    askingServer_ = false;
    // This computer's history at once; the team's server, when one is set, is asked in the
    // background and its entries replace these when they come.
    const QString path = databasePath();
    source_ = QDir::toNativeSeparators(path);
    // The local file is always opened first. Its success decides between the failure page and a
    // first listing.
    const bool fileRead = model_->Open(path);
    std::optional<history::ServerAddress> address;
    const QString url = history::ConfiguredServerUrl();
    // Starts as unknown (-1) and is filled only when a server is configured, so `ShowSource` adds
    // no waiting text for a purely local history.
    waiting_ = -1;
    if (!url.isEmpty()) {
        QString why;
        address = history::ServerAddress::Parse(url, &why);
        // Never the URL as typed: it may carry a password.
        serverUrl_ = address ? address->where() : history::ServerAddress::WhereOf(url);
        if (!address) {
            serverProblem_ = why;
        }
        // A second handle on the same file, apart from the model, is used only to count entries
        // waiting for the server. An unknown count stays -1.
        if (QFileInfo(path).isFile()) {
            history::Database file;
            if (file.Open(path, false)) {
                waiting_ = file.WaitingCount().value_or(-1);
            }
        }
    }
    // The failure page names `source_`, which is the file path at this point.
    if (!fileRead) {
        ShowFailure(model_->error());
    } else {
        FiltroAlterado();
    }
    // The server is asked even when the local file failed to open. This label text replaces the
    // count that `FiltroAlterado` just set.
    if (address) {
        model_->UseServer(*address);
        askingServer_ = true;
        model_->Query(CurrentFilter());
        labelEntradas_->setText(QStringLiteral("Aguardando o servidor do histórico…"));
    }
    ShowSource();
}

void TFormHistorico::ServerAnswered(const QString& error) {
    // Success makes the server the named source, so a later `ShowFailure` names the server. An
    // error while the model already lists server rows shows the failure page. Any other error
    // keeps the local rows and only records the problem.
    askingServer_ = false;
    if (error.isEmpty()) {
        serverProblem_.clear();
        source_ = serverUrl_;
        ShowTable();
        ShowCount();
    } else if (model_->fromServer()) {
        ShowFailure(error);
    } else {
        serverProblem_ = error;
        // The count is refreshed only over the table. On the error page the count label was
        // cleared and stays so.
        if (pilha_->currentWidget() == tabelaHistorico_) {
            ShowCount();
        }
    }
    ShowSource();
}

void TFormHistorico::ShowSource() {
    QPalette palette = labelServidor_->palette();
    // The line is red only while there is a server problem. Otherwise it uses the window's own
    // text colour, which resets an earlier red.
    palette.setColor(QPalette::WindowText, serverProblem_.isEmpty()
                                               ? this->palette().color(QPalette::WindowText)
                                               : QColor(255, 0, 0));
    labelServidor_->setPalette(palette);
    if (serverUrl_.isEmpty()) {
        labelServidor_->setText(QStringLiteral("Histórico deste computador."));
        return;
    }
    // The three states are: waiting for the server, the server listed, or the server failed with
    // local entries shown.
    QString text = askingServer_
                       ? QStringLiteral("Aguardando o servidor do histórico (%1)… Enquanto "
                                        "isso, o histórico deste computador.")
                             .arg(serverUrl_)
                   : serverProblem_.isEmpty()
                       ? QStringLiteral("Histórico da equipe no servidor %1.").arg(serverUrl_)
                       : QStringLiteral(
                             "O servidor do histórico não pôde ser lido (%1): %2. "
                             "Segue o histórico deste computador.")
                             .arg(serverUrl_, serverProblem_);
    // For example, `waiting_` 1 uses the singular sentence and 5 uses `CountText(5)`. The value
    // -1, meaning unknown, adds nothing.
    if (waiting_ == 1) {
        text += QStringLiteral(" 1 entrada deste computador aguarda envio ao servidor.");
    } else if (waiting_ > 1) {
        text += QStringLiteral(" %1 entradas deste computador aguardam envio ao servidor.")
                    .arg(CountText(waiting_));
    } else if (waiting_ == 0) {
        text += QStringLiteral(" Nada deste computador aguarda envio.");
    }
    labelServidor_->setText(text);
}

void TFormHistorico::BtnServidorClick() {
    // `WA_DeleteOnClose` deletes the dialog on close and the `QPointer` then reads null, so at
    // most one server dialog exists.
    if (serverDialog_) {
        serverDialog_->raise();
        return;
    }
    auto* dialog = new HistoryServerDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    serverDialog_ = dialog;
    // On acceptance, sending to the new server starts first. The refresh then re-reads the
    // configured URL and asks the new server.
    connect(dialog, &QDialog::accepted, this, [this] {
        // The program sends to the server now set, from now on.
        if (history::Recorder* recorder = history::Recorder::Current()) {
            recorder->SendToConfiguredServer();
        }
        BtnAtualizarClick();
    });
    dialog->open();
}

history::Filter TFormHistorico::CurrentFilter() const {
    history::Filter filter;
    if (!editSerial_->text().isEmpty()) {
        // The validator allows only ten digits, so `toLongLong` cannot overflow.
        filter.serial = editSerial_->text().toLongLong();
    }
    if (checkDe_->isChecked()) {
        filter.sinceMs = StartOfDayMs(dataDe_->date());
    }
    if (checkAte_->isChecked()) {
        // "Até" takes the whole of its day.
        filter.untilMs = StartOfDayMs(dataAte_->date().addDays(1));
    }
    if (comboTipo_->currentIndex() > 0) {
        filter.kinds << comboTipo_->currentData().toString();
    }
    if (comboResultado_->currentIndex() > 0) {
        filter.outcomes << comboResultado_->currentData().toString();
    }
    return filter;
}

void TFormHistorico::FiltroAlterado() {
    // Filters set before the window is first shown are taken when it is.
    if (!listed_) {
        return;
    }
    // A failed query replaces the table with the error page and disables the filters.
    if (!model_->Query(CurrentFilter())) {
        ShowFailure(model_->error());
        return;
    }
    // While the server is being asked, export stays off, so a file cannot be written from rows
    // that are about to be replaced.
    if (model_->waitingForServer()) {
        // The rows shown stay until the server's answer (ServerAnswered).
        labelEntradas_->setText(QStringLiteral("Aguardando o servidor do histórico…"));
        btnExportar_->setEnabled(false);
        return;
    }
    ShowTable();
    ShowCount();
}

void TFormHistorico::ShowTable() {
    pilha_->setCurrentWidget(tabelaHistorico_);
    // The date edits are left out of this list. Each one follows its own check box, matching the
    // toggle wiring in `BuildFilters`.
    for (QWidget* filter : std::initializer_list<QWidget*>{editSerial_, checkDe_, checkAte_,
                                                           comboTipo_, comboResultado_}) {
        filter->setEnabled(true);
    }
    dataDe_->setEnabled(checkDe_->isChecked());
    dataAte_->setEnabled(checkAte_->isChecked());
}

void TFormHistorico::ShowCount() {
    const int total = model_->total();
    // Zero gets its own text rather than a count, and export is enabled only when something can be
    // written.
    labelEntradas_->setText(total == 0 ? QStringLiteral("Nenhuma entrada") : EntryCountText(total));
    btnExportar_->setEnabled(total > 0);
}

void TFormHistorico::ShowFailure(const QString& why) {
    labelErro_->setText(
        QStringLiteral("O histórico não pôde ser lido (%1):\n%2.").arg(source_, why));
    pilha_->setCurrentWidget(labelErro_);
    // "Atualizar" and the server button stay enabled, so the user can retry or change the server
    // from the failure page.
    for (QWidget* filter : std::initializer_list<QWidget*>{
             editSerial_, checkDe_, dataDe_, checkAte_, dataAte_, comboTipo_, comboResultado_}) {
        filter->setEnabled(false);
    }
    labelEntradas_->clear();
    btnExportar_->setEnabled(false);
}

void TFormHistorico::BtnExportarClick() {
    // Guard for the case where the button is still enabled with nothing listed.
    if (model_->total() == 0) {
        return;
    }
    // The entries are read first (from a server, in the background), then the file is asked.
    btnExportar_->setEnabled(false);
    model_->ListAll([this](std::optional<std::vector<history::Entry>> entries,
                           const QString& error) {
        btnExportar_->setEnabled(model_->total() > 0);
        if (!entries) {
            prompts_.ShowError(this,
                               QStringLiteral("O histórico não pôde ser lido: %1.").arg(error));
            return;
        }
        // The CSV is built once, and the save callback returns a copy captured in the lambda.
        const QByteArray csv = HistoryCsv(*entries);
        SaveSpreadsheet(
            prompts_, this, SpreadsheetKind::HistoryExport,
            QStringLiteral("historico-%1.csv")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))),
            [csv]() -> std::optional<QByteArray> { return csv; });
    });
}

void TFormHistorico::TabelaHistoricoDblClick(int row) {
    // Guards against a stale or invalid index, such as a row removed by a re-listing.
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    // The entry is looked up again by its uid rather than taken from the row. An empty error with
    // no entry means the entry is gone.
    model_->Find(model_->entry(row).uid, [this](std::optional<history::Entry> entry,
                                                const QString& error) {
        if (!entry) {
            prompts_.ShowError(
                this, error.isEmpty()
                          ? QStringLiteral("A entrada não está mais no histórico.")
                          : QStringLiteral("O histórico não pôde ser lido: %1.").arg(error));
            return;
        }
        // Only one details dialog at a time: the open one is closed, which deletes it through
        // `WA_DeleteOnClose`, before the new one opens.
        if (details_) {
            details_->close();
        }
        auto* dialog = new HistoryDetailsDialog(*entry, prompts_, opener_, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        details_ = dialog;
        dialog->open();
    });
}

}  // namespace travo
