#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>

class QTimer;

#include "serial/PortOpenFailure.h"
#include "serial/SerialDevice.h"

namespace travo {

// The serial port the tracker is attached to: 8 data bits, no parity, one stop bit, no flow
// control, DTR and RTS held off. Everything runs on the UI thread, driven by the notifiers of the
// platform's SerialDevice (Qt SerialPort on Linux, the Win32 communications functions on
// Windows).
//
// Receiving: every readyRead drains the device completely into a pending buffer, then
// triggerAvail(count) announces the unread bytes in pieces of at most kMaxAnnounce and the
// handler takes them with getBlock(). Announcing repeats while bytes are unread, the port is
// open and the handler keeps taking; a handler that takes nothing ends the round and the rest
// is announced again with the next readyRead.
//
// Line rate: the port opens at baud() and may change its rate while open (setLineRate). The
// change waits until every byte written before it has left the line, and bytes put meanwhile
// wait for it, so they go out at the new rate.
//
// Failure: the first error the device reports while the port is open (device unplugged, the
// other end of a pseudo-terminal closed) emits portFailed() once. A slot may close the port
// right there; if it does not, the port is closed right after, so nothing else of that stream
// gets through.
class ComPort : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kTransmitLimit = 4096;
    static constexpr int kMaxAnnounce = 8192;
    static constexpr qint64 kReadBufferSize = SerialDevice::kReceiveQueue;
    static constexpr qint32 kDefaultBaud = 115200;
    // A rate change also waits this long after the line has carried the last byte written at
    // the old rate.
    static constexpr int kRateSwitchMarginMs = 20;
    // What a USB-serial chip may still hold once its driver reports every byte handed over (a
    // CP2102 576 bytes, an FT2232H 4 KiB): no platform reports it, so a rate change allows for
    // the line time of this much, or of what was written, whichever is less.
    static constexpr qint64 kAdapterBufferBytes = 4096;

    using OpenFailure = PortOpenFailure;

    explicit ComPort(QObject* parent = nullptr);
    ~ComPort() override;

    ComPort(const ComPort&) = delete;
    ComPort& operator=(const ComPort&) = delete;

    // COM1..COM255 as the user sees it; values out of range are ignored.
    void setComNumber(int number);
    int comNumber() const { return comNumber_; }

    // The tty the COM number maps to (resolved by the port scan). Takes effect at the next open.
    void setDevicePath(const QString& path);
    QString devicePath() const { return devicePath_; }

    // Takes effect at the next open.
    void setBaud(qint32 baud);
    qint32 baud() const { return baud_; }

    // Changes the rate of the open port once the bytes written before have left: the device
    // and its driver hold none of them, and the line has had the time to carry them (10 bits a
    // byte at the old rate), plus kRateSwitchMarginMs. The line's time comes from our own
    // writes, never from the driver alone (a USB driver reports its queue empty while the
    // adapter still sends): each block takes its line time from when it was written, and once
    // the driver holds nothing, the adapter may still hold up to kAdapterBufferBytes of what was
    // written. Returns at once; bytes put meanwhile are held and written after the change.
    // False when the port is closed. A rate the device refuses leaves the old one in force. The
    // next open() is at baud() again.
    bool setLineRate(qint32 baud);
    // How long, in milliseconds, what was put has yet to take on the line: held behind a rate
    // change, still in the device or the driver, or the last block still crossing; 0 once the
    // line is quiet (and while closed). An estimate from the rate in force.
    qint64 pendingLineMs() const;
    // The rate in force on the open port (baud() while closed); a change still waiting is not
    // yet in force.
    qint32 lineRate() const { return lineRate_; }

    // Opens the device read-write and exclusively (a port held by this or another process is
    // refused), DTR and RTS off, line settings applied. On success portOpened() has been
    // emitted, with isOpen() already true, before this returns. On failure nothing is emitted
    // and `error` (if given) gets a text for the log. Blocks the thread until the system has
    // answered, with no events meanwhile (SerialDevice::open): tests and tools without a window.
    bool open(QString* error = nullptr);
    // The same open, completed later through the event loop: portOpened() on success, or
    // openFailed() with lastOpenFailure() and lastOpenError(); never before this returns. False
    // at once, with nothing to come and lastOpenFailure() saying why, while the port is open or
    // opening (a second open is refused, never nested) or has no device. close() or deleting
    // the port meanwhile abandons the open: nothing more comes of it.
    bool beginOpen();
    bool isOpening() const { return opening_; }

    // Closes the port, or abandons its open under way, drops unread bytes and emits
    // portClosed() as the last step. Safe from slots of triggerAvail and portFailed. Returns
    // false when the port was neither open nor opening.
    bool close();

    bool isOpen() const;

    // Why the last open() or beginOpen() failed, and the device's own text for the log.
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
    const QString& lastOpenError() const { return lastOpenError_; }
    // The name of the group that owns the device node, empty when unknown.
    QString deviceGroup() const;
    // The device has gone from the system (an adapter pulled out), see SerialDevice::NodeGone.
    bool deviceGone() const { return SerialDevice::NodeGone(devicePath_); }

    // Queues the whole block or nothing: fails when the port is closed or the block does not
    // fit into freeTransmitSpace().
    bool putBlock(const char* data, qint64 length);

    // What putBlock() still accepts: kTransmitLimit minus the bytes not yet handed to the
    // driver; 0 while closed.
    qint64 freeTransmitSpace() const;

    // Moves exactly `count` unread bytes into `buffer`; fails, taking nothing, when fewer are
    // waiting.
    bool getBlock(char* buffer, int count);

    // Unread bytes received so far.
    qint64 unreadCount() const { return pending_.size() - pendingPos_; }

signals:
    // The open under way takes long (a Bluetooth port calling its paired device); the events
    // keep running meanwhile.
    void openSlow();
    // The open port's rate changed (or stayed, refused by the device): `baud` is in force.
    void lineRateChanged(qint32 baud);
    void portOpened();
    // beginOpen() failed: lastOpenFailure() and lastOpenError() say why.
    void openFailed();
    void portClosed();
    void portFailed();
    // `count` unread bytes (1..kMaxAnnounce) are waiting for getBlock().
    void triggerAvail(int count);

private:
    // Refuses an open at once (already open or opening, no device path): false, with why.
    bool refuseOpen(QString* error);
    void onOpenFinished(PortOpenFailure failure, const QString& error);
    void opened();
    void onReadyRead();
    void onDeviceFailed();
    void fail();
    void drainPort();
    void discardPending();
    void trySwitchRate();
    bool writeNow(const char* data, qint64 length);

    SerialDevice device_;
    QString devicePath_;
    qint32 baud_ = kDefaultBaud;
    qint32 lineRate_ = kDefaultBaud;
    // A rate change waiting for the line to go quiet, and what was put meanwhile.
    std::optional<qint32> pendingRate_;
    QByteArray held_;
    QTimer* rateTimer_ = nullptr;
    // On lineClock_: when the line will have carried the last block written, counted from its
    // writing alone, and every block written, one after the other (the line cannot be quiet
    // before the first, nor be busy after the second).
    QElapsedTimer lineClock_;
    qint64 lineFreeAtNs_ = 0;
    qint64 lineScheduleEndNs_ = 0;
    // When the device was first seen holding nothing for a rate change waiting; -1 before.
    qint64 drainedAtNs_ = -1;
    int comNumber_ = 1;

    // Received, not yet taken: pending_[pendingPos_ ..].
    QByteArray pending_;
    qsizetype pendingPos_ = 0;
    quint64 taken_ = 0;       // bytes handed out by getBlock() since construction
    quint64 generation_ = 0;  // bumped on every open and close
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    QString lastOpenError_;
    bool opening_ = false;
    bool failed_ = false;
    bool announcing_ = false;
};

}  // namespace travo
