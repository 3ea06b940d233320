#include "ui/uPrincipal.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <ctime>

#include "connection/ConnectionState.h"
#include "link/Protocol.h"
#include "platform/PortMap.h"
#include "platform/PortScan.h"
#include "serial/FirmwareUpdater.h"
#include "serial/LinkService.h"
#include "serial/PortChangeWatch.h"
#include "ui/PlainText.h"
#include "ui/ProfileActions.h"
#include "ui/Prompts.h"
#include "ui/SessionEndBlock.h"
#include "ui/config/ConfigPages.h"
#include "ui/uAtualizacao.h"
#include "ui/uEstacao.h"
#include "ui/widgets/WrappingTabBar.h"

namespace travo {
namespace {

constexpr int kClientWidth = 738;
constexpr int kClientHeight = 629;

QString DeviceText(const std::string& text) {
    return QString::fromStdString(text);
}

// The tab control of the configuration pages: long captions wrap onto two lines.
class PageControl : public QTabWidget {
public:
    explicit PageControl(QWidget* parent) : QTabWidget(parent) {
        setTabBar(new WrappingTabBar(this));
    }
};

}  // namespace

TFormPrincipal::TFormPrincipal(LinkService& link, Prompts& prompts, PortLister portLister,
                               QWidget* parent)
    : QMainWindow(parent),
      link_(link),
      prompts_(prompts),
      portLister_(std::move(portLister)),
      clock_([] { return std::time(nullptr); }) {
    setObjectName(QStringLiteral("FormPrincipal"));
    setWindowTitle(QStringLiteral("Configurador - TRAVO-MICRO - V1.06"));

    connect(&link_, &LinkService::portOpened, this, &TFormPrincipal::ComPortPortOpen);
    connect(&link_, &LinkService::portClosed, this, &TFormPrincipal::ComPortPortClose);
    connect(&link_, &LinkService::linkFailed, this, &TFormPrincipal::LinkFailed);
    connect(&link_, &LinkService::openFailed, this, [this] { OpenFailed(); });
    connect(&link_, &LinkService::openSlow, this, [this](int comNumber) {
        SetStatusPanel(2, QStringLiteral("Abrindo COM%1…").arg(comNumber));
    });
    link_.dispatcher().SetIdentificationHandler(this);

    BuildMenus();
    BuildClientArea();

    timerPolling_ = new QTimer(this);
    timerPolling_->setObjectName(QStringLiteral("TimerPolling"));
    timerPolling_->setInterval(1000);
    connect(timerPolling_, &QTimer::timeout, this, &TFormPrincipal::TimerPollingTimer);
    timerPolling_->start();

    // Ports appearing or going away while the port is closed (on Linux the port-map directory
    // of virtual ports and /dev, on Windows the system's notifications): the menu is rebuilt.
    portWatcher_ = new PortChangeWatch(this);
    connect(portWatcher_, &PortChangeWatch::portsChanged, this, [this] {
        if (!link_.isOpen() && !menuNumPorta_->isVisible()) {
            RebuildPortMenu();
        }
    });

    // FormCreate. The clock shows from the first moment, not only after the first tick.
    labelStatusCmd_->clear();
    ShowTextsAsTyped(this);
    ShowClock();
    RebuildPortMenu();
}

TFormPrincipal::~TFormPrincipal() {
    // The link outlives the window: nothing of it may reach this window any more.
    link_.disconnect(this);
    link_.dispatcher().SetIdentificationHandler(nullptr);
}

void TFormPrincipal::SetClock(Clock clock) {
    clock_ = std::move(clock);
    ShowClock();
}

void TFormPrincipal::ShowClock() {
    QString clock = QString::fromStdString(LocalDateText(clock_()));
    if (clock.endsWith(QLatin1Char('\n'))) {
        clock.chop(1);
    }
    SetStatusPanel(0, clock);
}

void TFormPrincipal::SetChildWindows(QWidget* updateWindow, QWidget* debugWindow,
                                     QWidget* checkWindow, QWidget* stationWindow,
                                     QWidget* historyWindow) {
    updateWindow_ = updateWindow;
    debugWindow_ = debugWindow;
    checkWindow_ = checkWindow;
    stationWindow_ = stationWindow;
    historyWindow_ = historyWindow;
}

void TFormPrincipal::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    sair1_ = bar->addAction(QStringLiteral("Sair"));
    sair1_->setObjectName(QStringLiteral("Sair1"));
    connect(sair1_, &QAction::triggered, this, &TFormPrincipal::Sair1Click);

    portaSerial1_ = bar->addMenu(QStringLiteral("Porta Serial"));
    portaSerial1_->setObjectName(QStringLiteral("PortaSerial1"));
    portaSerial1_->menuAction()->setObjectName(QStringLiteral("PortaSerial1Action"));

    menuSerialAbrir_ = portaSerial1_->addAction(QStringLiteral("Abrir"));
    menuSerialAbrir_->setObjectName(QStringLiteral("MenuSerialAbrir"));
    connect(menuSerialAbrir_, &QAction::triggered, this, &TFormPrincipal::MenuSerialAbrirClick);

    menuSerialFechar_ = portaSerial1_->addAction(QStringLiteral("Fechar"));
    menuSerialFechar_->setObjectName(QStringLiteral("MenuSerialFechar"));
    menuSerialFechar_->setEnabled(false);
    connect(menuSerialFechar_, &QAction::triggered, this, &TFormPrincipal::MenuSerialFecharClick);

    menuNumPorta_ = portaSerial1_->addMenu(QStringLiteral("Numero porta"));
    menuNumPorta_->setObjectName(QStringLiteral("MenuNumPorta"));
    portGroup_ = new QActionGroup(this);
    portGroup_->setExclusive(true);
    // The list is taken again each time it is about to be shown, so a port plugged in or
    // restarted since the last look is offered.
    connect(menuNumPorta_, &QMenu::aboutToShow, this, &TFormPrincipal::RebuildPortMenu);

    // The port always opens at 115200 bit/s; the speed items only tick themselves.
    menuVelocidadePorta_ = portaSerial1_->addMenu(QStringLiteral("Velocidade"));
    menuVelocidadePorta_->setObjectName(QStringLiteral("MenuVelocidadePorta"));
    menuVelocidadePorta_->menuAction()->setVisible(false);
    for (const char* speed : {"115200", "57600", "38400", "19200", "9600"}) {
        QAction* item = menuVelocidadePorta_->addAction(QString::fromLatin1(speed) + " bps");
        item->setObjectName(QStringLiteral("ConfigBaud") + QString::fromLatin1(speed));
        item->setCheckable(true);
        item->setChecked(QString::fromLatin1(speed) == QLatin1String("115200"));
        connect(item, &QAction::triggered, item, [item] { item->setChecked(true); });
    }

    atualizaodefirmware1_ = bar->addAction(QStringLiteral("Atualização de firmware"));
    atualizaodefirmware1_->setObjectName(QStringLiteral("Atualizaodefirmware1"));
    atualizaodefirmware1_->setEnabled(false);
    atualizaodefirmware1_->setVisible(false);
    connect(atualizaodefirmware1_, &QAction::triggered, this,
            &TFormPrincipal::Atualizaodefirmware1Click);
    // The entry stays out of the menu; technicians reach the window with Ctrl+Shift+A. A
    // hidden action takes no shortcut, so a second one, never drawn, is added to the window.
    atualizacaoAtalho_ = new QAction(QStringLiteral("Atualização de firmware"), this);
    atualizacaoAtalho_->setObjectName(QStringLiteral("AtualizacaoAtalho"));
    atualizacaoAtalho_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    atualizacaoAtalho_->setShortcutContext(Qt::WindowShortcut);
    atualizacaoAtalho_->setEnabled(false);
    addAction(atualizacaoAtalho_);
    connect(atualizacaoAtalho_, &QAction::triggered, this,
            &TFormPrincipal::Atualizaodefirmware1Click);

    debug1_ = bar->addAction(QStringLiteral("Debug"));
    debug1_->setObjectName(QStringLiteral("Debug1"));
    debug1_->setEnabled(false);
    connect(debug1_, &QAction::triggered, this, &TFormPrincipal::Debug1Click);

    // What this tool adds comes after the entries technicians know: Sair, Porta Serial, Debug.
    perfil1_ = bar->addMenu(QStringLiteral("Perfil"));
    perfil1_->setObjectName(QStringLiteral("Perfil1"));
    perfil1_->menuAction()->setObjectName(QStringLiteral("Perfil1Action"));

    verificarInstalacao1_ = bar->addAction(QStringLiteral("Verificar instalação"));
    verificarInstalacao1_->setObjectName(QStringLiteral("VerificarInstalacao1"));
    verificarInstalacao1_->setEnabled(false);
    connect(verificarInstalacao1_, &QAction::triggered, this,
            &TFormPrincipal::VerificarInstalacao1Click);

    // Many trackers at once, each on a port of its own: open or closed, this window's port
    // does not matter to it.
    estacao1_ = bar->addAction(QStringLiteral("Estação"));
    estacao1_->setObjectName(QStringLiteral("Estacao1"));
    connect(estacao1_, &QAction::triggered, this, &TFormPrincipal::Estacao1Click);

    // The jobs done on trackers, from every place of this computer; it needs no port either.
    historico1_ = bar->addAction(QStringLiteral("Histórico"));
    historico1_->setObjectName(QStringLiteral("Historico1"));
    connect(historico1_, &QAction::triggered, this, &TFormPrincipal::Historico1Click);
}

void TFormPrincipal::BuildClientArea() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 2);

    pageControlPrincipal_ = new PageControl(central);
    pageControlPrincipal_->setObjectName(QStringLiteral("PageControlPrincipal"));
    layout->addWidget(pageControlPrincipal_, 1);

    auto* statusRow = new QHBoxLayout;
    auto* label2 = new QLabel(QStringLiteral("Status:"), central);
    label2->setObjectName(QStringLiteral("Label2"));
    QFont bold = label2->font();
    bold.setBold(true);
    label2->setFont(bold);
    labelStatusCmd_ = new QLabel(QStringLiteral("LabelStatusCmd"), central);
    labelStatusCmd_->setObjectName(QStringLiteral("LabelStatusCmd"));
    labelStatusCmd_->setFont(bold);
    QPalette blue = labelStatusCmd_->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    labelStatusCmd_->setPalette(blue);
    statusRow->addWidget(label2);
    statusRow->addWidget(labelStatusCmd_, 1);
    layout->addLayout(statusRow);
    setCentralWidget(central);

    configPages_ = new ConfigPages(link_, prompts_, this, pageControlPrincipal_, labelStatusCmd_);
    profileActions_ = new ProfileActions(link_, prompts_, *configPages_, this, perfil1_);
    pageControlPrincipal_->setCurrentIndex(0);

    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    QFont small = bar->font();
    small.setPointSize(8);
    // The three panels share 738 pixels; a narrower face keeps every text whole.
    small.setStretch(QFont::SemiCondensed);
    bar->setFont(small);
    // The clock (250 px), the identification (400 px) and the port (50 px); the clock and
    // the port are widened to fit their longest text, the identification takes what is left.
    const int widths[] = {250, 400, 50};
    const QFontMetrics metrics(small);
    const int longest[] = {
        metrics.horizontalAdvance(QStringLiteral("Sábado 30 de Setembro de 2026  -  23:59:59")), 0,
        metrics.horizontalAdvance(QStringLiteral("Porta: COM255"))};
    for (int panel = 0; panel < 3; ++panel) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusBarPanel%1").arg(panel));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setFont(small);
        if (panel != 1) {
            label->setFixedWidth(std::max(widths[panel], longest[panel] + 12));
        }
        bar->addWidget(label, panel == 1 ? 1 : 0);
        statusPanels_[static_cast<std::size_t>(panel)] = label;
    }

    // The client area (everything below the menu bar) is 738 x 629.
    setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

QString TFormPrincipal::StatusPanelText(int panel) const {
    return statusPanels_.at(static_cast<std::size_t>(panel))->text();
}

void TFormPrincipal::SetStatusPanel(int panel, const QString& text) {
    statusPanels_.at(static_cast<std::size_t>(panel))->setText(text);
}

void TFormPrincipal::RebuildPortMenu() {
    const bool hadItems = !menuNumPorta_->actions().isEmpty();
    for (QAction* item : menuNumPorta_->actions()) {
        menuNumPorta_->removeAction(item);
        portGroup_->removeAction(item);
        item->deleteLater();
    }

    ports_ = portLister_ ? portLister_() : std::vector<ComPortEntry>{};
    std::vector<int> numbers;
    numbers.reserve(ports_.size());
    for (const ComPortEntry& port : ports_) {
        numbers.push_back(port.number);
    }
    const int ticked = RebuildPortChoice(numbers, hadItems, choice_);

    for (std::size_t k = 0; k < ports_.size(); ++k) {
        const ComPortEntry& port = ports_[k];
        const QString name = QStringLiteral("COM%1").arg(port.number);
        // The device path and description sit in the shortcut column, so adapters can be told
        // apart.
        auto* item = new QAction(
            DeviceText(PortMenuItemText(port.number, port.devicePath, port.description)), this);
        item->setObjectName(name);
        item->setData(port.number);
        item->setCheckable(true);
        item->setChecked(static_cast<int>(k) == ticked);
        if (!port.description.empty()) {
            item->setToolTip(PlainToolTip(DeviceText(port.description)));
        }
        connect(item, &QAction::triggered, this, [this, item] { PortItemClick(item); });
        portGroup_->addAction(item);
        menuNumPorta_->addAction(item);
    }
}

void TFormPrincipal::PortItemClick(QAction* item) {
    item->setChecked(true);
    ChoosePort(choice_, item->data().toUInt());
}

void TFormPrincipal::OpenPort() {
    if (link_.isOpen()) {
        menuSerialAbrir_->setEnabled(true);
        menuSerialFechar_->setEnabled(false);
        return;
    }
    SetStatusPanel(1, QString());
    SetStatusPanel(2, QString());
    ForgetDevice(link_.connection());

    if (choice_.selectedPort == 0) {
        prompts_.ShowError(this, QStringLiteral("Número da porta serial inválido."));
        return;
    }

    QString devicePath;
    for (const ComPortEntry& port : ports_) {
        if (static_cast<std::uint32_t>(port.number) == choice_.selectedPort) {
            devicePath = DeviceText(port.devicePath);
        }
    }
    // An open may take seconds (a Bluetooth port): it ends later, through the event loop
    // (ComPortPortOpen or OpenFailed); the window keeps running meanwhile, says so, and takes
    // no second open.
    menuSerialAbrir_->setEnabled(false);
    menuNumPorta_->menuAction()->setEnabled(false);
    openingPath_ = devicePath;
    if (devicePath.isEmpty() ||
        !link_.BeginOpen(static_cast<int>(choice_.selectedPort), devicePath)) {
        OpenFailed();
    }
}

void TFormPrincipal::OpenFailed() {
    menuSerialAbrir_->setEnabled(true);
    menuNumPorta_->menuAction()->setEnabled(true);
    SetStatusPanel(2, QString());
    const QString cause = OpenFailureCause(openingPath_);
    ClosePort();
    RebuildPortMenu();
    QString message = QStringLiteral("Erro ao tentar abrir a porta.");
    if (!cause.isEmpty()) {
        message += QLatin1Char('\n') + cause;
    }
    prompts_.ShowError(this, message);
}

// The second line of the open error, when the cause is known.
QString TFormPrincipal::OpenFailureCause(const QString& devicePath) const {
    return PortOpenFailureCause(link_.lastOpenFailure(), devicePath, link_.deviceGroup());
}

void TFormPrincipal::ComPortPortOpen() {
    if (!link_.isOpen()) {
        return;
    }
    if (!timerPolling_->isActive()) {
        timerPolling_->start();
    }
    menuSerialAbrir_->setEnabled(false);
    menuSerialFechar_->setEnabled(true);
    menuNumPorta_->menuAction()->setEnabled(false);
    menuVelocidadePorta_->menuAction()->setEnabled(false);
    atualizaodefirmware1_->setEnabled(true);
    atualizacaoAtalho_->setEnabled(true);
    debug1_->setEnabled(true);
    verificarInstalacao1_->setEnabled(true);
    SetStatusPanel(2, QStringLiteral("Porta: COM%1").arg(link_.comNumber()));
    link_.SendFrame(kCmdIdentificationRequest);
    StartPolling(link_.connection());
}

void TFormPrincipal::ClosePort() {
    if (link_.isOpening()) {
        // An open under way is abandoned.
        link_.Close();
        return;
    }
    if (!link_.isOpen()) {
        return;
    }
    SetStatusPanel(1, QString());
    SetStatusPanel(2, QString());
    if (!link_.Close()) {
        prompts_.ShowError(this, QStringLiteral("Erro ao tentar fechar a porta."));
    }
}

// However the port closed (the menu, a failure, a tool), the menus offer opening again.
void TFormPrincipal::ComPortPortClose() {
    menuSerialAbrir_->setEnabled(true);
    menuSerialFechar_->setEnabled(false);
    menuNumPorta_->menuAction()->setEnabled(true);
    menuVelocidadePorta_->menuAction()->setEnabled(true);
    atualizaodefirmware1_->setEnabled(false);
    atualizacaoAtalho_->setEnabled(false);
    debug1_->setEnabled(false);
    verificarInstalacao1_->setEnabled(false);
    SetStatusPanel(1, QString());
    SetStatusPanel(2, QString());
}

void TFormPrincipal::MenuSerialFecharClick() {
    ClosePort();
    RebuildPortMenu();
}

void TFormPrincipal::Sair1Click() {
    if (!profileActions_->ConfirmClose()) {
        return;
    }
    timerPolling_->stop();
    if (link_.isOpen()) {
        ClosePort();
    }
    close();
}

void TFormPrincipal::SessionEnding() {
    profileActions_->AbandonForExit(QStringLiteral("fim da sessão"));
    // An update under way is abandoned with the tracker (0xB3), as closing its window does; no
    // one is there to answer the window's refusal to close.
    auto* update = qobject_cast<TFormAtualizacao*>(updateWindow_.data());
    if (update != nullptr && update->updater().process().inProgress) {
        update->updater().WindowClosed();
    }
    // The station's batch stops as its "Parar" stops it, without asking: each row's update is
    // cancelled with its tracker.
    auto* station = qobject_cast<TFormEstacao*>(stationWindow_.data());
    if (station != nullptr && station->jobRunning()) {
        station->BtnPararClick();
    }
    sessionEnding_ = true;
    close();
}

void TFormPrincipal::closeEvent(QCloseEvent* event) {
    if (!profileActions_->ConfirmClose()) {
        event->ignore();
        return;
    }
    // The station's batch ends before the tool does, so no tracker is left in its bootloader:
    // closing the station asks and stops its batch (an update is cancelled with the tracker, a
    // few seconds); the tool closes once the batch has ended.
    auto* station = qobject_cast<TFormEstacao*>(stationWindow_.data());
    if (station != nullptr && station->jobRunning()) {
        // At the session's end the batch was stopped already; nobody is asked.
        if (sessionEnding_) {
            station->hide();
        } else if (station->isVisible() && !station->close()) {
            event->ignore();
            return;
        }
        if (station->jobRunning()) {
            statusBar()->showMessage(QStringLiteral("Aguardando o fim do trabalho da Estação…"));
            connect(station, &TFormEstacao::activityEnded, this, &QWidget::close,
                    Qt::SingleShotConnection);
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void TFormPrincipal::Atualizaodefirmware1Click() {
    if (!link_.isOpen() || !updateWindow_) {
        return;
    }
    // Modal without a nested event loop: the update's timers, the polling and the port keep
    // running behind it.
    updateWindow_->setWindowModality(Qt::ApplicationModal);
    updateWindow_->show();
    updateWindow_->raise();
    updateWindow_->activateWindow();
}

void TFormPrincipal::Debug1Click() {
    if (!link_.isOpen() || !debugWindow_) {
        return;
    }
    // Modal without a nested event loop: timers and the port keep running behind it.
    debugWindow_->setWindowModality(Qt::ApplicationModal);
    debugWindow_->show();
    debugWindow_->raise();
    debugWindow_->activateWindow();
}

// Not modal: the technician may look at the pages or the diagnostics while the check runs.
void TFormPrincipal::VerificarInstalacao1Click() {
    if (!link_.isOpen() || !checkWindow_) {
        return;
    }
    checkWindow_->show();
    checkWindow_->raise();
    checkWindow_->activateWindow();
}

// Not modal: the station works on other ports while this window works on its own.
void TFormPrincipal::Estacao1Click() {
    if (!stationWindow_) {
        return;
    }
    stationWindow_->show();
    stationWindow_->raise();
    stationWindow_->activateWindow();
}

// Not modal either: it can stay open beside the work it lists.
void TFormPrincipal::Historico1Click() {
    if (!historyWindow_) {
        return;
    }
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

void TFormPrincipal::LinkFailed(const QString& message) {
    RebuildPortMenu();
    // The port's own signal handler may be on the stack: the modal box waits for it to return.
    QTimer::singleShot(0, this, [this, message] { prompts_.ShowError(this, message); });
}

QString TFormPrincipal::WorkUnderWay() const {
    const auto* update = qobject_cast<const TFormAtualizacao*>(updateWindow_.data());
    if (update != nullptr && update->updater().process().inProgress) {
        return QStringLiteral("Atualização de firmware em andamento");
    }
    const auto* station = qobject_cast<const TFormEstacao*>(stationWindow_.data());
    return station != nullptr ? station->jobText() : QString();
}

void TFormPrincipal::TimerPollingTimer() {
    // While an update or a station batch runs, a logoff or a shutdown is asked to wait.
    const QString work = WorkUnderWay();
    if (work != sessionEndBlock_) {
        sessionEndBlock_ = work;
        SetSessionEndBlock(this, work);
    }

    const PollingTickResult result =
        PollingTick(link_.connection(),
                    {clock_(), link_.linkReady(), debugWindow_ && debugWindow_->isVisible()});
    QString clock = QString::fromStdString(result.clockText);
    if (clock.endsWith(QLatin1Char('\n'))) {
        clock.chop(1);
    }
    SetStatusPanel(0, clock);
    if (result.clearIdentification) {
        SetStatusPanel(1, QString());
    }
    if (result.sendIdentificationRequest) {
        link_.SendFrame(kCmdIdentificationRequest);
    }
}

void TFormPrincipal::OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                           std::uint32_t serial) {
    SetStatusPanel(
        1, QString::fromStdString(ApplyIdentification(link_.connection(), model, version, serial)));
}

bool TFormPrincipal::writePending() const {
    return configPages_->writePending();
}

}  // namespace travo
