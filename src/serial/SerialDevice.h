#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "serial/PortOpenFailure.h"

namespace travo {

// The operating system's serial device under ComPort: opened by path, exclusively, with the
// line settings; writes queued and completed in the background; what has arrived read on
// demand; a device that went away reported once. Everything runs on the thread that owns it,
// driven by the event loop: no threads, no polling timer.
//
// One sibling file per platform: SerialDevice_unix.cpp (Qt SerialPort, plus an flock that keeps
// out every other opener) and SerialDevice_win.cpp (the Win32 communications functions: an
// overlapped WaitCommEvent always pending, its event watched by QWinEventNotifier).
class SerialDevice : public QObject {
    Q_OBJECT

public:
    // What the operating system is asked to buffer, each way.
    static constexpr qint64 kReceiveQueue = 32768;
    static constexpr qint64 kTransmitQueue = 4096;

    explicit SerialDevice(QObject* parent = nullptr);
    ~SerialDevice() override;

    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` read-write and exclusively: 8 data bits, no parity, one stop bit, no flow
    // control, DTR and RTS off, `baud` bit/s. Returns None on success; otherwise the device is
    // closed again and `error` (if given) has a text for the log. Blocks its thread until the
    // system has answered (on Windows up to kOpenGiveUpMs), running no events meanwhile: for
    // tests and tools without a window; the others use beginOpen().
    PortOpenFailure open(const QString& path, qint32 baud, QString* error);
    // The same open, completed later: openFinished() reports it through the event loop of the
    // owner's thread, never before this returns. False, with nothing to come, while the device
    // is open or opening: a second open is refused, never nested. close() or deleting the
    // device meanwhile abandons the open (nothing is reported, and a handle the system still
    // gives is closed as it arrives).
    bool beginOpen(const QString& path, qint32 baud);
    bool isOpening() const;
    // Drops what was not yet written or read, or abandons an open under way. Never emits
    // failed().
    void close();
    bool isOpen() const;

    // Changes the line rate of the open device at once, whatever is still being sent; false
    // when the device is closed or refuses the rate (which then stays as it was).
    bool setBaudRate(qint32 baud);
    // Bytes written that have not yet left: still queued here or in the driver. An adapter may
    // hold a few more in its own buffer, which no platform reports.
    qint64 unsentBytes() const;

    // Queues the whole block for writing; false when the device is closed or refuses it.
    bool write(const char* data, qint64 length);
    // Bytes queued or being written, not yet taken by the driver.
    qint64 bytesToWrite() const;
    // Everything that has arrived and was not read before.
    QByteArray readAll();

    // After readyRead() brought nothing: whether the device has hung up (its far end closed,
    // the adapter pulled out). Platforms that report this through failed() say false.
    bool hungUp() const;

    // The group that owns the device node, where the platform has such a thing; else empty.
    static QString OwningGroup(const QString& path);
    // Whether the device behind `path` has gone from the system (an adapter pulled out): its
    // node (Linux) or its COM name (Windows) no longer exists. Never for a pseudo-terminal,
    // whose node goes with the program at its other end.
    static bool NodeGone(const QString& path);

    // An open that takes longer than this says so (openSlow()); the owner's thread keeps
    // running its events while it waits.
    static constexpr int kSlowOpenMs = 300;
    // How long an open waits for the system before it gives up (a Bluetooth port whose paired
    // device never answers): NoAnswer.
    static constexpr int kOpenGiveUpMs = 30000;

signals:
    // The end of beginOpen(): None, with the device open, or why not, with a text for the log.
    void openFinished(travo::PortOpenFailure failure, const QString& error);
    // The open under way takes long (Windows: a Bluetooth port calling its paired device).
    // The open goes on; the window says so meanwhile.
    void openSlow();
    // New bytes may be waiting.
    void readyRead();
    // The open device can no longer be used. Emitted at most once per open.
    void failed();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace travo
