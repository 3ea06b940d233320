/*
 * The diagnostics window sends a status request every 500 ms; each reply is optionally appended
 * raw to a log file, then decoded and, unless a playback is running, shown on the status tabs and
 * added to the trends as live data. A second timer plays back a recorded log: each tick steps the
 * shared DebugMonitorState, shows the entry as if it had just arrived, and can add a GPX track
 * point. Recording and playback exclude each other: loading a log ends any recording, and ticking
 * the log box during a playback unticks it again. When the port closes, the labels are cleared and
 * a recording ends with a deferred message.
 */
#include "ui/uDebug.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "diagnostics/LinkHealth.h"
#include "link/Protocol.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/PlainText.h"
#include "ui/Prompts.h"
#include "ui/ToolWindow.h"
#include "ui/debug/StatusTabs.h"
#include "ui/debug/TrendTabs.h"

namespace travo {
namespace {

// The client area only; the constructor adds the menu bar's height to get the window's fixed size.
constexpr int kClientWidth = 748;
constexpr int kClientHeight = 525;
// The status poll period: two requests a second.
constexpr int kPollingMs = 500;

// Uses the view's explicit size, so the text needs no terminating null.
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The picture of the pause button: a right-pointing triangle.
QIcon PlayTriangle() {
    // A transparent canvas, so only the triangle is drawn on the button.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0));
    // The tip (13,8) sits at mid-height on the right edge of the 16-pixel square.
    painter.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(13, 8), QPointF(4, 14)}));
    return QIcon(pixmap);
}

}  // namespace

// The clock defaults to wall time. It stamps both the recorded entries and the live trend points,
// and SetClock can replace it.
TFormDebug::TFormDebug(LinkService& link, Prompts& prompts, QWidget* parent)
    : QWidget(parent, kToolWindowFlags),
      link_(link),
      prompts_(prompts),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    setObjectName(QStringLiteral("FormDebug"));
    setWindowTitle(QStringLiteral("Debug"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    // The menu is built first because its height is read below to size the window.
    BuildMenu(layout);
    BuildTopStrip(layout);
    pageControlDebug_ = new StatusTabs(this);
    // Tabs 6 and 7: the trends over time and the driven track, live and in playback alike.
    trends_ = new TrendTabs(prompts_, this);
    trends_->AddTo(pageControlDebug_);
    // The stretch of 1 gives the tabs all the height that the top strip leaves.
    layout->addWidget(pageControlDebug_, 1);
    // The client area, below the menu bar, is 748 x 525.
    setFixedSize(kClientWidth, kClientHeight + menuBar_->sizeHint().height());

    // Polling starts at construction and keeps running whether or not the window is shown.
    timerPolling_ = Named(new QTimer(this), "TimerPolling");
    timerPolling_->setInterval(kPollingMs);
    connect(timerPolling_, &QTimer::timeout, this, &TFormDebug::TimerPollingTimer);
    timerPolling_->start();

    timerLerArquivo_ = Named(new QTimer(this), "TimerLerArquivo");
    // Set up at speed step 1 but started only when a log is loaded.
    timerLerArquivo_->setInterval(ReplayIntervalMs(1));
    connect(timerLerArquivo_, &QTimer::timeout, this, &TFormDebug::TimerLerArquivoTimer);

    // The destructor sets this back to null, so the dispatcher does not keep a pointer to a
    // destroyed window.
    link_.dispatcher().SetStatusHandler(this);
    connect(&link_, &LinkService::portClosed, this, &TFormDebug::LinkLost);
    ShowTextsAsTyped(this);
    // Fills the health label before the first poll.
    ShowLinkHealth();
}

// The port closed or failed: nothing on the tabs may look live any more, and a recording ends
// with what it holds so far (every entry is already on disk).
void TFormDebug::LinkLost() {
    // During a playback the labels show the log, so losing the port leaves them as they are.
    if (isVisible() && !state_.replayActive) {
        ClearStatusLabels();
    }
    if (state_.recordingActive) {
        const std::string path = state_.logFilePath;
        StopRecordingWithMessage(
            "A gravação do log foi interrompida porque a porta serial foi "
            "fechada.\nO arquivo \"" +
            path + "\" guarda o que foi gravado até aqui.");
    }
    ShowLinkHealth();
}

// Also called after each poll, after each reply and on port loss, so the counters stay current.
void TFormDebug::ShowLinkHealth() {
    labelSaudeLink_->setText(Text(LinkHealthText(link_.sessionCounters())));
}

TFormDebug::~TFormDebug() {
    link_.dispatcher().SetStatusHandler(nullptr);
}

void TFormDebug::BuildMenu(QVBoxLayout* layout) {
    menuBar_ = Named(new QMenuBar(this), "MenuDebug");
    sair1_ = Named(menuBar_->addAction(QStringLiteral("Sair")), "Sair1");
    connect(sair1_, &QAction::triggered, this, &TFormDebug::Sair1Click);
    lerarquivogerado1_ = Named(menuBar_->addAction(QStringLiteral("Ler arquivo de log gerado")),
                               "Lerarquivogerado1");
    connect(lerarquivogerado1_, &QAction::triggered, this, &TFormDebug::Lerarquivogerado1Click);
    // setMenuBar places the bar above all the layout's rows rather than in one of them.
    layout->setMenuBar(menuBar_);
}

void TFormDebug::BuildTopStrip(QVBoxLayout* layout) {
    auto* strip = new QGridLayout;
    strip->setHorizontalSpacing(8);
    strip->addWidget(Named(new QLabel(QStringLiteral("Salvar dados em arquivo:"), this), "Label7"),
                     0, 0);
    checkBoxLog_ = Named(new QCheckBox(QStringLiteral("Sim"), this), "CheckBoxLog");
    connect(checkBoxLog_, &QCheckBox::toggled, this, &TFormDebug::CheckBoxLogClick);
    strip->addWidget(checkBoxLog_, 0, 1);
    strip->addWidget(Named(new QLabel(QStringLiteral("Nome do arquivo:"), this), "Label8"), 1, 0);
    nomeArq_ = Named(new QLabel(this), "NomeArq");
    // The Ignored horizontal policy cuts off a long file name instead of letting it push against
    // the fixed window width.
    nomeArq_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    strip->addWidget(nomeArq_, 1, 1);
    strip->setColumnStretch(1, 1);

    // Shown only during a playback, when no file is being recorded: while they are hidden
    // their columns take no room and the file name has the whole width.
    label545_ = Named(new QLabel(QStringLiteral("Progresso leitura:"), this), "Label545");
    progressBar_ = Named(new QProgressBar(this), "ProgressBar");
    progressBar_->setTextVisible(false);
    chkSalvarLatLong_ =
        Named(new QCheckBox(QStringLiteral("Salvar lat/long"), this), "ChkSalvarLatLong");
    spBtPause_ = Named(new QToolButton(this), "SpBtPause");
    spBtPause_->setIcon(PlayTriangle());
    connect(spBtPause_, &QToolButton::clicked, this, &TFormDebug::SpBtPauseClick);
    spBtVelocidade_ = Named(new QToolButton(this), "SpBtVelocidade");
    spBtVelocidade_->setText(Text(ReplaySpeedCaption(1)));
    connect(spBtVelocidade_, &QToolButton::clicked, this, &TFormDebug::SpBtVelocidadeClick);
    label548_ = Named(new QLabel(QStringLiteral("Total msg:"), this), "Label548");
    // Sized for the text of an eight-digit count, so the label does not change width as the
    // counter grows.
    label548_->setMinimumWidth(label548_->fontMetrics().horizontalAdvance(
        QString::fromStdString(ReplayCounterText(99999999))));

    strip->addWidget(label545_, 0, 2);
    // The bar spans columns 3 to 5, above the pause button, the speed button and the counter.
    strip->addWidget(progressBar_, 0, 3, 1, 3);
    strip->addWidget(chkSalvarLatLong_, 1, 2);
    strip->addWidget(spBtPause_, 1, 3);
    strip->addWidget(spBtVelocidade_, 1, 4);
    strip->addWidget(label548_, 1, 5);
    // The link's health while live; where the GPX track goes during a playback.
    labelSaudeLink_ = Named(new QLabel(this), "LabelSaudeLink");
    labelSaudeLink_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The health label takes row 2, columns 0 to 1; the GPX label beside it takes columns 2 to 5.
    strip->addWidget(labelSaudeLink_, 2, 0, 1, 2);
    labelArquivoGpx_ = Named(new QLabel(this), "LabelArquivoGpx");
    labelArquivoGpx_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    strip->addWidget(labelArquivoGpx_, 2, 2, 1, 4);
    // The strip keeps its height when the playback controls come and go.
    for (int row = 0; row < 2; ++row) {
        strip->setRowMinimumHeight(
            row, std::max({progressBar_->sizeHint().height(), spBtPause_->sizeHint().height(),
                           spBtVelocidade_->sizeHint().height()}));
    }
    // The strip starts in the live layout, with the playback controls hidden.
    ShowReplayControls(false);
    layout->addLayout(strip);
}

void TFormDebug::ShowReplayControls(bool shown) {
    // The casts give the initializer list a single element type.
    for (QWidget* control :
         {static_cast<QWidget*>(label545_), static_cast<QWidget*>(progressBar_),
          static_cast<QWidget*>(spBtPause_), static_cast<QWidget*>(spBtVelocidade_),
          static_cast<QWidget*>(label548_), static_cast<QWidget*>(chkSalvarLatLong_)}) {
        control->setVisible(shown);
    }
}

void TFormDebug::TimerPollingTimer() {
    // The reply arrives later, through OnStatusReply.
    link_.SendFrame(kCmdStatusRequest);
    ShowLinkHealth();
}

void TFormDebug::OnStatusReply(const std::uint8_t* payload, std::uint16_t length) {
    // The time is read once, so the log entry and the live trend point carry the same timestamp.
    const std::int64_t receivedMs = clock_();
    if (state_.recordingActive) {
        // The raw payload is written before decoding, so replies that fail to decode are still
        // logged.
        const RecordingWrite written =
            recorder_.Append(static_cast<std::uint64_t>(receivedMs), payload, length);
        // Any result other than Written ends the recording and reports the reason.
        if (written != RecordingWrite::Written) {
            StopRecordingWithMessage(RecordingWriteMessage(written));
        }
    }
    ShowLinkHealth();
    // When the payload does not decode, nothing is shown, but the reply has already been recorded
    // and counted in the health text.
    const std::optional<DebugStatusView> view = DecodeDebugStatus(payload, length);
    if (!view) {
        return;
    }
    // The serial follows the tracker on the line, which names the next recording.
    state_.lastSerialNumber = view->serialNumber;
    // During a playback the tabs show the log, not a mix of the log and the line.
    if (!state_.replayActive) {
        ApplyStatusView(*view);
        trends_->AddRecord(*view, receivedMs, TrendSource::Live);
    }
}

void TFormDebug::ApplyStatusView(const DebugStatusView& view) {
    pageControlDebug_->ApplyView(view);
}

void TFormDebug::ClearStatusLabels() {
    pageControlDebug_->ClearStatusLabels();
}

// Runs on every toggled signal, including those caused by setChecked in this class. An untick
// re-enters here and only ends the recording, which may already be inactive.
void TFormDebug::CheckBoxLogClick() {
    if (state_.replayActive) {
        EndRecording();
        checkBoxLog_->setChecked(false);
        return;
    }
    if (!checkBoxLog_->isChecked()) {
        EndRecording();
        return;
    }
    // The proposed name is built from the last serial number seen on the line and the current
    // clock time.
    const QString proposed =
        QString::fromStdString(ProposedLogFileName(state_.lastSerialNumber, clock_()));
    const QString chosen = prompts_.AskSaveFileName(this, proposed);
    if (chosen.isEmpty()) {
        checkBoxLog_->setChecked(false);
        nomeArq_->clear();
        return;
    }
    // LogFilePathFor may change the chosen name; the path it returns is the one the recorder opens
    // and the label shows.
    const QString path = QString::fromStdString(LogFilePathFor(chosen.toStdString()));
    const RecordingStart started = recorder_.Start(path.toStdString());
    // Created and Continued both count as success. Any other result unticks the box and shows the
    // reason with the path.
    if (started != RecordingStart::Created && started != RecordingStart::Continued) {
        checkBoxLog_->setChecked(false);
        nomeArq_->clear();
        prompts_.ShowError(
            this, QString::fromStdString(RecordingStartMessage(started, path.toStdString())));
        return;
    }
    state_.recordingActive = true;
    state_.logFilePath = path.toStdString();
    // The file actually written, which need not be the name proposed.
    nomeArq_->setText(QFileInfo(path).fileName());
    nomeArq_->setToolTip(PlainToolTip(path));
}

// Also reached when nothing is recording, for example from an untick or when a log is loaded.
void TFormDebug::EndRecording() {
    state_.recordingActive = false;
    recorder_.Stop();
}

// Used when a write fails and when the port is lost.
void TFormDebug::StopRecordingWithMessage(const std::string& message) {
    EndRecording();
    checkBoxLog_->setChecked(false);
    nomeArq_->clear();
    nomeArq_->setToolTip(QString());
    // The port's read handler may be on the stack: the box waits until it has returned.
    const QString text = QString::fromStdString(message);
    // The zero-delay single shot shows the message on the next event-loop pass. The copied text
    // keeps the message alive after this method returns.
    QTimer::singleShot(0, this, [this, text] { prompts_.ShowError(this, text); });
}

void TFormDebug::Lerarquivogerado1Click() {
    // The same menu item stops a running playback; its caption reads "Parar leitura" while one
    // runs.
    if (state_.replayActive) {
        StopLogReplay();
        return;
    }
    const QString chosen = prompts_.AskOpenFileName(this, QStringLiteral("Arquivo BIN (*.bin)"));
    if (chosen.isEmpty()) {
        return;
    }
    // A load error shows a message and leaves the tabs, the trends and any recording as they were.
    LoadedLog log = LoadLogFile(chosen.toStdString());
    if (log.error != LogLoadError::None) {
        prompts_.ShowError(this, Text(LogLoadMessage(log.error)));
        return;
    }
    // The tabs and trends are cleared and any recording is ended, so the log is not mixed with
    // live data and the playback is not written to a log.
    ClearStatusLabels();
    trends_->Clear();
    EndRecording();
    checkBoxLog_->setChecked(false);
    nomeArq_->clear();
    nomeArq_->setToolTip(QString());
    replayPath_ = chosen.toStdString();
    // StartReplay moves the log into state_, which sets the size and speed step read below.
    StartReplay(state_, std::move(log));

    progressBar_->setRange(0, static_cast<int>(state_.replaySize));
    progressBar_->setValue(0);
    // The interval and caption follow whatever speed step the state holds after StartReplay.
    timerLerArquivo_->setInterval(ReplayIntervalMs(state_.replaySpeedStep));
    spBtVelocidade_->setText(Text(ReplaySpeedCaption(state_.replaySpeedStep)));
    label548_->setText(QString::fromStdString(ReplayCounterText(0)));
    // Unticked at each start, so a track is written only when the box is ticked during this
    // playback.
    chkSalvarLatLong_->setChecked(false);
    ShowReplayControls(true);
    lerarquivogerado1_->setText(QStringLiteral("Parar leitura"));
    timerLerArquivo_->start();
}

void TFormDebug::StopLogReplay() {
    StopReplay(state_);
    // The track takes its place beside the log only now; a failure leaves the old one there.
    if (track_.open() && !track_.Close()) {
        prompts_.ShowError(this, QStringLiteral("Erro ao tentar gravar o arquivo de "
                                                "latitude/longitude.\n") +
                                     QString::fromStdString(track_.path()));
    }
    labelArquivoGpx_->clear();
    labelArquivoGpx_->setToolTip(QString());
    lerarquivogerado1_->setText(QStringLiteral("Ler arquivo de log gerado"));
    timerLerArquivo_->stop();
    ShowReplayControls(false);
}

void TFormDebug::TimerLerArquivoTimer() {
    // Each tick yields at most one entry, so the timer interval sets the playback speed.
    const ReplayStep step = StepReplay(state_);
    switch (step.kind) {
        case ReplayStepKind::Idle:
            return;
        case ReplayStepKind::Entry:
            PlayEntry(step.entry);
            // Progress is measured in the same units as replaySize, which set the bar's range.
            progressBar_->setValue(static_cast<int>(state_.replayOffset));
            label548_->setText(
                QString::fromStdString(ReplayCounterText(state_.replayMessageCount)));
            return;
        case ReplayStepKind::End:
            StopLogReplay();
            return;
        case ReplayStepKind::Truncated:
        // The playback is stopped before the message, so the timer is halted and the controls
        // hidden before the box appears.
        case ReplayStepKind::Corrupt:
            StopLogReplay();
            prompts_.ShowError(this, QString::fromStdString(ReplayStopMessage(step)));
            return;
    }
}

// A record that fails to decode changes no tab, but it can still give a track point when the box
// is ticked.
void TFormDebug::PlayEntry(const LogEntry& entry) {
    if (const std::optional<DebugStatusView> view =
            DecodeDebugStatus(entry.payload, entry.length)) {
        ApplyStatusView(*view);
        // The log's own receive times, so a fast playback draws the real time axis.
        trends_->AddRecord(*view, static_cast<std::int64_t>(entry.receivedMs),
                           TrendSource::Playback);
    }
    if (chkSalvarLatLong_->isChecked()) {
        SaveTrackPoint(entry);
    }
}

// One point of the GPX track beside the log, for a record with a valid fix.
void TFormDebug::SaveTrackPoint(const LogEntry& entry) {
    const QString failure =
        QStringLiteral("Erro ao tentar gravar o arquivo de latitude/longitude.");
    // The track is opened on the first point after the box is ticked. Its path comes from the
    // log's path, and the log's file name is passed along with it.
    if (!track_.open()) {
        const std::string path = GpxFilePathFor(replayPath_);
        if (!track_.Open(path,
                         QFileInfo(QString::fromStdString(replayPath_)).fileName().toStdString())) {
            chkSalvarLatLong_->setChecked(false);
            prompts_.ShowError(this, failure + QStringLiteral("\n") + QString::fromStdString(path));
            return;
        }
        labelArquivoGpx_->setText(QStringLiteral("Trajeto GPX: ") +
                                  QFileInfo(QString::fromStdString(path)).fileName());
        labelArquivoGpx_->setToolTip(PlainToolTip(QString::fromStdString(path)));
    }
    const std::optional<GpxPoint> point = GpxPointOf(entry);
    // GpxPointOf gives no point for a record without a valid fix; such records are skipped without
    // a message.
    if (point && track_.Append(*point) == GpxWrite::WriteFailed) {
        // A write failure unticks the box, so later entries attempt no more points.
        chkSalvarLatLong_->setChecked(false);
        labelArquivoGpx_->clear();
        prompts_.ShowError(this, failure);
    }
}

void TFormDebug::SpBtPauseClick() {
    // When TogglePause reports no change, the timer and the counter are left as they are.
    if (const std::optional<PauseChange> change = TogglePause(state_)) {
        if (change->timerRunning) {
            timerLerArquivo_->start();
        } else {
            timerLerArquivo_->stop();
        }
        label548_->setText(QString::fromStdString(change->counterText));
    }
}

void TFormDebug::SpBtVelocidadeClick() {
    // The new interval also applies to a running playback timer.
    const SpeedChange change = AdvanceSpeed(state_);
    timerLerArquivo_->setInterval(change.intervalMs);
    spBtVelocidade_->setText(Text(change.caption));
}

void TFormDebug::Sair1Click() {
    close();
}

// Only a show requested by the program clears the labels and centres the window; a show sent by
// the window system, such as a restore, leaves them as they are.
void TFormDebug::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        ClearStatusLabels();
        CenterOnScreen(*this);
    }
}

// Closing ends any playback and recording and unticks the log box, so the next opening starts
// fresh. The close is always accepted.
void TFormDebug::closeEvent(QCloseEvent* event) {
    if (state_.replayActive) {
        StopLogReplay();
    }
    if (checkBoxLog_->isChecked()) {
        EndRecording();
        checkBoxLog_->setChecked(false);
    }
    event->accept();
}

}  // namespace travo
