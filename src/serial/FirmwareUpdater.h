#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "firmware/ImageLoader.h"
#include "firmware/UpdateProcess.h"
#include "link/ReplyHandlers.h"

class QTimer;

namespace travo {

class FirmwareImage;
class LinkService;

// Runs a firmware update over the link: the packet store, the update process and its two
// timers, the bootloader's replies. Qt Core only, so the update window and a command-line tool
// drive it alike.
//
// - Requests the process asks for go out through LinkService::SendFrame when the step is made.
// - A packet request of the tracker is answered inside the reply handler, before anything else
//   runs; the progress on screen follows at the next evaluation of the state (every 50 ms), so
//   drawing never holds the transfer back.
// - Every step that is not empty is handed out through stepTaken(), its request already sent;
//   the listener applies it in the order UpdateStep documents.
// - The port closing or failing while an update runs stops it with kLinkLostStatus and
//   kLinkLostMessage (the step comes from the event loop, after the port's own handlers).
// - Every other way out after the restart request, the window closing included, sends the
//   abandon request (0xB3), so the tracker is never left in its bootloader.
// - The line rate the process asks for is set on the port after the request of the same step
//   has gone out; the port changes once those bytes have left the line. Every way out of an
//   update, the window closing included, leaves the port at 115200 bit/s.
// - A bootloader with a request window asks for several packets at once, and for some of them
//   again: what does not fit into the port's transmit buffer waits, in order, and goes out as
//   the buffer empties (an answer already waiting for the same packet is not added twice). The
//   process's own requests go before the answers waiting, and a rate change after what was
//   queued before it.
// - While the process asks what became of an image whose verdict was lost, the updater takes
//   the link's identification replies, handing each on to the handler it found registered
//   (the main window's status bar), and gives the place back when the inquiry ends.
//
// Registers as the link's bootloader handler for its whole life. Everything runs on the UI
// thread.
class FirmwareUpdater : public QObject,
                        private BootloaderReplyHandler,
                        private IdentificationReplyHandler {
    Q_OBJECT
public:
    static constexpr int kMaquinaIntervalMs = 50;
    static constexpr int kTimeoutIntervalMs = 1000;

    explicit FirmwareUpdater(LinkService& link, QObject* parent = nullptr);
    ~FirmwareUpdater() override;

    FirmwareUpdater(const FirmwareUpdater&) = delete;
    FirmwareUpdater& operator=(const FirmwareUpdater&) = delete;

    // Loads an image file into the packet store (a regular file only; see LoadImageFile).
    // While an update runs the store is what the transfer sends: nothing is loaded, and the
    // result carries no message.
    ImageLoadResult LoadImage(const QString& path);

    // "Iniciar" while no update runs, "Cancelar" while one does. The step is also returned.
    UpdateStep Button3Click();
    // The highest line rate proposed to the bootloader once it has accepted the start
    // (921600 unless told; 115200: no proposal, the exchange as it always was). Taken at the
    // next "Iniciar".
    void SetMaxLineRate(std::uint32_t rate) { process_.maxLineRate = rate; }
    // Whether the link's identification of the tracker is kept up to date (the main window
    // polls it). Then an update started while the tracker's application does not answer says
    // so when its bootloader does.
    void SetIdentificationPolled(bool polled) { identificationPolled_ = polled; }
    // One evaluation of the state; the 50-ms timer calls it while it is enabled.
    void TimerMaquinaTimer();
    // The 1-s count-down, running for the whole life of the updater.
    void TimerTimeoutTimer();

    // Why the window may not close now, if it may not.
    std::optional<UpdateMessage> CloseRefusal() const { return process_.CloseRefusal(); }
    // The window closed: the update stops without a message and the image must be loaded
    // again.
    void WindowClosed();

    const UpdateProcess& process() const { return process_; }
    // The port went away during the last update after the restart request had gone out: the
    // tracker may be waiting in its bootloader.
    bool linkLostInBootloader() const { return linkLostInBootloader_; }
    // The highest line rate the last update ran at (the base rate when none was raised).
    std::uint32_t highestLineRate() const { return highestLineRate_; }
    const FirmwareImage& image() const { return *image_; }
    QTimer* timerMaquina() const { return timerMaquina_; }
    QTimer* timerTimeout() const { return timerTimeout_; }

signals:
    // Each step of the update that is not empty, in the order the steps were made.
    void stepTaken(const travo::UpdateStep& step);

private:
    void OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                           std::uint16_t length) override;
    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override;
    // Takes the identification replies while the process asks for them, and gives them back.
    void FollowIdentification();
    void Apply(const UpdateStep& step);
    void Send(const BootRequest& request);
    void SetLineRate(std::uint32_t rate);
    // Sends what waits, as far as the transmit buffer takes it.
    void SendWaiting();
    void LinkClosed();

    // A request or a rate change waiting for room in the transmit buffer.
    struct Waiting {
        std::optional<BootRequest> request;
        std::uint32_t rate = 0;
    };

    LinkService& link_;
    std::unique_ptr<FirmwareImage> image_;  // about 530 KB, for the life of the updater
    UpdateProcess process_;
    QTimer* timerMaquina_ = nullptr;
    QTimer* timerTimeout_ = nullptr;
    QTimer* sendTimer_ = nullptr;  // while anything waits
    std::deque<Waiting> waiting_;
    bool identificationPolled_ = false;
    bool identificationTaken_ = false;
    IdentificationReplyHandler* identificationBefore_ = nullptr;
    bool linkLostInBootloader_ = false;
    std::uint32_t highestLineRate_ = boot::kBaseLineRate;
};


}  // namespace travo
