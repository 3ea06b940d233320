#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "connection/ConnectionState.h"
#include "link/FrameAssembler.h"
#include "link/FrameDispatcher.h"
#include "link/LinkCounters.h"
#include "serial/PortOpenFailure.h"

namespace travo {

class ComPort;

// The one owner of the link to the tracker, shared by every window and command-line tool.
//
// It holds the port, the receive assembler, the reply dispatcher, the link counters, the read
// buffer and what is known of the tracker on the other end (ConnectionState). Windows and tools
// take it by reference: they send through SendFrame and SendText and register for the replies
// they handle on dispatcher(). Everything runs on the UI thread.
//
// A reply travels: port -> ComPortTriggerAvail -> FrameAssembler -> FrameDispatcher -> the
// handler registered for its code.
//
// A failure of the port, reading or writing, closes it (portClosed() is emitted) and then emits
// linkFailed() with the message the user must see; the listener shows it.
class LinkService : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kReadBufferSize = 8192;

    explicit LinkService(QObject* parent = nullptr);
    ~LinkService() override;

    LinkService(const LinkService&) = delete;
    LinkService& operator=(const LinkService&) = delete;

    // Opens COM<comNumber> on its device at 115200 bit/s. On success portOpened() has been
    // emitted before this returns; on failure nothing is emitted and `error` (if given) gets the
    // port's own text, for a log or a second line.
    // Blocks the thread until the system has answered (ComPort::open): tests and tools
    // without a window.
    bool Open(int comNumber, const QString& devicePath, QString* error = nullptr);
    // The same open, completed later through the event loop (ComPort::beginOpen): portOpened()
    // on success, or openFailed() with the port's own text; never before this returns. False at
    // once, with lastOpenFailure() saying why, while the port is open or opening. Close() or
    // deleting the service meanwhile abandons it.
    bool BeginOpen(int comNumber, const QString& devicePath);
    bool isOpening() const;
    // How long what was sent has yet to take on the line (ComPort::pendingLineMs).
    qint64 PendingLineMs() const;
    // Why the last Open() failed, and the group owning that device (empty when unknown).
    PortOpenFailure lastOpenFailure() const;
    QString lastOpenError() const;
    QString deviceGroup() const;
    // Closes the port, or abandons its open under way (portClosed() is emitted). False when it
    // was neither open nor opening.
    bool Close();

    bool isOpen() const;
    // The port-open event has been handled: frames may go out.
    bool linkReady() const { return linkReady_; }
    int comNumber() const;

    // Writes one frame while the port is open and the link ready; otherwise the frame is
    // dropped silently and the call still succeeds. False when the frame cannot be built (a
    // payload above 256 bytes) or the write failed, in which case the link has failed.
    bool SendFrame(std::uint8_t code, std::span<const std::uint8_t> payload = {});
    // Whether a frame with a payload of `payloadLength` bytes fits into the port's transmit
    // buffer now (SendFrame of one that does not fit fails the link).
    bool FrameFits(std::size_t payloadLength) const;
    // The line rate of the open port: it changes once what was written before has left, and
    // frames sent meanwhile go out at the new rate (see ComPort::setLineRate). Every Open()
    // is at 115200 bit/s again. False when the port is closed.
    bool SetLineRate(std::uint32_t baud);
    std::uint32_t lineRate() const;
    // Writes plain text (the APN command) under the same conditions.
    bool SendText(std::string_view text);

    // Where replies are routed by code; windows and tools register their handlers here.
    FrameDispatcher& dispatcher() { return dispatcher_; }
    const LinkCounters& counters() const { return assembler_.counters(); }
    // The counters since the port last opened: the health of this link, not of earlier ones.
    LinkCounters sessionCounters() const {
        return CountersSince(assembler_.counters(), countersAtOpen_);
    }
    ConnectionState& connection() { return connection_; }
    const ConnectionState& connection() const { return connection_; }
    bool IsDeviceConnected() const { return connection_.IsDeviceConnected(); }

    // The port itself, for tests and tools that look at its state; nobody else writes to it.
    ComPort& port() { return *port_; }

    // Port events, as the port reports them.
    void ComPortPortOpen();
    void ComPortPortClose();
    void ComPortTriggerAvail(int count);
    void ComPortFailed();

signals:
    // Open() takes long (a Bluetooth port calling its paired device): the window says so while
    // the open goes on; its events keep running.
    void openSlow(int comNumber);
    void portOpened();
    // BeginOpen() failed: lastOpenFailure() says why, `detail` is the port's own text.
    void openFailed(const QString& detail);
    void portClosed();
    // The port failed and has been closed; `message` is what the user must be told.
    void linkFailed(const QString& message);

private:
    // The port's number, device and rate for the next open, unless it is open or opening.
    void Aim(int comNumber, const QString& devicePath);
    void Fail(const QString& message);
    void NoteReply(std::uint8_t code);

    ComPort* port_ = nullptr;
    bool linkReady_ = false;
    ConnectionState connection_;
    FrameAssembler assembler_;
    FrameDispatcher dispatcher_;
    std::array<std::uint8_t, kReadBufferSize> readBuffer_{};
    // Requests sent and not answered yet, by command code.
    std::array<bool, 256> awaiting_{};
    LinkCounters countersAtOpen_;
};

}  // namespace travo
