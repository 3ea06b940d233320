#include "serial/ComPort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

namespace {

// Past this many consumed bytes at the front, the pending buffer is compacted.
constexpr qsizetype kCompactAt = 65536;

}  // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &ComPort::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &ComPort::onErrorOccurred);
}

ComPort::~ComPort() {
    // Nobody is told any more: whoever listened may be half destroyed already.
    port_.disconnect(this);
    if (port_.isOpen()) {
        port_.close();
    }
}

void ComPort::setComNumber(int number) {
    if (number >= 1 && number <= 255) {
        comNumber_ = number;
    }
}

void ComPort::setDevicePath(const QString& path) {
    devicePath_ = path;
}

void ComPort::setBaud(qint32 baud) {
    baud_ = baud;
}

bool ComPort::isOpen() const {
    return port_.isOpen();
}

QString ComPort::deviceGroup() const {
    struct stat info {};
    if (devicePath_.isEmpty() || ::stat(devicePath_.toLocal8Bit().constData(), &info) != 0) {
        return {};
    }
    if (const group* owner = ::getgrgid(info.st_gid)) {
        return QString::fromLocal8Bit(owner->gr_name);
    }
    return QString::number(info.st_gid);
}

// QSerialPort folds several causes into one error code; the device node itself tells them
// apart.
ComPort::OpenFailure ComPort::ClassifyOpenError() const {
    const QByteArray path = devicePath_.toLocal8Bit();
    struct stat info {};
    if (path.isEmpty() || ::stat(path.constData(), &info) != 0) {
        return OpenFailure::DeviceGone;
    }
    if (::access(path.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        return OpenFailure::Permission;
    }
    switch (port_.error()) {
        case QSerialPort::DeviceNotFoundError:
            return OpenFailure::DeviceGone;
        case QSerialPort::PermissionError:
            // Readable and writable, yet refused: a lock or an exclusive open by someone else.
            return OpenFailure::Busy;
        default:
            return OpenFailure::Other;
    }
}

bool ComPort::open(QString* error) {
    lastOpenFailure_ = OpenFailure::None;
    if (port_.isOpen()) {
        lastOpenFailure_ = OpenFailure::Busy;
        if (error) {
            *error = QStringLiteral("%1: the port is already open").arg(port_.portName());
        }
        return false;
    }
    if (devicePath_.isEmpty()) {
        lastOpenFailure_ = OpenFailure::DeviceGone;
        if (error) {
            *error = QStringLiteral("COM%1: no device path").arg(comNumber_);
        }
        return false;
    }

    discardPending();
    port_.setPortName(devicePath_);
    port_.setReadBufferSize(kReadBufferSize);
    // Stored now, applied by QSerialPort while opening; set again below to see them take.
    port_.setBaudRate(baud_);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.clearError();

    // Errors reported while opening are answered by the return values here, never taken
    // for a port failure.
    opening_ = true;
    if (!port_.open(QIODevice::ReadWrite)) {
        opening_ = false;
        lastOpenFailure_ = ClassifyOpenError();
        if (error) {
            *error = QStringLiteral("%1: %2").arg(devicePath_, port_.errorString());
        }
        port_.clearError();
        return false;
    }

    // QSerialPort's lock file only keeps out programs that honour it, and TIOCEXCL does not
    // stop root. A flock conflicts between any two open file descriptions, in this process
    // or another.
    if (::flock(port_.handle(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        lastOpenFailure_ = err == EWOULDBLOCK ? OpenFailure::Busy : OpenFailure::Other;
        abortOpen(error, err == EWOULDBLOCK
                             ? QStringLiteral("the port is in use by another program")
                             : QString::fromLocal8Bit(std::strerror(err)));
        return false;
    }

    // A pseudo-terminal has no modem lines and rejects these; that is no reason to fail.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();

    const bool lineSet = port_.setBaudRate(baud_) && port_.setDataBits(QSerialPort::Data8) &&
                         port_.setParity(QSerialPort::NoParity) &&
                         port_.setStopBits(QSerialPort::OneStop) &&
                         port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!lineSet) {
        lastOpenFailure_ = OpenFailure::Other;
        abortOpen(error, QStringLiteral("line settings refused: %1").arg(port_.errorString()));
        return false;
    }

    port_.clearError();
    opening_ = false;
    failed_ = false;
    ++generation_;
    emit portOpened();
    return true;
}

void ComPort::abortOpen(QString* error, const QString& text) {
    if (error) {
        *error = QStringLiteral("%1: %2").arg(devicePath_, text);
    }
    closing_ = true;
    port_.close();
    closing_ = false;
    opening_ = false;
    port_.clearError();
}

bool ComPort::close() {
    if (!port_.isOpen()) {
        return false;
    }
    closing_ = true;
    port_.close();
    closing_ = false;
    discardPending();
    ++generation_;
    emit portClosed();
    return true;
}

qint64 ComPort::freeTransmitSpace() const {
    if (!port_.isOpen()) {
        return 0;
    }
    return std::max<qint64>(0, kTransmitLimit - port_.bytesToWrite());
}

bool ComPort::putBlock(const char* data, qint64 length) {
    if (!port_.isOpen() || length < 0 || (length > 0 && data == nullptr)) {
        return false;
    }
    if (length > freeTransmitSpace()) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    const quint64 generation = generation_;
    const qint64 written = port_.write(data, length);
    return written == length && generation == generation_ && port_.isOpen();
}

bool ComPort::getBlock(char* buffer, int count) {
    if (count < 0 || (count > 0 && buffer == nullptr) || unreadCount() < count) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    std::memcpy(buffer, pending_.constData() + pendingPos_, static_cast<std::size_t>(count));
    pendingPos_ += count;
    taken_ += static_cast<quint64>(count);
    if (pendingPos_ == pending_.size()) {
        pending_.truncate(0);
        pendingPos_ = 0;
    }
    return true;
}

void ComPort::discardPending() {
    pending_.truncate(0);
    pendingPos_ = 0;
}

void ComPort::drainPort() {
    // Always everything: a partial read served from QSerialPort's buffer does not re-arm its
    // read notifier, and the link would stall with bytes sitting there.
    if (port_.bytesAvailable() <= 0) {
        return;
    }
    if (pendingPos_ >= kCompactAt) {
        pending_.remove(0, pendingPos_);
        pendingPos_ = 0;
    }
    pending_.append(port_.readAll());
}

void ComPort::onReadyRead() {
    drainPort();
    if (unreadCount() == 0) {
        // Nothing new although QSerialPort signalled: if the device is gone, that is a
        // failure, not something to wait out.
        if (port_.isOpen() && deviceHungUp()) {
            fail();
        }
        return;
    }
    if (announcing_) {
        // A handler ran the event loop; the round that is already running announces these.
        return;
    }

    announcing_ = true;
    const quint64 generation = generation_;
    while (generation == generation_ && port_.isOpen() && unreadCount() > 0) {
        const quint64 takenBefore = taken_;
        emit triggerAvail(static_cast<int>(std::min<qint64>(unreadCount(), kMaxAnnounce)));
        if (generation != generation_ || taken_ == takenBefore) {
            break;
        }
        drainPort();
    }
    announcing_ = false;
}

bool ComPort::deviceHungUp() const {
    pollfd probe{};
    probe.fd = port_.handle();
    probe.events = POLLIN;
    if (probe.fd < 0 || ::poll(&probe, 1, 0) < 0) {
        return false;
    }
    return (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void ComPort::onErrorOccurred(QSerialPort::SerialPortError error) {
    // Parity, framing and break conditions are no longer reported by Qt 6 and would be
    // ignored here anyway; what remains while open means the device is unusable.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError) {
        return;
    }
    if (opening_ || closing_ || failed_ || !port_.isOpen()) {
        return;
    }
    fail();
}

void ComPort::fail() {
    // Qt repeats the error on every turn of the event loop until the descriptor is closed;
    // only the first one counts.
    failed_ = true;
    const quint64 generation = generation_;
    emit portFailed();
    if (generation == generation_ && port_.isOpen()) {
        close();
    }
}

}  // namespace travo
