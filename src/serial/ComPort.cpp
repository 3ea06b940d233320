#include "serial/ComPort.h"

#include <QTimer>
#include <algorithm>
#include <cstring>
#include <utility>

namespace travo {

namespace {

// Past this many consumed bytes at the front, the pending buffer is compacted.
constexpr qsizetype kCompactAt = 65536;

}  // namespace

ComPort::ComPort(QObject* parent) : QObject(parent) {
    connect(&device_, &SerialDevice::readyRead, this, &ComPort::onReadyRead);
    connect(&device_, &SerialDevice::failed, this, &ComPort::onDeviceFailed);
    connect(&device_, &SerialDevice::openSlow, this, &ComPort::openSlow);
    connect(&device_, &SerialDevice::openFinished, this, &ComPort::onOpenFinished);
    rateTimer_ = new QTimer(this);
    rateTimer_->setSingleShot(true);
    rateTimer_->setTimerType(Qt::PreciseTimer);
    connect(rateTimer_, &QTimer::timeout, this, &ComPort::trySwitchRate);
    lineClock_.start();
}

ComPort::~ComPort() {
    // Nobody is told any more: whoever listened may be half destroyed already.
    device_.disconnect(this);
    device_.close();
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
    return device_.isOpen();
}

QString ComPort::deviceGroup() const {
    return SerialDevice::OwningGroup(devicePath_);
}

bool ComPort::refuseOpen(QString* error) {
    lastOpenFailure_ = OpenFailure::None;
    lastOpenError_.clear();
    if (device_.isOpen() || opening_) {
        lastOpenFailure_ = OpenFailure::Busy;
        lastOpenError_ = QStringLiteral("%1: the port is already open").arg(devicePath_);
    } else if (devicePath_.isEmpty()) {
        lastOpenFailure_ = OpenFailure::DeviceGone;
        lastOpenError_ = QStringLiteral("COM%1: no device path").arg(comNumber_);
    } else {
        return false;
    }
    if (error) {
        *error = lastOpenError_;
    }
    return true;
}

bool ComPort::open(QString* error) {
    if (refuseOpen(error)) {
        return false;
    }
    discardPending();
    lastOpenFailure_ = device_.open(devicePath_, baud_, &lastOpenError_);
    if (error) {
        *error = lastOpenError_;
    }
    if (lastOpenFailure_ != OpenFailure::None) {
        return false;
    }
    opened();
    return true;
}

bool ComPort::beginOpen() {
    if (refuseOpen(nullptr) || !device_.beginOpen(devicePath_, baud_)) {
        return false;
    }
    opening_ = true;
    discardPending();
    return true;
}

void ComPort::onOpenFinished(PortOpenFailure failure, const QString& error) {
    if (!opening_) {
        return;
    }
    opening_ = false;
    lastOpenFailure_ = failure;
    lastOpenError_ = error;
    if (failure != OpenFailure::None) {
        emit openFailed();
        return;
    }
    opened();
}

void ComPort::opened() {
    failed_ = false;
    lineRate_ = baud_;
    lineFreeAtNs_ = 0;
    lineScheduleEndNs_ = 0;
    drainedAtNs_ = -1;
    ++generation_;
    emit portOpened();
}

bool ComPort::close() {
    if (opening_) {
        // Abandoned: whatever the system still gives is closed as it comes.
        opening_ = false;
        device_.close();
        ++generation_;
        emit portClosed();
        return true;
    }
    if (!device_.isOpen()) {
        return false;
    }
    device_.close();
    discardPending();
    pendingRate_.reset();
    held_.clear();
    rateTimer_->stop();
    lineRate_ = baud_;
    ++generation_;
    emit portClosed();
    return true;
}

qint64 ComPort::freeTransmitSpace() const {
    if (!device_.isOpen()) {
        return 0;
    }
    return std::max<qint64>(0, kTransmitLimit - device_.bytesToWrite() - held_.size());
}

bool ComPort::putBlock(const char* data, qint64 length) {
    if (!device_.isOpen() || length < 0 || (length > 0 && data == nullptr)) {
        return false;
    }
    if (length > freeTransmitSpace()) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    if (pendingRate_) {
        held_.append(data, static_cast<qsizetype>(length));
        return true;
    }
    return writeNow(data, length);
}

bool ComPort::writeNow(const char* data, qint64 length) {
    // The line's time from our own writes (see setLineRate): this block cannot be on the line
    // before now, and the blocks before it go first.
    const qint64 now = lineClock_.nsecsElapsed();
    const qint64 lineNs = length * 10 * 1000000000LL / lineRate_;
    lineFreeAtNs_ = now + lineNs;
    lineScheduleEndNs_ = std::max(now, lineScheduleEndNs_) + lineNs;
    const quint64 generation = generation_;
    const bool queued = device_.write(data, length);
    return queued && generation == generation_ && device_.isOpen();
}

qint64 ComPort::pendingLineMs() const {
    if (!device_.isOpen()) {
        return 0;
    }
    const qint64 queued = held_.size() + device_.unsentBytes();
    const qint64 crossingNs = std::max<qint64>(0, lineFreeAtNs_ - lineClock_.nsecsElapsed());
    if (queued == 0 && !pendingRate_ && crossingNs == 0) {
        return 0;
    }
    // At least a millisecond while anything is left: a caller waiting for 0 waits on.
    return std::max<qint64>(1, queued * 10 * 1000 / lineRate_ + (crossingNs + 999999) / 1000000);
}

bool ComPort::setLineRate(qint32 baud) {
    if (!device_.isOpen() || baud <= 0) {
        return false;
    }
    if (!pendingRate_ && baud == lineRate_) {
        return true;
    }
    pendingRate_ = baud;
    trySwitchRate();
    return true;
}

void ComPort::trySwitchRate() {
    if (!pendingRate_ || !device_.isOpen()) {
        return;
    }
    if (device_.unsentBytes() > 0) {
        // Still leaving the device: looked at again in a moment.
        drainedAtNs_ = -1;
        rateTimer_->start(1);
        return;
    }
    const qint64 now = lineClock_.nsecsElapsed();
    if (drainedAtNs_ < 0) {
        drainedAtNs_ = now;
    }
    // The driver holds nothing since drainedAtNs_: the adapter may still hold up to its buffer
    // of what was written, unless the line has had the time to carry everything. A far end
    // that reads faster than the line (a pseudo-terminal) thus never holds the change for more
    // than the adapter's buffer.
    const qint64 adapterNs = kAdapterBufferBytes * 10 * 1000000000LL / lineRate_;
    const qint64 quietAtNs =
        std::max(lineFreeAtNs_, std::min(lineScheduleEndNs_, drainedAtNs_ + adapterNs));
    const qint64 waitNs = quietAtNs + qint64{kRateSwitchMarginMs} * 1000000 - now;
    if (waitNs > 0) {
        rateTimer_->start(static_cast<int>((waitNs + 999999) / 1000000));
        return;
    }
    const qint32 baud = *pendingRate_;
    pendingRate_.reset();
    drainedAtNs_ = -1;
    if (device_.setBaudRate(baud)) {
        lineRate_ = baud;
    }
    const quint64 generation = generation_;
    emit lineRateChanged(lineRate_);
    if (generation != generation_ || !device_.isOpen() || held_.isEmpty()) {
        return;
    }
    const QByteArray held = std::exchange(held_, QByteArray());
    if (!writeNow(held.constData(), held.size()) && device_.isOpen() && !failed_) {
        fail();
    }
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
    const QByteArray arrived = device_.readAll();
    if (arrived.isEmpty()) {
        return;
    }
    if (pendingPos_ >= kCompactAt) {
        pending_.remove(0, pendingPos_);
        pendingPos_ = 0;
    }
    pending_.append(arrived);
}

void ComPort::onReadyRead() {
    drainPort();
    if (unreadCount() == 0) {
        // Nothing new although the device signalled: if it is gone, that is a failure, not
        // something to wait out.
        if (device_.isOpen() && !failed_ && device_.hungUp()) {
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
    while (generation == generation_ && device_.isOpen() && unreadCount() > 0) {
        const quint64 takenBefore = taken_;
        emit triggerAvail(static_cast<int>(std::min<qint64>(unreadCount(), kMaxAnnounce)));
        if (generation != generation_ || taken_ == takenBefore) {
            break;
        }
        drainPort();
    }
    announcing_ = false;
}

void ComPort::onDeviceFailed() {
    if (failed_ || !device_.isOpen()) {
        return;
    }
    fail();
}

void ComPort::fail() {
    // Only the first failure of an open port counts.
    failed_ = true;
    const quint64 generation = generation_;
    emit portFailed();
    if (generation == generation_ && device_.isOpen()) {
        close();
    }
}

}  // namespace travo
