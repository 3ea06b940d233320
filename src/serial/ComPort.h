#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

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

    // Opens the device read-write and exclusively (a port held by this or another process is
    // refused), DTR and RTS off, line settings applied. On success portOpened() has been
    // emitted, with isOpen() already true, before this returns. On failure nothing is emitted
    // and `error` (if given) gets a text for the log.
    bool open(QString* error = nullptr);

    // Closes the port, drops unread bytes and emits portClosed() as the last step. Safe from
    // slots of triggerAvail and portFailed. Returns false when the port was not open.
    bool close();

    bool isOpen() const;

    // Why the last open() failed.
    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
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
    void portOpened();
    void portClosed();
    void portFailed();
    // `count` unread bytes (1..kMaxAnnounce) are waiting for getBlock().
    void triggerAvail(int count);

private:
    void onReadyRead();
    void onDeviceFailed();
    void fail();
    void drainPort();
    void discardPending();

    SerialDevice device_;
    QString devicePath_;
    qint32 baud_ = kDefaultBaud;
    int comNumber_ = 1;

    // Received, not yet taken: pending_[pendingPos_ ..].
    QByteArray pending_;
    qsizetype pendingPos_ = 0;
    quint64 taken_ = 0;       // bytes handed out by getBlock() since construction
    quint64 generation_ = 0;  // bumped on every open and close
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    bool failed_ = false;
    bool announcing_ = false;
};

}  // namespace travo
