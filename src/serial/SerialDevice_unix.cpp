#include "serial/SerialDevice.h"

#include <cerrno>
#include <cstring>

#include <QSerialPort>
#include <QTimer>

#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

struct SerialDevice::Impl {
    QSerialPort port;
    QString path;
    bool opening = false;
    bool closing = false;
    bool failed = false;
    bool lowLatencySet = false;  // by this open: cleared again at close
    // beginOpen() waiting for its turn in the event loop; each open (or close) a new ticket.
    bool pendingOpen = false;
    quint64 openTicket = 0;
};

namespace {

// A USB-serial adapter holds what the tracker sends until its buffer fills or its latency
// timer ends (an FTDI chip: 16 ms unless told). Drivers that know ASYNC_LOW_LATENCY hand bytes
// over at once (ftdi_sio sets its chip's timer to 1 ms); a driver that does not (a
// pseudo-terminal, a built-in port) refuses, and nothing changes. True when this call set it.
bool AskLowLatency(int fd) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) {
        return false;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
}

// Puts the flag back as the port was found.
void DropLowLatency(int fd) {
    serial_struct info{};
    if (::ioctl(fd, TIOCGSERIAL, &info) == 0 && (info.flags & ASYNC_LOW_LATENCY) != 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &info);
    }
}

}  // namespace

SerialDevice::SerialDevice(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>()) {
    connect(&d_->port, &QSerialPort::readyRead, this, &SerialDevice::readyRead);
    connect(&d_->port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Parity, framing and break conditions are no longer reported by Qt 6 and would be
        // ignored anyway; what remains while open means the device is unusable. Qt repeats it
        // on every turn of the event loop until the descriptor is closed: only the first counts.
        if (e == QSerialPort::NoError || e == QSerialPort::TimeoutError) {
            return;
        }
        if (d_->opening || d_->closing || d_->failed || !d_->port.isOpen()) {
            return;
        }
        d_->failed = true;
        emit failed();
    });
}

SerialDevice::~SerialDevice() {
    // Nobody is told any more: whoever listened may be half destroyed already.
    d_->port.disconnect(this);
    if (d_->port.isOpen()) {
        d_->port.close();
    }
}

bool SerialDevice::isOpen() const {
    return d_->port.isOpen();
}

QString SerialDevice::OwningGroup(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(path.toLocal8Bit().constData(), &info) != 0) {
        return {};
    }
    if (const group* owner = ::getgrgid(info.st_gid)) {
        return QString::fromLocal8Bit(owner->gr_name);
    }
    return QString::number(info.st_gid);
}

bool SerialDevice::NodeGone(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1String("/dev/pts/"))) {
        return false;
    }
    struct stat info {};
    return ::stat(path.toLocal8Bit().constData(), &info) != 0 && errno == ENOENT;
}

namespace {

// QSerialPort folds several causes into one error code; the device node itself tells them
// apart.
PortOpenFailure ClassifyOpenError(const QString& devicePath, QSerialPort::SerialPortError error) {
    const QByteArray path = devicePath.toLocal8Bit();
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0) {
        return PortOpenFailure::DeviceGone;
    }
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        return PortOpenFailure::Permission;
    }
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return PortOpenFailure::DeviceGone;
        case QSerialPort::PermissionError:
            // Readable and writable, yet refused: a lock or an exclusive open by someone else.
            return PortOpenFailure::Busy;
        default:
            return PortOpenFailure::Other;
    }
}

}  // namespace

PortOpenFailure SerialDevice::open(const QString& path, qint32 baud, QString* error) {
    QSerialPort& port = d_->port;
    const auto refuse = [&](PortOpenFailure failure, const QString& text) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, text);
        }
        if (port.isOpen()) {
            d_->closing = true;
            port.close();
            d_->closing = false;
        }
        d_->opening = false;
        port.clearError();
        return failure;
    };
    if (port.isOpen()) {
        return refuse(PortOpenFailure::Busy, QStringLiteral("the port is already open"));
    }

    d_->path = path;
    port.setPortName(path);
    port.setReadBufferSize(kReceiveQueue);
    // Stored now, applied by QSerialPort while opening; set again below to see them take.
    port.setBaudRate(baud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    port.clearError();

    // Errors reported while opening are answered by the return values here, never taken
    // for a device failure.
    d_->opening = true;
    if (!port.open(QIODevice::ReadWrite)) {
        const PortOpenFailure failure = ClassifyOpenError(path, port.error());
        return refuse(failure, port.errorString());
    }

    // QSerialPort's lock file only keeps out programs that honour it, and TIOCEXCL does not
    // stop root. A flock conflicts between any two open file descriptions, in this process
    // or another.
    if (::flock(port.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        return err == EWOULDBLOCK
                   ? refuse(PortOpenFailure::Busy,
                            QStringLiteral("the port is in use by another program"))
                   : refuse(PortOpenFailure::Other, QString::fromLocal8Bit(std::strerror(err)));
    }

    // A pseudo-terminal has no modem lines and rejects these; that is no reason to fail.
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    port.clearError();

    const bool lineSet = port.setBaudRate(baud) && port.setDataBits(QSerialPort::Data8) &&
                         port.setParity(QSerialPort::NoParity) &&
                         port.setStopBits(QSerialPort::OneStop) &&
                         port.setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet) {
        return refuse(PortOpenFailure::Other,
                      QStringLiteral("line settings refused: %1").arg(port.errorString()));
    }

    d_->lowLatencySet = AskLowLatency(port.handle());
    port.clearError();
    d_->opening = false;
    d_->failed = false;
    return PortOpenFailure::None;
}

bool SerialDevice::beginOpen(const QString& path, qint32 baud) {
    if (d_->port.isOpen() || d_->pendingOpen) {
        return false;
    }
    // An open here takes no time worth a thread: it is done from the event loop, so that it
    // ends the way it does everywhere, after the caller has returned.
    d_->pendingOpen = true;
    const quint64 ticket = ++d_->openTicket;
    QTimer::singleShot(0, this, [this, path, baud, ticket] {
        if (!d_->pendingOpen || ticket != d_->openTicket) {
            return;
        }
        d_->pendingOpen = false;
        QString error;
        const PortOpenFailure failure = open(path, baud, &error);
        emit openFinished(failure, error);
    });
    return true;
}

bool SerialDevice::isOpening() const {
    return d_->pendingOpen;
}

void SerialDevice::close() {
    if (d_->pendingOpen) {
        d_->pendingOpen = false;
        ++d_->openTicket;
    }
    if (!d_->port.isOpen()) {
        return;
    }
    d_->closing = true;
    if (d_->lowLatencySet) {
        d_->lowLatencySet = false;
        DropLowLatency(d_->port.handle());
    }
    d_->port.close();
    d_->closing = false;
    d_->port.clearError();
}

bool SerialDevice::write(const char* data, qint64 length) {
    return d_->port.isOpen() && d_->port.write(data, length) == length;
}

bool SerialDevice::setBaudRate(qint32 baud) {
    if (!d_->port.isOpen()) {
        return false;
    }
    // A refusal is answered here, never taken for a device failure.
    d_->opening = true;
    const bool set = d_->port.setBaudRate(baud);
    d_->opening = false;
    d_->port.clearError();
    return set;
}

qint64 SerialDevice::unsentBytes() const {
    if (!d_->port.isOpen()) {
        return 0;
    }
    // Qt's own buffer, then the tty's output queue (always empty on a pseudo-terminal, whose
    // bytes reach the other side as they are written).
    int queued = 0;
    if (::ioctl(d_->port.handle(), TIOCOUTQ, &queued) != 0 || queued < 0) {
        queued = 0;
    }
    return d_->port.bytesToWrite() + queued;
}

qint64 SerialDevice::bytesToWrite() const {
    return d_->port.isOpen() ? d_->port.bytesToWrite() : 0;
}

QByteArray SerialDevice::readAll() {
    // Always everything: a partial read served from QSerialPort's buffer does not re-arm its
    // read notifier, and the link would stall with bytes sitting there.
    if (!d_->port.isOpen() || d_->port.bytesAvailable() <= 0) {
        return {};
    }
    return d_->port.readAll();
}

bool SerialDevice::hungUp() const {
    pollfd probe{};
    probe.fd = d_->port.handle();
    probe.events = POLLIN;
    if (probe.fd < 0 || ::poll(&probe, 1, 0) < 0) {
        return false;
    }
    return (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace travo
