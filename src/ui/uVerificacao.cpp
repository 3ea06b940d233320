/*
 * Runs an installation check over the serial link and shows it in a table, then lets the user save
 * a report of it. The user picks a 12 V or 24 V system and a duration, and Iniciar hands both to
 * InstallCheckRun. The run's signals drive the window: updated repaints the table, checkEnded also
 * refreshes the tracker snapshot, configurationProgress fills the status line, and finished closes
 * the job-history entry. That entry is begun in BtnIniciarClick, ended once in ShowFinished and
 * amended when a report is saved. EnableControls recomputes every control from the run's phase and
 * the link's open state after each of these events.
 */
#include "ui/uVerificacao.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "jobs/JobHistory.h"
#include "report/InstallReportPdf.h"
#include "serial/LinkService.h"
#include "serial/Utf8Text.h"
#include "session/InstallCheckRun.h"
#include "session/InstallReport.h"
#include "ui/Application.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/ToolWindow.h"

namespace travo {
namespace {

// The width is fixed; the height is taken from the layout's size hint in the constructor.
constexpr int kClientWidth = 780;
// Column indices in the order of the header labels set in BuildTable.
constexpr int kColumnItem = 0;
constexpr int kColumnValue = 1;
constexpr int kColumnLimit = 2;
constexpr int kColumnState = 3;

QColor ColourOf(TextColour colour) {
    const Rgb rgb = RgbOf(colour);
    return {rgb.r, rgb.g, rgb.b};
}

// Passed green, failed red, waiting blue, as on the diagnostics window.
QColor StateColour(CheckItemState state) {
    // Waiting breaks out to the blue return below, as does any state not listed.
    switch (state) {
        case CheckItemState::Passed:
            return ColourOf(TextColour::Green);
        case CheckItemState::Failed:
            return ColourOf(TextColour::Red);
        case CheckItemState::Waiting:
            break;
    }
    return ColourOf(TextColour::Blue);
}

// WindowText is the role a QLabel paints its text with; changing it on a copy keeps the label's
// other palette roles.
void SetColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Rounds up to whole seconds, so the last partial second still shows as 00:01; negative input is
// clamped to zero. Example: 61 001 ms gives (61 001 + 999) / 1000 = 62 s, shown as "01:02"; 3 600
// 000 ms gives "60:00".
QString TimeLeftText(std::int64_t ms) {
    const std::int64_t seconds = (std::max<std::int64_t>(0, ms) + 999) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

TFormVerificacao::TFormVerificacao(LinkService& link, Prompts& prompts, QWidget* parent)
    : QWidget(parent, kToolWindowFlags), link_(link), prompts_(prompts) {
    setObjectName(QStringLiteral("FormVerificacao"));
    setWindowTitle(QStringLiteral("Verificação da instalação"));
    // The run is a child of the window, so it goes with it; it must exist before ShowResult and
    // EnableControls run at the end of the constructor.
    run_ = new InstallCheckRun(link_, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->addWidget(BuildSettings());
    layout->addWidget(BuildTable());

    auto* statusRow = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("Resultado:"), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    labelResultado_ = Named(new QLabel(this), "LabelResultado");
    labelResultado_->setFont(bold);
    labelStatusVerificacao_ = Named(new QLabel(this), "LabelStatusVerificacao");
    statusRow->addWidget(caption);
    statusRow->addWidget(labelResultado_, 1);
    statusRow->addWidget(labelStatusVerificacao_);
    layout->addLayout(statusRow);
    layout->addWidget(BuildReport());
    // As tall as the seven rows and the report fields need, whatever the font.
    setFixedSize(kClientWidth, layout->sizeHint().height());

    // updated only repaints, while checkEnded also keeps the newest identified tracker and
    // re-enables the controls.
    connect(run_, &InstallCheckRun::updated, this, &TFormVerificacao::ShowResult);
    connect(run_, &InstallCheckRun::checkEnded, this, [this] {
        NoteTracker();
        ShowResult();
        EnableControls();
    });
    connect(run_, &InstallCheckRun::configurationProgress, this,
            &TFormVerificacao::ShowConfigurationProgress);
    connect(run_, &InstallCheckRun::finished, this, &TFormVerificacao::ShowFinished);
    // Iniciar depends on link_.isOpen(), so opening or closing the port re-evaluates the controls.
    connect(&link_, &LinkService::portOpened, this, &TFormVerificacao::EnableControls);
    connect(&link_, &LinkService::portClosed, this, &TFormVerificacao::EnableControls);

    ShowTextsAsTyped(this);
    ShowResult();
    EnableControls();
}

TFormVerificacao::~TFormVerificacao() {
    // The link outlives the window: nothing of it may reach this window any more.
    link_.disconnect(this);
}

QWidget* TFormVerificacao::BuildSettings() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);

    auto* system = Named(new QGroupBox(QStringLiteral("Sistema elétrico"), strip), "GroupSistema");
    auto* systemRow = new QHBoxLayout(system);
    radioVeiculo12V_ =
        Named(new QRadioButton(QStringLiteral("Veículo 12 V"), system), "RadioVeiculo12V");
    radioVeiculo24V_ =
        Named(new QRadioButton(QStringLiteral("Veículo 24 V"), system), "RadioVeiculo24V");
    // The check is set before the toggled handler is connected, so building the window calls no
    // ShowResult.
    radioVeiculo12V_->setChecked(true);
    systemRow->addWidget(radioVeiculo12V_);
    systemRow->addWidget(radioVeiculo24V_);
    // Before a check the limits follow the choice.
    connect(radioVeiculo12V_, &QRadioButton::toggled, this, [this] {
        // Once a check has started, ShowResult takes the system from the result, so the choice
        // only matters while idle.
        if (run_->phase() == InstallCheckRun::Phase::Idle) {
            ShowResult();
        }
    });
    row->addWidget(system);

    auto* timing = Named(new QGroupBox(QStringLiteral("Duração"), strip), "GroupDuracao");
    auto* timingRow = new QHBoxLayout(timing);
    auto* minutes = new QLabel(QStringLiteral("Minutos:"), timing);
    spinDuracao_ = Named(new QSpinBox(timing), "SpinDuracao");
    // One to sixty minutes; the default is kInstallLimits.defaultDurationMs divided down to whole
    // minutes, with any remainder dropped.
    spinDuracao_->setRange(1, 60);
    spinDuracao_->setValue(static_cast<int>(kInstallLimits.defaultDurationMs / 60'000));
    minutes->setBuddy(spinDuracao_);
    connect(spinDuracao_, &QSpinBox::valueChanged, this, [this] {
        if (run_->phase() == InstallCheckRun::Phase::Idle) {
            ShowResult();
        }
    });
    auto* left = new QLabel(QStringLiteral("Tempo restante:"), timing);
    // The "00:00" here is replaced by the chosen duration when the constructor calls ShowResult.
    labelTempoRestante_ = Named(new QLabel(TimeLeftText(0), timing), "LabelTempoRestante");
    QFont bold = labelTempoRestante_->font();
    bold.setBold(true);
    labelTempoRestante_->setFont(bold);
    // Room for "60:00", so the caption does not move as the time runs.
    labelTempoRestante_->setMinimumWidth(
        QFontMetrics(bold).horizontalAdvance(QStringLiteral("00:00")) + 4);
    timingRow->addWidget(minutes);
    timingRow->addWidget(spinDuracao_);
    timingRow->addSpacing(12);
    timingRow->addWidget(left);
    timingRow->addWidget(labelTempoRestante_);
    row->addWidget(timing);
    row->addStretch(1);

    auto* buttons = new QVBoxLayout;
    btnIniciar_ = Named(new QPushButton(QStringLiteral("Iniciar"), strip), "BtnIniciar");
    btnParar_ = Named(new QPushButton(QStringLiteral("Parar"), strip), "BtnParar");
    connect(btnIniciar_, &QPushButton::clicked, this, &TFormVerificacao::BtnIniciarClick);
    connect(btnParar_, &QPushButton::clicked, this, &TFormVerificacao::BtnPararClick);
    buttons->addWidget(btnIniciar_);
    buttons->addWidget(btnParar_);
    row->addLayout(buttons);
    return strip;
}

QWidget* TFormVerificacao::BuildTable() {
    const auto items = CheckItemTable();
    // One row per entry of CheckItemTable; ShowResult walks the same table, so a row index means
    // the same item in both.
    tabelaItens_ = Named(new QTableWidget(static_cast<int>(items.size()), 4, this), "TabelaItens");
    tabelaItens_->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Valor"),
                                             QStringLiteral("Limite"), QStringLiteral("Situação")});
    tabelaItens_->verticalHeader()->hide();
    tabelaItens_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabelaItens_->setSelectionMode(QAbstractItemView::NoSelection);
    tabelaItens_->setFocusPolicy(Qt::NoFocus);
    tabelaItens_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabelaItens_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont bold = tabelaItens_->font();
    bold.setBold(true);
    QHeaderView* header = tabelaItens_->horizontalHeader();
    header->setSectionResizeMode(kColumnItem, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kColumnValue, QHeaderView::Stretch);
    header->setSectionResizeMode(kColumnLimit, QHeaderView::ResizeToContents);
    // The state column holds the widest state, bold, with room on both sides.
    header->setSectionResizeMode(kColumnState, QHeaderView::Fixed);
    // The column starts as wide as its own header caption and grows to the widest bold state text.
    int stateWidth = header->fontMetrics().horizontalAdvance(QStringLiteral("Situação"));
    for (CheckItemState state :
         {CheckItemState::Waiting, CheckItemState::Passed, CheckItemState::Failed}) {
        stateWidth = std::max(stateWidth, QFontMetrics(bold).horizontalAdvance(
                                              QString::fromUtf8(CheckItemStateText(state))));
    }
    // The extra 20 pixels are the margin on both sides.
    header->resizeSection(kColumnState, stateWidth + 20);
    tabelaItens_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    for (int row = 0; row < tabelaItens_->rowCount(); ++row) {
        for (int column = 0; column < tabelaItens_->columnCount(); ++column) {
            // Every cell gets an item up front, so ShowResult can use item() on any cell without
            // checking for null.
            tabelaItens_->setItem(row, column, new QTableWidgetItem);
        }
        tabelaItens_->item(row, kColumnItem)->setText(QString::fromUtf8(items[row].caption));
        tabelaItens_->item(row, kColumnState)->setFont(bold);
    }
    // Seven rows, all in view.
    int height = header->sizeHint().height() + 2 * tabelaItens_->frameWidth();
    // The header, both frame edges and every row are summed, so the table fits exactly with its
    // scroll bars turned off.
    for (int row = 0; row < tabelaItens_->rowCount(); ++row) {
        height += tabelaItens_->rowHeight(row);
    }
    tabelaItens_->setFixedHeight(height);
    return tabelaItens_;
}

QGroupBox* TFormVerificacao::BuildReport() {
    // EnableControls enables the report fields only in the Done phase.
    groupRelatorio_ = Named(new QGroupBox(QStringLiteral("Relatório"), this), "GroupRelatorio");
    auto* grid = new QGridLayout(groupRelatorio_);
    auto* vehicle = new QLabel(QStringLiteral("Veículo (placa ou frota):"), groupRelatorio_);
    editVeiculo_ = Named(new QLineEdit(groupRelatorio_), "EditVeiculo");
    vehicle->setBuddy(editVeiculo_);
    auto* technician = new QLabel(QStringLiteral("Técnico:"), groupRelatorio_);
    editTecnico_ = Named(new QLineEdit(groupRelatorio_), "EditTecnico");
    technician->setBuddy(editTecnico_);
    btnSalvarRelatorio_ =
        Named(new QPushButton(QStringLiteral("Salvar relatório…"), groupRelatorio_),
              "BtnSalvarRelatorio");
    connect(btnSalvarRelatorio_, &QPushButton::clicked, this,
            &TFormVerificacao::BtnSalvarRelatorioClick);
    grid->addWidget(vehicle, 0, 0);
    grid->addWidget(editVeiculo_, 0, 1);
    grid->addWidget(technician, 1, 0);
    grid->addWidget(editTecnico_, 1, 1);
    grid->addWidget(btnSalvarRelatorio_, 1, 2);
    grid->setColumnStretch(1, 1);
    return groupRelatorio_;
}

VehicleSystem TFormVerificacao::ChosenSystem() const {
    // Anything but the 24 V button counts as 12 V.
    return radioVeiculo24V_->isChecked() ? VehicleSystem::Volts24 : VehicleSystem::Volts12;
}

void TFormVerificacao::BtnIniciarClick() {
    // Widened to 64 bits before multiplying: 60 minutes gives 3 600 000 ms.
    const std::int64_t durationMs = std::int64_t{spinDuracao_->value()} * 60'000;
    // A refused start returns before tracker_ and entry_ change, so the previous check's entry and
    // snapshot stay.
    if (!run_->Start(ChosenSystem(), durationMs)) {
        prompts_.ShowError(this, QStringLiteral("A verificação não pôde começar: a porta serial "
                                                "não está aberta."));
        return;
    }
    // The tracker is captured at start, and the identity is recorded in the new history entry only
    // if the connection had identified the device.
    tracker_ = TrackerOf(link_.connection());
    entry_ = jobs::NewJobEntry(jobs::JobKind::Check, jobs::JobPlace::Window, link_.comNumber());
    if (tracker_.identified) {
        const ConnectionState& tracker = link_.connection();
        entry_->Identified(tracker.deviceModel, tracker.deviceVersion, tracker.deviceSerial);
    }
    // Begin comes after Identified, so the entry starts with the identity already set.
    entry_->Begin();
    // Clears the previous run's configuration text.
    ShowStatusLine(QString());
    ShowResult();
    EnableControls();
}

void TFormVerificacao::NoteTracker() {
    const ReportTracker now = TrackerOf(link_.connection());
    // An unidentified snapshot never replaces an identified one, so a device that loses its
    // identification before the end keeps the identity taken earlier.
    if (now.identified) {
        tracker_ = now;
    }
}

void TFormVerificacao::BtnPararClick() {
    // The phase change itself arrives through the run's signals; the buttons are refreshed now.
    run_->Stop();
    EnableControls();
}

void TFormVerificacao::ShowResult() {
    // Done also counts as started, so a finished check's values stay on screen.
    const bool started = run_->phase() != InstallCheckRun::Phase::Idle;
    const InstallCheckResult& result = run_->result();
    const VehicleSystem system = started ? result.system : ChosenSystem();
    const auto items = CheckItemTable();
    for (int row = 0; row < static_cast<int>(items.size()); ++row) {
        const CheckItem item = items[row].item;
        const CheckItemStatus& status = result[item];
        QTableWidgetItem* value = tabelaItens_->item(row, kColumnValue);
        value->setText(started ? Utf8(status.value) : QStringLiteral("-"));
        // A value the latest record holds outside its limit shows red while the item waits.
        const bool missed = started && result.records > 0 && !status.meetsLimit &&
                            status.state != CheckItemState::Passed;
        value->setForeground(missed ? ColourOf(TextColour::Red) : palette().color(QPalette::Text));
        // Limits are shown even while idle, for the chosen system, which is why the radio and spin
        // handlers call ShowResult.
        tabelaItens_->item(row, kColumnLimit)->setText(Utf8(CheckLimitText(item, system)));
        QTableWidgetItem* state = tabelaItens_->item(row, kColumnState);
        state->setText(started ? QString::fromUtf8(CheckItemStateText(status.state)) : QString());
        // The colour is set even when the text is blank.
        state->setForeground(StateColour(status.state));
    }
    // Once the check has ended there is no time left to count: "--:--", not a countdown that
    // ran out (a check that passed early did not run out of time).
    labelTempoRestante_->setText(
        run_->phase() == InstallCheckRun::Phase::Checking
            ? TimeLeftText(run_->RemainingMs())
            : (started ? QStringLiteral("--:--")
                       : TimeLeftText(std::int64_t{spinDuracao_->value()} * 60'000)));
    if (!started) {
        labelResultado_->clear();
        return;
    }
    labelResultado_->setText(VerdictText(result));
    // Green once passed, blue while the result has no end yet, red for any other end.
    SetColour(labelResultado_, result.passed()                ? ColourOf(TextColour::Green)
                               : result.end == CheckEnd::None ? ColourOf(TextColour::Blue)
                                                              : ColourOf(TextColour::Red));
}

void TFormVerificacao::ShowConfigurationProgress(int done, int total) {
    // done + 1 is capped at total: with 12 records, done 0 shows "registro 1 de 12" and done 12
    // shows "registro 12 de 12".
    ShowStatusLine(QStringLiteral("Lendo a configuração: registro %1 de %2")
                       .arg(std::min(done + 1, total))
                       .arg(total));
}

void TFormVerificacao::ShowFinished() {
    // ShowFinished is reached both from the finished signal and from closeEvent; the ended() check
    // keeps the entry from being ended twice, and entry_ is empty if no check started.
    if (entry_ && !entry_->ended()) {
        const InstallCheckResult& result = run_->result();
        // Vehicle, technician and files are left empty here and filled in when a report is saved.
        entry_->details() = jobs::HistoryCheck(result, QString(), QString(), {});
        // A pass is Success, a closed port is Port, and every other end is CheckFailed.
        const jobs::Outcome outcome = result.passed() ? jobs::Outcome::Success
                                      : result.end == CheckEnd::PortClosed
                                          ? jobs::Outcome::Port
                                          : jobs::Outcome::CheckFailed;
        entry_->End(jobs::HistoryOutcome(outcome),
                    QStringLiteral("Resultado: %1").arg(VerdictText(result)));
    }
    // The status line reports the configuration read according to how the check ended.
    ShowStatusLine(ConfigurationReadText(run_->result().end, run_->configuration()));
    ShowResult();
    EnableControls();
}

void TFormVerificacao::ShowStatusLine(const QString& text) {
    labelStatusVerificacao_->setText(text);
}

void TFormVerificacao::EnableControls() {
    const bool running = run_->running();
    // The settings stay locked for as long as running() holds; Parar follows only the Checking
    // phase.
    radioVeiculo12V_->setEnabled(!running);
    radioVeiculo24V_->setEnabled(!running);
    spinDuracao_->setEnabled(!running);
    // Iniciar needs the run not running and the port open.
    btnIniciar_->setEnabled(!running && link_.isOpen());
    btnParar_->setEnabled(run_->phase() == InstallCheckRun::Phase::Checking);
    groupRelatorio_->setEnabled(run_->phase() == InstallCheckRun::Phase::Done);
}

void TFormVerificacao::BtnSalvarRelatorioClick() {
    // Saving is possible only after a check has reached Done.
    if (run_->phase() != InstallCheckRun::Phase::Done) {
        return;
    }
    const QString vehicle = editVeiculo_->text().trimmed();
    const QString technician = editTecnico_->text().trimmed();
    // Both fields are trimmed first, so whitespace alone counts as empty.
    if (vehicle.isEmpty() || technician.isEmpty()) {
        prompts_.ShowError(this, QStringLiteral("Informe o veículo (placa ou frota) e o técnico "
                                                "para salvar o relatório."));
        return;
    }
    const InstallReport report = MakeInstallReport(run_->result(), tracker_, run_->configuration(),
                                                   technician, vehicle, EndedAt(run_->result()));
    // The serial prefix appears only for an identified tracker, giving names like
    // relatorio-instalacao-<serial>-yyyyMMdd-HHmm.pdf, timed by the report.
    const QString serial =
        report.tracker.identified ? QStringLiteral("%1-").arg(report.tracker.serial) : QString();
    QString path = prompts_.AskSaveFileName(
        this, QStringLiteral("relatorio-instalacao-%1%2.pdf")
                  .arg(serial, report.time.toString(QStringLiteral("yyyyMMdd-HHmm"))));
    if (path.isEmpty()) {
        return;
    }
    // ".pdf" is added only when there is no suffix; any other suffix is kept.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
    }
    // Asks about both files, the PDF and the JSON path JsonPathBeside gives next to it; declining
    // saves nothing.
    if (!prompts_.AskReplaceExisting(this, {path, JsonPathBeside(path)})) {
        return;
    }
    QString error;
    if (!SaveInstallReport(path, report, &error)) {
        // The result stays on screen: it can be saved elsewhere.
        prompts_.ShowError(this, error);
        return;
    }
    // Only an entry already ended is amended with the report's details.
    if (entry_ && entry_->ended()) {
        QJsonObject& details = entry_->details();
        details.insert(QStringLiteral("vehicle"), vehicle);
        details.insert(QStringLiteral("technician"), technician);
        details.insert(QStringLiteral("files"), QJsonArray{path, JsonPathBeside(path)});
        entry_->Amend();
    }
    prompts_.ShowInformation(
        this, QStringLiteral("Relatório salvo em:\n%1\n%2").arg(path, JsonPathBeside(path)));
}

// Closing the window ends a check under way at once, without reading the configuration; the
// window shows it as interrupted when it opens again.
void TFormVerificacao::closeEvent(QCloseEvent* event) {
    // Abort skips the configuration read; ShowFinished then closes the history entry and refreshes
    // the controls, and the close is always accepted.
    if (run_->running()) {
        run_->Abort();
        ShowFinished();
    }
    event->accept();
}

}  // namespace travo
