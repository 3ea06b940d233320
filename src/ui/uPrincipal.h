#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QVector>
#include <array>
#include <cstdint>
#include <functional>

#include "connection/ConnectionState.h"
#include "connection/PortMenuModel.h"
#include "link/FrameAssembler.h"
#include "link/FrameDispatcher.h"
#include "platform/PortScan.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;

namespace travo {

class ComPort;
class ConfigPages;
class Prompts;

// The main window: the port menu, the link to the tracker, polling and identification, and
// the tab control with the configuration pages.
class TFormPrincipal : public QMainWindow,
                       private IdentificationReplyHandler,
                       private ConfigReplyHandler {
    Q_OBJECT
public:
    // The clock is injectable so tests can step time.
    using Clock = std::function<std::time_t()>;

    TFormPrincipal(Prompts& prompts, PortLister portLister, QWidget* parent = nullptr);
    ~TFormPrincipal() override;

    void SetChildWindows(QWidget* updateWindow, QWidget* debugWindow);
    void SetClock(Clock clock) { clock_ = std::move(clock); }

    // Writes one frame to the tracker while the port is open and the link is ready.
    bool SendFrame(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code);
    // Writes plain text (the APN command) under the same condition; a failed write is handled
    // as SendFrame's is.
    bool SendText(const char* text, std::size_t length);

    void RebuildPortMenu();
    void OpenPort();
    void ClosePort();
    void TimerPollingTimer();

    // Menu handlers.
    void MenuSerialAbrirClick() { OpenPort(); }
    void MenuSerialFecharClick();
    void PortItemClick(QAction* item);
    void Sair1Click();
    void Atualizaodefirmware1Click();
    void Debug1Click();

    // The settings pages' buttons; each serves the page of its number.
    void BtnLerClick(int page);
    void BtnEditarClick(int page);
    void BtnGravarClick(int page);
    void BtnLimparClick(int page);
    void BtnLer2Click() { BtnLerClick(2); }
    void BtnEditar2Click() { BtnEditarClick(2); }
    void BtnGravar2Click() { BtnGravarClick(2); }
    void BtnLimpar2Click() { BtnLimparClick(2); }
    void BtnLer3Click() { BtnLerClick(3); }
    void BtnEditar3Click() { BtnEditarClick(3); }
    void BtnGravar3Click() { BtnGravarClick(3); }
    void BtnLimpar3Click() { BtnLimparClick(3); }
    void BtnLer4Click() { BtnLerClick(4); }
    void BtnEditar4Click() { BtnEditarClick(4); }
    void BtnGravar4Click() { BtnGravarClick(4); }
    void BtnLimpar4Click() { BtnLimparClick(4); }
    void BtnLer5Click() { BtnLerClick(5); }
    void BtnEditar5Click() { BtnEditarClick(5); }
    void BtnGravar5Click() { BtnGravarClick(5); }
    void BtnLimpar5Click() { BtnLimparClick(5); }
    void BtnLer6Click() { BtnLerClick(6); }
    void BtnEditar6Click() { BtnEditarClick(6); }
    void BtnGravar6Click() { BtnGravarClick(6); }
    void BtnLimpar6Click() { BtnLimparClick(6); }
    void BtnLer9Click() { BtnLerClick(9); }
    void BtnEditar9Click() { BtnEditarClick(9); }
    void BtnGravar9Click() { BtnGravarClick(9); }
    void BtnLimpar9Click() { BtnLimparClick(9); }
    void BtnLer10Click() { BtnLerClick(10); }
    void BtnEditar10Click() { BtnEditarClick(10); }
    void BtnGravar10Click() { BtnGravarClick(10); }
    void BtnLimpar10Click() { BtnLimparClick(10); }
    void BtnLer11Click() { BtnLerClick(11); }
    void BtnEditar11Click() { BtnEditarClick(11); }
    void BtnGravar11Click() { BtnGravarClick(11); }
    void BtnLimpar11Click() { BtnLimparClick(11); }

    // State the other windows and the tests look at.
    std::uint32_t selectedPort() const { return choice_.selectedPort; }
    bool linkReady() const { return linkReady_; }
    bool IsDeviceConnected() const { return connection_.IsDeviceConnected(); }
    const ConnectionState& connection() const { return connection_; }
    ConnectionState& connection() { return connection_; }
    const LinkCounters& linkCounters() const { return assembler_.counters(); }
    FrameDispatcher& dispatcher() { return dispatcher_; }
    ComPort& comPort() { return *comPort_; }
    QString StatusPanelText(int panel) const;
    QTimer* pollingTimer() const { return timerPolling_; }
    // A page's write is on its way and its answer not yet shown.
    bool writePending() const;

private:
    void BuildMenus();
    void BuildClientArea();
    void SetStatusPanel(int panel, const QString& text);

    // Port events.
    void ComPortPortOpen();
    void ComPortPortClose();
    void ComPortTriggerAvail(int count);
    void ComPortFailed();
    void FailLink(const QString& message);

    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;
    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override;
    void OnAcknowledgement() override;
    void OnRejection() override;

    Prompts& prompts_;
    PortLister portLister_;
    Clock clock_;

    ComPort* comPort_ = nullptr;
    QTimer* timerPolling_ = nullptr;

    QAction* sair1_ = nullptr;
    QMenu* portaSerial1_ = nullptr;
    QAction* menuSerialAbrir_ = nullptr;
    QAction* menuSerialFechar_ = nullptr;
    QMenu* menuNumPorta_ = nullptr;
    QMenu* menuVelocidadePorta_ = nullptr;
    QAction* atualizaodefirmware1_ = nullptr;
    QAction* debug1_ = nullptr;
    QActionGroup* portGroup_ = nullptr;

    QLabel* labelStatusCmd_ = nullptr;
    QTabWidget* pageControlPrincipal_ = nullptr;
    ConfigPages* configPages_ = nullptr;
    std::array<QLabel*, 3> statusPanels_{};

    QPointer<QWidget> updateWindow_;
    QPointer<QWidget> debugWindow_;

    PortChoice choice_;
    std::vector<ComPortEntry> ports_;  // as listed by the last rebuild of the port menu
    bool linkReady_ = false;
    ConnectionState connection_;
    FrameAssembler assembler_;
    FrameDispatcher dispatcher_;
    std::array<std::uint8_t, 8192> readBuffer_{};
};

}  // namespace travo
