#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

#include "connection/PortMenuModel.h"
#include "link/ReplyHandlers.h"
#include "platform/PortScan.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;

namespace travo {

class ConfigPages;
class PortChangeWatch;
class ProfileActions;
class LinkService;
class Prompts;

// The main window: the port menu, opening and closing the link, polling and identification,
// and the tab control with the configuration pages. The link itself belongs to LinkService.
class TFormPrincipal : public QMainWindow, private IdentificationReplyHandler {
    Q_OBJECT
public:
    // The clock is injectable so tests can step time.
    using Clock = std::function<std::time_t()>;

    TFormPrincipal(LinkService& link, Prompts& prompts, PortLister portLister,
                   QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    void SetChildWindows(QWidget* updateWindow, QWidget* debugWindow, QWidget* checkWindow,
                         QWidget* stationWindow, QWidget* historyWindow);
    // Also shows the clock panel at once with the new clock.
    void SetClock(Clock clock);

    void RebuildPortMenu();
    void OpenPort();
    void ClosePort();
    void TimerPollingTimer();

    // Menu handlers.
    void MenuSerialAbrirClick() { OpenPort(); }
    void MenuSerialFecharClick();
    void PortItemClick(QAction* item);
    void Sair1Click();
    // The session ends (SIGTERM at logout, Windows' logoff or shutdown): whatever is under way
    // is abandoned, a write with its account on standard error, an update (the main window's or
    // the station's) with the tracker told to abandon it, and the window closes without asking.
    // EndSession (Application.h) then waits for the abandon to reach the trackers.
    void SessionEnding();
    // The work that should keep the desktop session from ending now: an update or a station
    // batch, in words; empty when there is none.
    QString WorkUnderWay() const;
    void Atualizaodefirmware1Click();
    void Debug1Click();
    void VerificarInstalacao1Click();
    void Estacao1Click();
    void Historico1Click();

    // State the other windows and the tests look at.
    std::uint32_t selectedPort() const { return choice_.selectedPort; }
    QString StatusPanelText(int panel) const;
    ConfigPages& configPages() const { return *configPages_; }
    ProfileActions& profileActions() const { return *profileActions_; }
    QTimer* pollingTimer() const { return timerPolling_; }
    // A page's write is on its way and its answer not yet shown.
    bool writePending() const;

protected:
    // Closing by hand while every page is being written asks first.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildClientArea();
    void SetStatusPanel(int panel, const QString& text);

    void ShowClock();
    QString OpenFailureCause(const QString& devicePath) const;
    // The port's open failed (or was refused at once): said in a box, the menus as before.
    void OpenFailed();

    // What the link reports.
    void ComPortPortOpen();
    void ComPortPortClose();
    void LinkFailed(const QString& message);

    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;

    LinkService& link_;
    Prompts& prompts_;
    PortLister portLister_;
    Clock clock_;

    QTimer* timerPolling_ = nullptr;

    QAction* sair1_ = nullptr;
    QMenu* portaSerial1_ = nullptr;
    QAction* menuSerialAbrir_ = nullptr;
    QAction* menuSerialFechar_ = nullptr;
    QMenu* menuNumPorta_ = nullptr;
    QMenu* menuVelocidadePorta_ = nullptr;
    QAction* atualizaodefirmware1_ = nullptr;
    QAction* atualizacaoAtalho_ = nullptr;  // Ctrl+Shift+A, while the port is open
    QAction* debug1_ = nullptr;
    QAction* verificarInstalacao1_ = nullptr;  // while the port is open
    QAction* estacao1_ = nullptr;
    QAction* historico1_ = nullptr;
    QActionGroup* portGroup_ = nullptr;
    PortChangeWatch* portWatcher_ = nullptr;

    QLabel* labelStatusCmd_ = nullptr;
    QTabWidget* pageControlPrincipal_ = nullptr;
    ConfigPages* configPages_ = nullptr;
    ProfileActions* profileActions_ = nullptr;
    QMenu* perfil1_ = nullptr;
    std::array<QLabel*, 3> statusPanels_{};

    QPointer<QWidget> updateWindow_;
    bool sessionEnding_ = false;  // closing without asking
    QPointer<QWidget> debugWindow_;
    QPointer<QWidget> checkWindow_;
    QPointer<QWidget> stationWindow_;
    QPointer<QWidget> historyWindow_;
    QString sessionEndBlock_;  // the reason the session was last asked to wait, if any
    QString openingPath_;      // the device of the open under way

    PortChoice choice_;
    std::vector<ComPortEntry> ports_;  // as listed by the last rebuild of the port menu
};

}  // namespace travo
