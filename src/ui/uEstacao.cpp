/*
 * Drives a window that lists the machine's COM ports, searches each free one for a tracker, and
 * runs one batch (profile write, firmware update or read into a folder) across the ticked ports.
 * Each search or job builds a jobs::StationRun over a list of COM numbers. runPorts_ maps each row
 * of that run back to its entry in ports_, so OnRowChanged can copy the run's events into a
 * StationPort and redraw just that row. activity_ (Idle, Searching, Job) gates every handler and
 * button: a run starts only from Idle, and OnRunFinished returns to Idle, writes the summary and
 * emits activityEnded. The main window's open port follows the link's open and close signals: it
 * is marked Busy and left out of runs, then searched again once freed.
 */
#include "ui/uEstacao.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "config/PageWorkflow.h"
#include "connection/DisplayTexts.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/UpdateProcess.h"
#include "jobs/ConfigCommand.h"
#include "jobs/JobText.h"
#include "serial/LinkService.h"
#include "serial/Utf8Text.h"
#include "session/ProfileFile.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/SpreadsheetSave.h"
#include "ui/ToolWindow.h"

namespace travo {
namespace {

using jobs::JobKind;
using jobs::Outcome;
using jobs::StationRow;
using jobs::StationRun;

// Fixed client width. The height comes from the layout's size hint in the constructor.
constexpr int kClientWidth = 900;
// Rows visible before the table scrolls. The table's fixed height is computed for exactly this
// many rows.
constexpr int kRowsInView = 10;

// Table column order. kColumnCount must stay last because it gives the column count in BuildTable.
enum Column {
    kColumnPort,
    kColumnSerial,
    kColumnModel,
    kColumnVersion,
    kColumnProgress,
    kColumnResult,
    kColumnTime,
    kColumnCount
};

// Turns the shared Rgb triple for a text colour into a QColor.
QColor ColourOf(TextColour colour) {
    const Rgb rgb = RgbOf(colour);
    return {rgb.r, rgb.g, rgb.b};
}

// Upper-cases only the first character, so "abc" becomes "Abc". An empty string comes back
// unchanged.
QString Capitalised(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

// What a port's job ended with, in the "Resultado" column.
QString JobResultText(JobKind command, const StationRow& row) {
    // Any outcome other than Success shows the row's own result text, capitalised, whatever the
    // command was.
    if (row.result != Outcome::Success) {
        return Capitalised(row.ResultText());
    }
    // A success is worded by the batch command. Kinds with no case here fall through to the row's
    // plain result text.
    switch (command) {
        case JobKind::Write:
            return QStringLiteral("Perfil gravado e verificado");
        case JobKind::Update:
            return QStringLiteral("Firmware atualizado (Versão nova OK)");
        case JobKind::Read:
            // Two trackers with one serial number: the second file has the COM number in its
            // name, and the row says why.
            return row.clash.isEmpty()
                       ? QStringLiteral("Salvo em %1").arg(QFileInfo(row.files.value(0)).fileName())
                       : QStringLiteral("Salvo em %1 (serial repetido, também em outra porta)")
                             .arg(QFileInfo(row.files.value(0)).fileName());
        // Identify and any other kind reach the plain result text below.
        default:
            break;
    }
    return row.ResultText();
}

// A search that found nothing to work with on a port: why, in a few words.
void NoteSearchFailure(const StationRow& row, StationPort& port) {
    if (row.result == Outcome::NoTracker) {
        port.state = StationPort::State::NoTracker;
        // A tracker this tool does not support says so; silence is "Sem rastreador".
        port.note = row.identified ? row.message : QString();
        return;
    }
    // Every other failure makes the port Unavailable. A port failure (Outcome::Port) puts the
    // run's message after a fixed prefix; other failures show the capitalised result text.
    port.state = StationPort::State::Unavailable;
    port.note = row.result == Outcome::Port
                    ? QStringLiteral("Porta indisponível: %1").arg(row.message)
                    : Capitalised(row.ResultText());
}

}  // namespace

// Builds the layout top to bottom: search button and hint, the port table, the status line with
// the summary, then the button strip. The window is fixed at kClientWidth wide and as tall as the
// layout asks, so the table's fixed height sets it.
TFormEstacao::TFormEstacao(LinkService& link, Prompts& prompts, PortLister portLister,
                           QWidget* parent)
    : QWidget(parent, kToolWindowFlags),
      link_(link),
      prompts_(prompts),
      portLister_(std::move(portLister)) {
    setObjectName(QStringLiteral("FormEstacao"));
    setWindowTitle(QStringLiteral("Estação"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);

    auto* top = new QHBoxLayout;
    btnProcurar_ =
        Named(new QPushButton(QStringLiteral("Procurar rastreadores"), this), "BtnProcurar");
    connect(btnProcurar_, &QPushButton::clicked, this, &TFormEstacao::BtnProcurarClick);
    auto* hint = new QLabel(
        QStringLiteral("Marque as portas e escolha o que fazer em todos os rastreadores marcados."),
        this);
    top->addWidget(btnProcurar_);
    top->addSpacing(8);
    top->addWidget(hint, 1);
    layout->addLayout(top);

    BuildTable();
    layout->addWidget(tabelaPortas_);

    auto* statusRow = new QHBoxLayout;
    labelResumo_ = Named(new QLabel(this), "LabelResumo");
    QFont bold = labelResumo_->font();
    bold.setBold(true);
    labelResumo_->setFont(bold);
    labelStatusEstacao_ = Named(new QLabel(this), "LabelStatusEstacao");
    QPalette blue = labelStatusEstacao_->palette();
    blue.setColor(QPalette::WindowText, ColourOf(TextColour::Blue));
    labelStatusEstacao_->setPalette(blue);
    statusRow->addWidget(labelStatusEstacao_, 1);
    statusRow->addWidget(labelResumo_);
    layout->addLayout(statusRow);
    layout->addWidget(BuildButtons());
    setFixedSize(kClientWidth, layout->sizeHint().height());

    // Connected after every widget exists, because MainPortChanged redraws the table and buttons.
    connect(&link_, &LinkService::portOpened, this, &TFormEstacao::MainPortChanged);
    connect(&link_, &LinkService::portClosed, this, &TFormEstacao::MainPortChanged);
    ShowTextsAsTyped(this);
    // ports_ is still empty here, so only Procurar comes out enabled.
    EnableControls();
}

TFormEstacao::~TFormEstacao() {
    // The link outlives the window: nothing of it may reach this window any more.
    link_.disconnect(this);
    if (run_) {
        // Disconnected before the interrupt, so rowChanged or allFinished raised while the run
        // winds down cannot reach this window as it is destroyed.
        run_->disconnect(this);
        // The tool is ending: a write stops, an update is asked to cancel, before every port
        // closes with the run.
        if (!run_->done()) {
            run_->Interrupt();
        }
    }
}

// Puts the action buttons in one strip: the three job buttons, a gap, Parar, then a stretch that
// pushes Salvar relatório to the right edge. EnableControls decides which ones are enabled.
QWidget* TFormEstacao::BuildButtons() {
    auto* strip = new QWidget(this);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    btnGravarPerfil_ =
        Named(new QPushButton(QStringLiteral("Gravar perfil…"), strip), "BtnGravarPerfil");
    btnAtualizarFirmware_ = Named(new QPushButton(QStringLiteral("Atualizar firmware…"), strip),
                                  "BtnAtualizarFirmware");
    btnLerTudo_ =
        Named(new QPushButton(QStringLiteral("Ler tudo para pasta…"), strip), "BtnLerTudo");
    btnParar_ = Named(new QPushButton(QStringLiteral("Parar"), strip), "BtnParar");
    btnSalvarRelatorio_ =
        Named(new QPushButton(QStringLiteral("Salvar relatório…"), strip), "BtnSalvarRelatorio");
    connect(btnGravarPerfil_, &QPushButton::clicked, this, &TFormEstacao::BtnGravarPerfilClick);
    connect(btnAtualizarFirmware_, &QPushButton::clicked, this,
            &TFormEstacao::BtnAtualizarFirmwareClick);
    connect(btnLerTudo_, &QPushButton::clicked, this, &TFormEstacao::BtnLerTudoClick);
    connect(btnParar_, &QPushButton::clicked, this, &TFormEstacao::BtnPararClick);
    connect(btnSalvarRelatorio_, &QPushButton::clicked, this,
            &TFormEstacao::BtnSalvarRelatorioClick);
    row->addWidget(btnGravarPerfil_);
    row->addWidget(btnAtualizarFirmware_);
    row->addWidget(btnLerTudo_);
    row->addSpacing(12);
    row->addWidget(btnParar_);
    row->addStretch(1);
    row->addWidget(btnSalvarRelatorio_);
    return strip;
}

// Creates the port table with one column per Column value. It is read-only, has no selection and
// never scrolls sideways.
void TFormEstacao::BuildTable() {
    tabelaPortas_ = Named(new QTableWidget(0, kColumnCount, this), "TabelaPortas");
    tabelaPortas_->setHorizontalHeaderLabels(
        {QStringLiteral("Porta"), QStringLiteral("Serial"), QStringLiteral("Modelo"),
         QStringLiteral("Versão"), QStringLiteral("Andamento"), QStringLiteral("Resultado"),
         QStringLiteral("Tempo")});
    tabelaPortas_->verticalHeader()->hide();
    tabelaPortas_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabelaPortas_->setSelectionMode(QAbstractItemView::NoSelection);
    tabelaPortas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabelaPortas_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QHeaderView* header = tabelaPortas_->horizontalHeader();
    const QFontMetrics metrics(tabelaPortas_->font());
    // Fixed widths for the widest text each column takes, so nothing moves as rows fill in.
    const struct {
        int column;
        QString widest;
    } widths[] = {
        {kColumnSerial, QStringLiteral("-2147483648")},
        {kColumnModel, QStringLiteral("TRAVO-MICRO")},
        {kColumnVersion, QStringLiteral("V15.15 - (oficial)")},
        {kColumnProgress, QStringLiteral("100% 100% 100%")},
        {kColumnTime, QStringLiteral("9999,9 s")},
    };
    for (const auto& width : widths) {
        header->setSectionResizeMode(width.column, QHeaderView::Fixed);
        // Each fixed column gets the measured width of its sample text plus 16 pixels of padding.
        header->resizeSection(width.column, metrics.horizontalAdvance(width.widest) + 16);
    }
    // The port's name beside its box.
    header->setSectionResizeMode(kColumnPort, QHeaderView::Fixed);
    // Width is the text width of "COM255", plus the check box indicator width, plus 24 pixels of
    // padding.
    header->resizeSection(kColumnPort, metrics.horizontalAdvance(QStringLiteral("COM255")) +
                                           style()->pixelMetric(QStyle::PM_IndicatorWidth) + 24);
    // Resultado takes whatever width the fixed columns leave.
    header->setSectionResizeMode(kColumnResult, QHeaderView::Stretch);
    tabelaPortas_->verticalHeader()->setDefaultSectionSize(metrics.height() + 10);
    // Height is the header, plus both frame edges, plus kRowsInView rows of the default height. So
    // ten rows show before the vertical bar appears.
    tabelaPortas_->setFixedHeight(header->sizeHint().height() + 2 * tabelaPortas_->frameWidth() +
                                  kRowsInView *
                                      tabelaPortas_->verticalHeader()->defaultSectionSize());
    // Ticking a port's box is the technician's choice of the ports a job takes.
    connect(tabelaPortas_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // ShowRow sets check states itself and raises showingRows_ meanwhile, so its edits are not
        // taken as ticks. Changes in other columns are ignored.
        if (showingRows_ || item->column() != kColumnPort) {
            return;
        }
        StationPort& port = ports_.at(static_cast<std::size_t>(item->row()));
        // A box on a row that cannot be ticked never counts as ticked, whatever its check state.
        port.ticked = port.tickable() && item->checkState() == Qt::Checked;
        // Re-evaluates the job buttons, which need at least one ticked port.
        EnableControls();
    });
}

void TFormEstacao::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show asked for by the program searches, not a spontaneous one from the window system.
    // And only while idle, so showing the window during a run leaves that run alone.
    if (!event->spontaneous() && activity_ == Activity::Idle) {
        BtnProcurarClick();
    }
}

// Rebuilds ports_ from scratch. Every listed port gets a row, but only free, searchable ones go
// into the Identify run. The main window's port becomes Busy, and unsearchable ones become
// Unavailable with a note.
void TFormEstacao::BtnProcurarClick() {
    if (activity_ != Activity::Idle) {
        return;
    }
    // busy is 0 when the link is closed, so then no listed port is marked Busy unless one is
    // numbered 0.
    const int busy = link_.isOpen() ? link_.comNumber() : 0;
    ports_.clear();
    std::vector<int> numbers;
    // With no lister nothing is listed: the table empties and the search gets no ports.
    for (const ComPortEntry& entry : portLister_ ? portLister_() : std::vector<ComPortEntry>{}) {
        StationPort port;
        port.comNumber = entry.number;
        if (entry.number == busy) {
            port.state = StationPort::State::Busy;
        } else if (!entry.searchable()) {
            // Opening a Bluetooth port calls the paired device for many seconds; a device
            // Windows did not start never opens. Neither is searched.
            port.state = StationPort::State::Unavailable;
            port.note = entry.bluetooth ? QStringLiteral("Porta Bluetooth: não procurada")
                                        : QStringLiteral("Dispositivo não iniciado pelo Windows");
        } else {
            numbers.push_back(entry.number);
        }
        ports_.push_back(port);
    }
    // The row count is set before the run starts, and StartRun's ShowAll then fills every row.
    tabelaPortas_->setRowCount(static_cast<int>(ports_.size()));
    labelResumo_->clear();
    jobs::JobRequest identify;
    identify.kind = JobKind::Identify;
    identify.recorded = false;  // a search, not a job on the trackers
    activity_ = Activity::Searching;
    labelStatusEstacao_->setText(QStringLiteral("Procurando rastreadores…"));
    // numbers can be empty when every listed port is busy or unsearchable.
    StartRun(identify, numbers);
}

QString TFormEstacao::jobText() const {
    // Returns the status label, which StartJob set to the batch text. BtnPararClick overwrites it,
    // so after Parar this returns the stopping text until the run ends.
    return jobRunning() ? labelStatusEstacao_->text() : QString();
}

std::vector<int> TFormEstacao::TickedPorts() const {
    // Ports come back in table order. Both flags must hold, so a port that can no longer be ticked
    // is left out even if its flag is still set.
    std::vector<int> numbers;
    for (const StationPort& port : ports_) {
        if (port.ticked && port.tickable()) {
            numbers.push_back(port.comNumber);
        }
    }
    return numbers;
}

// Replaces the previous run, records in runPorts_ the ports_ index of each COM number, and starts
// a new StationRun placed at the station.
void TFormEstacao::StartRun(const jobs::JobRequest& options, const std::vector<int>& comNumbers) {
    if (run_) {
        // It may be the run whose end is being reported: it goes once that is over.
        run_->disconnect(this);
        run_.release()->deleteLater();
    }
    runPorts_.clear();
    for (const int number : comNumbers) {
        // Callers build comNumbers from ports_, so each number is expected to be found there.
        const auto found = std::find_if(ports_.begin(), ports_.end(),
                                        [number](const auto& p) { return p.comNumber == number; });
        // runPorts_[k] is the ports_ index of run row k. For example, searching COM3 and COM7
        // among COM1, COM3 and COM7 gives {1, 2}.
        runPorts_.push_back(static_cast<int>(found - ports_.begin()));
        // Only a search marks its rows Searching. A job keeps each port's state and shows progress
        // instead.
        if (activity_ == Activity::Searching) {
            found->state = StationPort::State::Searching;
        }
    }
    jobs::JobRequest request = options;
    request.place = jobs::JobPlace::Station;
    run_ = std::make_unique<StationRun>(request, comNumbers, false);
    connect(run_.get(), &StationRun::rowChanged, this, &TFormEstacao::OnRowChanged);
    connect(run_.get(), &StationRun::allFinished, this, &TFormEstacao::OnRunFinished);
    // The caller has already set activity_, so this redraw also locks every check box, since
    // ShowRow allows ticking only when idle.
    ShowAll();
    EnableControls();
    // Started last, after the slots are connected, so any row event it raises finds them in place.
    run_->Start();
}

// Clears the job fields of every port and marks inJob only on ticked ones, so earlier results
// vanish from the others. It then runs the job on the ticked ports.
void TFormEstacao::StartJob(const jobs::JobRequest& options, const QString& statusText) {
    const std::vector<int> numbers = TickedPorts();
    // Nothing ticked, or something already running: no run starts.
    if (numbers.empty() || activity_ != Activity::Idle) {
        return;
    }
    for (StationPort& port : ports_) {
        port.inJob = port.ticked && port.tickable();
        port.step = port.inJob ? QStringLiteral("Aguardando") : QString();
        // -1 means no progress yet; ShowRow shows it as 0 on the bar.
        port.percent = -1;
        port.succeeded.reset();
        port.result.clear();
        port.detail.clear();
        port.elapsedMs = 0;
    }
    // Kept so OnRowChanged and OnRunFinished know which job's wording and effects apply.
    jobCommand_ = options.kind;
    stopAsked_ = false;
    activity_ = Activity::Job;
    labelResumo_->clear();
    // statusText has one %1 for the port count, so 3 ticked ports give "Gravando o perfil em 3
    // rastreador(es)…".
    labelStatusEstacao_->setText(statusText.arg(numbers.size()));
    StartRun(options, numbers);
}

// Asks for a profile, checks that it loads, confirms the APN mode where needed, then starts a
// verified Write job. Any cancel or load error returns before anything runs.
void TFormEstacao::BtnGravarPerfilClick() {
    if (activity_ != Activity::Idle || TickedPorts().empty()) {
        return;
    }
    const QString path =
        prompts_.AskOpenFileName(this, QStringLiteral("Perfil do Configurador (*.json)"));
    if (path.isEmpty()) {
        return;
    }
    // The profile is loaded here only to check it and inspect its records; the job itself receives
    // the path.
    const ProfileLoad load = LoadProfile(path);
    if (!load.profile) {
        prompts_.ShowError(
            this, QStringLiteral("O perfil não foi aberto; nada foi gravado.\n") + load.error);
        return;
    }
    jobs::JobRequest options;
    options.kind = JobKind::Write;
    options.file = path;
    options.verify = true;
    // Writing "only the configurable APN" asks first, as the main window does.
    if (jobs::ChoosesOnlyConfigurableApn(load.profile->records)) {
        if (!prompts_.AskYesNo(this, QStringLiteral("Configuração"),
                               QString::fromUtf8(kApnModeQuestionText))) {
            return;
        }
        options.confirmApnMode = true;
    }
    StartJob(options, QStringLiteral("Gravando o perfil em %1 rastreador(es)…"));
}

// Validates the image before any port is touched and keeps its version, so successful rows can
// show the new version.
void TFormEstacao::BtnAtualizarFirmwareClick() {
    if (activity_ != Activity::Idle || TickedPorts().empty()) {
        return;
    }
    const QString path = prompts_.AskOpenFileName(this, QStringLiteral("Arquivo BIN (*.bin)"));
    if (path.isEmpty()) {
        return;
    }
    // The image is checked once here, so a bad file is one message and not one per row.
    const auto image = std::make_unique<FirmwareImage>();
    // encodeName gives the path in the file system's 8-bit encoding for the std::string loader.
    const ImageLoadResult load = LoadImageFile(QFile::encodeName(path).toStdString(), *image);
    if (!load.accepted) {
        QStringList messages;
        for (const std::string_view message : load.messageList()) {
            messages << Utf8(message);
        }
        // A rejection that carries no messages still shows the generic invalid-image text.
        if (messages.isEmpty()) {
            messages << Utf8(kImageNotValid);
        }
        prompts_.ShowError(this, messages.join(QLatin1Char('\n')));
        return;
    }
    imageVersion_ = image->version();
    jobs::JobRequest options;
    options.kind = JobKind::Update;
    options.file = path;
    StartJob(options, QStringLiteral("Atualizando o firmware de %1 rastreador(es)…"));
}

void TFormEstacao::BtnLerTudoClick() {
    if (activity_ != Activity::Idle || TickedPorts().empty()) {
        return;
    }
    const QString folder = prompts_.AskFolderName(this);
    if (folder.isEmpty()) {
        return;
    }
    // Each tracker's profile is named after its serial number: those already there are
    // replaced only if the technician agrees.
    QStringList paths;
    for (const StationPort& port : ports_) {
        if (port.ticked && port.tickable()) {
            // Every ticked port adds the file its serial would be saved as, so one question covers
            // the whole batch.
            paths << QDir(folder).filePath(port.SerialColumn() + QStringLiteral(".json"));
        }
    }
    // Two trackers with one serial number ask once: the second file gets another name.
    paths.removeDuplicates();
    // A negative answer cancels the job before anything is read.
    if (!prompts_.AskReplaceExisting(this, paths)) {
        return;
    }
    jobs::JobRequest options;
    options.kind = JobKind::Read;
    // output is the folder as QDir gives its path, ending in one slash.
    options.output = QDir(folder).path() + QLatin1Char('/');
    StartJob(options, QStringLiteral("Lendo as configurações de %1 rastreador(es)…"));
}

void TFormEstacao::BtnPararClick() {
    // Only a job can be stopped; a search runs to its end.
    if (activity_ != Activity::Job) {
        return;
    }
    // The first press during an update asks the run to cancel and tells the user that a second
    // press ends it at once. Any later press, or any press on another job, says Parar. Every press
    // calls Interrupt.
    const bool again = stopAsked_;
    stopAsked_ = true;
    labelStatusEstacao_->setText(
        jobCommand_ == JobKind::Update && !again
            ? QStringLiteral("Cancelando a atualização… (Parar de novo encerra já)")
            : QStringLiteral("Parando…"));
    run_->Interrupt();
}

// Copies one run event into the port it maps to through runPorts_, then redraws only that row.
// Events with nothing to show return early.
void TFormEstacao::OnRowChanged(int row, StationRun::Event event) {
    const StationRow& source = run_->rows().at(static_cast<std::size_t>(row));
    const int index = runPorts_.at(static_cast<std::size_t>(row));
    StationPort& port = ports_.at(static_cast<std::size_t>(index));
    switch (event) {
        case StationRun::Event::Identified:
            port.identified = true;
            port.model = source.model;
            port.version = source.version;
            port.serial = source.serial;
            break;
        case StationRun::Event::Progress:
            port.step = source.step;
            port.percent = source.percent;
            break;
        case StationRun::Event::Finished:
            // In a search, the end only decides the port's state, and a found tracker starts
            // ticked.
            if (activity_ == Activity::Searching) {
                if (source.result == Outcome::Success) {
                    port.state = StationPort::State::Tracker;
                    port.ticked = true;
                } else {
                    NoteSearchFailure(source, port);
                }
                break;
            }
            // In a job, succeeded gets a value, which turns ShowRow's colour from blue to green or
            // red.
            port.succeeded = source.result == Outcome::Success;
            port.result = JobResultText(jobCommand_, source);
            // Joins output and message with a line break and trims, so an empty side leaves no
            // stray newline. The result becomes the tooltip of the result cell.
            port.detail = (source.output + QLatin1Char('\n') + source.message).trimmed();
            port.elapsedMs = source.elapsedMs;
            // percent is forced to 100 only on success. A failed row keeps the last figure the run
            // reported.
            if (*port.succeeded) {
                port.percent = 100;
                // "Versão nova OK": the tracker runs the image's firmware now.
                if (jobCommand_ == JobKind::Update) {
                    port.version = imageVersion_;
                }
            }
            break;
        case StationRun::Event::Started:
        case StationRun::Event::Message:
        case StationRun::Event::Output:
            return;
    }
    ShowRow(index);
}

void TFormEstacao::OnRunFinished() {
    // Returns to Idle before redrawing, so ShowAll re-enables the boxes and EnableControls the
    // buttons.
    const Activity ended = activity_;
    activity_ = Activity::Idle;
    if (ended == Activity::Job) {
        // A missing run counts as no clashes.
        const int clashes = run_ ? run_->clashes() : 0;
        labelResumo_->setText(
            StationSummary(ports_) +
            (clashes > 0 ? QStringLiteral(" Serial repetido em %1 porta(s): seus arquivos levam o "
                                          "número da porta no nome.")
                               .arg(clashes)
                         : QString()));
        // stopAsked_ tells a batch stopped by Parar, or by closing the window, apart from one that
        // ran to its end.
        labelStatusEstacao_->setText(stopAsked_ ? QStringLiteral("Interrompido.")
                                                : QStringLiteral("Concluído."));
    } else {
        const auto found = std::count_if(ports_.begin(), ports_.end(), [](const auto& port) {
            return port.state == StationPort::State::Tracker;
        });
        // Counts Tracker ports against all listed ports, so 2 found among 5 gives "2
        // rastreador(es) encontrado(s) em 5 porta(s).".
        labelStatusEstacao_->setText(
            QStringLiteral("%1 rastreador(es) encontrado(s) em %2 porta(s).")
                .arg(found)
                .arg(ports_.size()));
    }
    ShowAll();
    EnableControls();
    // Emitted only after the table, labels and buttons show the final state.
    emit activityEnded();
    // A port the main window let go of while this ran is still shown busy: it is searched now.
    const int busy = link_.isOpen() ? link_.comNumber() : 0;
    if (std::any_of(ports_.begin(), ports_.end(), [busy](const StationPort& port) {
            return port.state == StationPort::State::Busy && port.comNumber != busy;
        })) {
        // Deferred to the event loop, so the next search starts after this slot has returned
        // rather than inside the run's finished signal.
        QTimer::singleShot(0, this, &TFormEstacao::MainPortChanged);
    }
}

// The main window opened or closed its port. Opened, that port is busy from now on; closed,
// it is free again, and searched once nothing else runs.
void TFormEstacao::MainPortChanged() {
    // Runs on both link signals; the open port is re-read each time rather than taken from the
    // signal.
    const int busy = link_.isOpen() ? link_.comNumber() : 0;
    std::vector<int> freed;
    for (std::size_t k = 0; k < ports_.size(); ++k) {
        StationPort& port = ports_[k];
        // A port becomes Busy only if no row of the current run maps to it. Ports listed in
        // runPorts_ keep the state the run gives them.
        if (port.comNumber == busy && port.state != StationPort::State::Busy &&
            std::find(runPorts_.begin(), runPorts_.end(), static_cast<int>(k)) == runPorts_.end()) {
            port.state = StationPort::State::Busy;
            // Unticked so no later job picks up the main window's port.
            port.ticked = false;
        } else if (port.comNumber != busy && port.state == StationPort::State::Busy) {
            freed.push_back(port.comNumber);
        }
    }
    // Freed ports are searched only while idle. Otherwise they stay Busy until OnRunFinished
    // notices them and calls back here.
    if (!freed.empty() && activity_ == Activity::Idle) {
        jobs::JobRequest identify;
        identify.kind = JobKind::Identify;
        identify.recorded = false;  // a search, not a job on the trackers
        activity_ = Activity::Searching;
        labelStatusEstacao_->setText(QStringLiteral("Procurando rastreadores…"));
        // The search covers only the freed ports. Other rows keep their contents, and StartRun
        // redraws them all.
        StartRun(identify, freed);
        return;
    }
    ShowAll();
    EnableControls();
}

void TFormEstacao::ShowAll() {
    for (int index = 0; index < static_cast<int>(ports_.size()); ++index) {
        ShowRow(index);
    }
}

// Creates missing cells on first use and rewrites every column from the port. showingRows_ is
// raised throughout so the itemChanged handler ignores these edits.
void TFormEstacao::ShowRow(int index) {
    const StationPort& port = ports_.at(static_cast<std::size_t>(index));
    showingRows_ = true;
    const auto cell = [this, index](int column) {
        QTableWidgetItem* item = tabelaPortas_->item(index, column);
        if (item == nullptr) {
            item = new QTableWidgetItem;
            tabelaPortas_->setItem(index, column, item);
        }
        return item;
    };
    QTableWidgetItem* name = cell(kColumnPort);
    name->setText(QStringLiteral("COM%1").arg(port.comNumber));
    // A box to tick only where a tracker answered, and only between jobs.
    const bool tickable = port.tickable() && activity_ == Activity::Idle;
    // With no flags the item is also disabled, so the box is greyed but still shows whether it is
    // ticked.
    name->setFlags(tickable ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::NoItemFlags);
    name->setCheckState(port.ticked ? Qt::Checked : Qt::Unchecked);
    cell(kColumnSerial)->setText(port.SerialColumn());
    cell(kColumnModel)->setText(port.ModelColumn());
    cell(kColumnVersion)->setText(port.VersionColumn());
    QTableWidgetItem* result = cell(kColumnResult);
    result->setText(port.ResultColumn());
    result->setToolTip(PlainToolTip(port.detail));
    // Result colour: within the last job, blue while there is no result, green on success, red on
    // failure. Outside it, blue for the busy port, the disabled text colour for anything but a
    // found tracker, and plain text otherwise.
    QColor colour = palette().color(QPalette::Text);
    if (port.inJob) {
        colour = !port.succeeded   ? ColourOf(TextColour::Blue)
                 : *port.succeeded ? ColourOf(TextColour::Green)
                                   : ColourOf(TextColour::Red);
    } else if (port.state == StationPort::State::Busy) {
        colour = ColourOf(TextColour::Blue);
    } else if (port.state != StationPort::State::Tracker) {
        colour = palette().color(QPalette::Disabled, QPalette::Text);
    }
    result->setForeground(colour);
    cell(kColumnTime)->setText(port.TimeColumn());

    // A bar only on the rows of the last job.
    auto* bar = qobject_cast<QProgressBar*>(tabelaPortas_->cellWidget(index, kColumnProgress));
    // Rows left out of the last job lose any bar a previous job gave them.
    if (!port.inJob) {
        if (bar != nullptr) {
            tabelaPortas_->removeCellWidget(index, kColumnProgress);
        }
    } else {
        if (bar == nullptr) {
            bar = new QProgressBar;
            bar->setRange(0, 100);
            // The figure goes with the step, in the result column: drawn on the bar it would
            // sit half on the chunk.
            bar->setTextVisible(false);
            tabelaPortas_->setCellWidget(index, kColumnProgress, bar);
        }
        // The name follows the port, e.g. "ProgressoCOM4", and is set on each redraw because a row
        // can hold another port after a new search.
        bar->setObjectName(QStringLiteral("ProgressoCOM%1").arg(port.comNumber));
        // -1 (no progress yet) shows as 0, and anything above 100 shows as 100.
        bar->setValue(std::clamp(port.percent, 0, 100));
    }
    showingRows_ = false;
}

void TFormEstacao::EnableControls() {
    // Search works only when idle; the job buttons also need a ticked port. Parar works only
    // during a job, and the report needs idle and at least one row.
    const bool idle = activity_ == Activity::Idle;
    const bool ticked = !TickedPorts().empty();
    btnProcurar_->setEnabled(idle);
    btnGravarPerfil_->setEnabled(idle && ticked);
    btnAtualizarFirmware_->setEnabled(idle && ticked);
    btnLerTudo_->setEnabled(idle && ticked);
    btnParar_->setEnabled(activity_ == Activity::Job);
    btnSalvarRelatorio_->setEnabled(idle && !ports_.empty());
}

void TFormEstacao::BtnSalvarRelatorioClick() {
    if (activity_ != Activity::Idle || ports_.empty()) {
        return;
    }
    // The file name suggested carries the current date and time to the minute. The CSV content
    // comes from ports_ through the callback.
    SaveSpreadsheet(
        prompts_, this, SpreadsheetKind::StationReport,
        QStringLiteral("relatorio-estacao-%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))),
        [this] { return std::optional<QByteArray>(StationReportCsv(ports_)); });
}

// Closing the window during a job asks first: agreed, every port's command stops as an
// interrupt stops it (a write abandoned, an update asked to cancel), and the run ends behind
// the hidden window, so no tracker is left waiting.
void TFormEstacao::closeEvent(QCloseEvent* event) {
    if (activity_ == Activity::Job) {
        const QString question =
            QStringLiteral(
                "Há um trabalho em andamento em %1 rastreador(es).\n"
                "Fechar a janela interrompe o trabalho: a gravação ou leitura para "
                "no registro em andamento e a atualização de firmware é cancelada.\n\n"
                "Interromper e fechar?")
                .arg(runPorts_.size());
        if (!prompts_.AskYesNo(this, QStringLiteral("Estação"), question)) {
            event->ignore();
            return;
        }
        // Reuses Parar, so stopAsked_ is set and the run's end is reported as Interrompido.
        BtnPararClick();
    }
    // Outside a job, including during a search, the window closes without asking.
    event->accept();
}

}  // namespace travo
