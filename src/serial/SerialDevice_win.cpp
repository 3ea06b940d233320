#include "serial/SerialDevice.h"

#include <algorithm>
#include <cwctype>
#include <iterator>

#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

// The classic event-driven pattern, which behaves the same on real drivers and under Wine: an
// overlapped WaitCommEvent(EV_RXCHAR | EV_ERR) is always pending, and its event is watched by a
// QWinEventNotifier on the owner's thread. Each time it fires, ClearCommError takes the line
// errors and the queue size, and ReadFile reads what is queued, never more, so it completes at
// once. Writes are overlapped too, one block at a time, each completion seen through a second
// notifier. A short poll backs both notifications up: a driver that misses an event leaves a
// reply late, never the line silent. A device that goes away (an adapter pulled out) fails the
// wait, the queue check or the read: that is reported once through failed().
namespace travo {

namespace {

constexpr DWORD kReadChunk = 4096;
// Every notification of a serial driver is watched, and the port is also looked at this often:
// a driver that misses an event (Wine's, now and then, with data already queued) delays a
// reply by this much instead of losing the line.
constexpr int kPollMs = 20;
// The longest the owner's thread waits for a read of queued bytes to complete.
constexpr DWORD kReadWaitMs = 200;

QString SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message =
        length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed() : QString();
    if (text != nullptr) {
        ::LocalFree(text);
    }
    return QStringLiteral("%1 (error %2)").arg(message).arg(code);
}

// "COM9", "\\.\COM9" or any other device name, as CreateFileW wants it.
std::wstring DeviceName(const QString& path) {
    QString name = path;
    if (!name.startsWith(QLatin1String("\\\\"))) {
        name.prepend(QLatin1String("\\\\.\\"));
    }
    return name.toStdWString();
}

PortOpenFailure ClassifyOpenError(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return PortOpenFailure::DeviceGone;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // A COM port is opened exclusively: another program (or another port of ours) has it.
            return PortOpenFailure::Busy;
        default:
            return PortOpenFailure::Other;
    }
}

// Windows' COM drivers open a port for one program at a time; Wine's serial ports (and some
// virtual port drivers) do not. A named mutex per port name, created by whoever opens it, keeps
// every program of ours out of a port another one has open, whatever the driver does.
HANDLE ClaimPort(const std::wstring& deviceName, bool& taken) {
    std::wstring name = L"Global\\travo-configurador-";
    for (const wchar_t c : deviceName.substr(deviceName.rfind(L'\\') + 1)) {
        name += static_cast<wchar_t>(::towupper(c));
    }
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    taken = mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (taken) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

}  // namespace

struct SerialDevice::Impl {
    explicit Impl(SerialDevice* owner) : q(owner) {}

    void ArmWait();
    void WaitDone();
    bool DrainInput();
    void StartWrite();
    void WriteDone();
    void Fail();
    void DropNotifiers();
    void Poll();

    SerialDevice* q;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Held while the port is open: see ClaimPort().
    HANDLE claim = nullptr;

    OVERLAPPED waitOverlapped{};
    DWORD waitMask = 0;
    bool waitPending = false;
    bool waitDoneAtOnce = false;
    QWinEventNotifier* waitNotifier = nullptr;

    OVERLAPPED readOverlapped{};

    OVERLAPPED writeOverlapped{};
    bool writePending = false;
    QByteArray inFlight;    // the block WriteFile has, untouched until it completes
    QByteArray writeQueue;  // waiting behind it
    QWinEventNotifier* writeNotifier = nullptr;

    QByteArray received;
    bool failed = false;
    QTimer* poll = nullptr;

    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
};

SerialDevice::SerialDevice(QObject* parent) : QObject(parent), d_(std::make_unique<Impl>(this)) {}

SerialDevice::~SerialDevice() {
    close();
}

bool SerialDevice::isOpen() const {
    return d_->isOpen();
}

QString SerialDevice::OwningGroup(const QString&) {
    return {};
}

bool SerialDevice::NodeGone(const QString& path) {
    // An adapter pulled out takes its COM name with it.
    QString name = path;
    if (name.startsWith(QLatin1String("\\\\.\\"))) {
        name = name.mid(4);
    }
    if (name.isEmpty()) {
        return false;
    }
    wchar_t target[512];
    return ::QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target,
                             std::size(target)) == 0 &&
           ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

PortOpenFailure SerialDevice::open(const QString& path, qint32 baud, QString* error) {
    const auto refuse = [&](PortOpenFailure failure, const QString& text) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, text);
        }
        close();
        return failure;
    };
    if (d_->isOpen()) {
        return refuse(PortOpenFailure::Busy, QStringLiteral("the port is already open"));
    }

    const std::wstring name = DeviceName(path);
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, SystemMessage(code));
        }
        return ClassifyOpenError(code);
    }
    d_->handle = handle;
    d_->failed = false;
    bool taken = false;
    d_->claim = ClaimPort(name, taken);
    if (taken) {
        return refuse(PortOpenFailure::Busy,
                      QStringLiteral("the port is in use by another program"));
    }

    ::SetupComm(handle, static_cast<DWORD>(kReceiveQueue), static_cast<DWORD>(kTransmitQueue));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(handle, &dcb)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(handle, &dcb)) {
        return refuse(
            PortOpenFailure::Other,
            QStringLiteral("line settings refused: %1").arg(SystemMessage(::GetLastError())));
    }
    // ReadFile returns at once with whatever is queued, possibly nothing; writes never time out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(handle, &timeouts)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }
    // Some drivers have no modem lines to clear; that is no reason to fail.
    ::EscapeCommFunction(handle, CLRDTR);
    ::EscapeCommFunction(handle, CLRRTS);
    ::PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    if (!::SetCommMask(handle, EV_RXCHAR | EV_ERR)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }

    for (OVERLAPPED* overlapped :
         {&d_->waitOverlapped, &d_->readOverlapped, &d_->writeOverlapped}) {
        *overlapped = OVERLAPPED{};
        overlapped->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (overlapped->hEvent == nullptr) {
            return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
        }
    }
    d_->waitNotifier = new QWinEventNotifier(d_->waitOverlapped.hEvent, this);
    connect(d_->waitNotifier, &QWinEventNotifier::activated, this, [this] { d_->WaitDone(); });
    d_->writeNotifier = new QWinEventNotifier(d_->writeOverlapped.hEvent, this);
    connect(d_->writeNotifier, &QWinEventNotifier::activated, this, [this] { d_->WriteDone(); });

    d_->poll = new QTimer(this);
    d_->poll->setInterval(kPollMs);
    connect(d_->poll, &QTimer::timeout, this, [this] { d_->Poll(); });
    d_->poll->start();

    d_->ArmWait();
    if (d_->failed) {
        return refuse(PortOpenFailure::Other, QStringLiteral("the device does not report events"));
    }
    return PortOpenFailure::None;
}

void SerialDevice::close() {
    Impl& d = *d_;
    d.DropNotifiers();
    if (d.isOpen()) {
        // Pending operations still own their OVERLAPPED and buffer: end them before freeing.
        ::SetCommMask(d.handle, 0);
        ::CancelIo(d.handle);
        DWORD ignored = 0;
        if (d.waitPending) {
            ::GetOverlappedResult(d.handle, &d.waitOverlapped, &ignored, TRUE);
        }
        if (d.writePending) {
            ::GetOverlappedResult(d.handle, &d.writeOverlapped, &ignored, TRUE);
        }
        ::CloseHandle(d.handle);
        d.handle = INVALID_HANDLE_VALUE;
    }
    if (d.claim != nullptr) {
        ::CloseHandle(d.claim);
        d.claim = nullptr;
    }
    for (OVERLAPPED* overlapped : {&d.waitOverlapped, &d.readOverlapped, &d.writeOverlapped}) {
        if (overlapped->hEvent != nullptr) {
            ::CloseHandle(overlapped->hEvent);
        }
        *overlapped = OVERLAPPED{};
    }
    d.waitPending = false;
    d.waitDoneAtOnce = false;
    d.writePending = false;
    d.inFlight.clear();
    d.writeQueue.clear();
    d.received.clear();
}

void SerialDevice::Impl::Fail() {
    if (failed) {
        return;
    }
    failed = true;
    // The events of a dead device may stay set: nothing more to watch until it is closed.
    if (waitNotifier != nullptr) {
        waitNotifier->setEnabled(false);
    }
    if (writeNotifier != nullptr) {
        writeNotifier->setEnabled(false);
    }
    emit q->failed();
}

void SerialDevice::Impl::DropNotifiers() {
    // Possibly from inside one of their own activations (a handler closing the port): never
    // deleted on the spot.
    if (poll != nullptr) {
        poll->stop();
        poll->deleteLater();
        poll = nullptr;
    }
    for (QWinEventNotifier** notifier : {&waitNotifier, &writeNotifier}) {
        if (*notifier != nullptr) {
            (*notifier)->disconnect();
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
}

void SerialDevice::Impl::ArmWait() {
    Impl& d = *this;
    if (!d.isOpen() || d.failed) {
        return;
    }
    ::ResetEvent(d.waitOverlapped.hEvent);
    d.waitMask = 0;
    if (::WaitCommEvent(d.handle, &d.waitMask, &d.waitOverlapped)) {
        // Done at once: handled when the notifier sees the event, like any other completion,
        // so a busy line never recurses here.
        d.waitPending = false;
        d.waitDoneAtOnce = true;
        ::SetEvent(d.waitOverlapped.hEvent);
        return;
    }
    const DWORD code = ::GetLastError();
    if (code == ERROR_IO_PENDING) {
        d.waitPending = true;
        return;
    }
    // The device refuses to wait at all: it has gone (ERROR_NOT_READY, ERROR_ACCESS_DENIED...).
    d.waitPending = false;
    Fail();
}

void SerialDevice::Impl::WaitDone() {
    Impl& d = *this;
    if (!d.isOpen() || d.failed) {
        return;
    }
    if (d.waitDoneAtOnce) {
        d.waitDoneAtOnce = false;
    } else if (d.waitPending) {
        DWORD ignored = 0;
        if (!::GetOverlappedResult(d.handle, &d.waitOverlapped, &ignored, FALSE)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_IO_INCOMPLETE) {
                return;
            }
            d.waitPending = false;
            // An aborted wait is not yet a dead device (a purge or a change of the event mask
            // aborts it too): wait again, and a device that has gone refuses that.
            if (code != ERROR_OPERATION_ABORTED) {
                Fail();
                return;
            }
        }
        d.waitPending = false;
    } else {
        ::ResetEvent(d.waitOverlapped.hEvent);
        return;
    }

    if (!DrainInput()) {
        Fail();
        return;
    }
    const bool arrived = !d.received.isEmpty();
    if (arrived) {
        emit q->readyRead();
    }
    // The handler may have closed (or reopened) the port.
    if (this->isOpen() && !this->failed && !this->waitPending && !this->waitDoneAtOnce) {
        ArmWait();
    }
}

void SerialDevice::Impl::Poll() {
    Impl& d = *this;
    if (!d.isOpen() || d.failed) {
        return;
    }
    // A completion whose notification has not come (WriteDone ignores one still running).
    if (d.writePending) {
        WriteDone();
    }
    if (!d.isOpen() || d.failed) {
        return;
    }
    const qsizetype before = d.received.size();
    if (!DrainInput()) {
        Fail();
        return;
    }
    if (d.received.size() > before) {
        emit q->readyRead();
    }
}

bool SerialDevice::Impl::DrainInput() {
    Impl& d = *this;
    // Only what the driver says it holds is read: a read of more than is there may be left
    // pending by some drivers (Wine's among them) despite the immediate-return time-outs, and
    // the owner's thread must never wait for the line.
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!::ClearCommError(d.handle, &errors, &status)) {
            return false;
        }
        // Line errors (overrun, framing, parity, break) have no effect on the link: the frame
        // assembler drops what they spoil.
        if (status.cbInQue == 0) {
            return true;
        }
        char buffer[kReadChunk];
        const DWORD wanted = std::min<DWORD>(status.cbInQue, kReadChunk);
        DWORD got = 0;
        ::ResetEvent(d.readOverlapped.hEvent);
        if (!::ReadFile(d.handle, buffer, wanted, &got, &d.readOverlapped)) {
            if (::GetLastError() != ERROR_IO_PENDING) {
                return false;
            }
            if (::WaitForSingleObject(d.readOverlapped.hEvent, kReadWaitMs) != WAIT_OBJECT_0) {
                // Still running: cancelled, and whatever it took before that is kept. The
                // buffer is the read's until the cancellation has completed.
                ::CancelIoEx(d.handle, &d.readOverlapped);
            }
            if (!::GetOverlappedResult(d.handle, &d.readOverlapped, &got, TRUE) &&
                ::GetLastError() != ERROR_OPERATION_ABORTED) {
                return false;
            }
        }
        if (got == 0) {
            return true;  // the next event or poll takes it
        }
        d.received.append(buffer, static_cast<qsizetype>(got));
    }
}

bool SerialDevice::write(const char* data, qint64 length) {
    if (!d_->isOpen() || d_->failed || length < 0) {
        return false;
    }
    d_->writeQueue.append(data, static_cast<qsizetype>(length));
    d_->StartWrite();
    return d_->isOpen() && !d_->failed;
}

void SerialDevice::Impl::StartWrite() {
    Impl& d = *this;
    while (!d.writePending && !d.writeQueue.isEmpty() && d.isOpen() && !d.failed) {
        const qsizetype size = std::min<qsizetype>(d.writeQueue.size(), kTransmitQueue);
        d.inFlight = d.writeQueue.left(size);
        d.writeQueue.remove(0, size);
        ::ResetEvent(d.writeOverlapped.hEvent);
        DWORD written = 0;
        if (::WriteFile(d.handle, d.inFlight.constData(), static_cast<DWORD>(d.inFlight.size()),
                        &written, &d.writeOverlapped)) {
            // Done at once (the event is set too; WriteDone ignores it).
            if (written < static_cast<DWORD>(d.inFlight.size())) {
                d.writeQueue.prepend(d.inFlight.mid(static_cast<qsizetype>(written)));
            }
            d.inFlight.clear();
            continue;
        }
        if (::GetLastError() == ERROR_IO_PENDING) {
            d.writePending = true;
            return;
        }
        d.inFlight.clear();
        Fail();
    }
}

void SerialDevice::Impl::WriteDone() {
    Impl& d = *this;
    if (!d.isOpen() || d.failed) {
        return;
    }
    if (!d.writePending) {
        ::ResetEvent(d.writeOverlapped.hEvent);
        return;
    }
    DWORD written = 0;
    if (!::GetOverlappedResult(d.handle, &d.writeOverlapped, &written, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) {
            return;
        }
        d.writePending = false;
        d.inFlight.clear();
        Fail();
        return;
    }
    d.writePending = false;
    if (written < static_cast<DWORD>(d.inFlight.size())) {
        d.writeQueue.prepend(d.inFlight.mid(static_cast<qsizetype>(written)));
    }
    d.inFlight.clear();
    StartWrite();
}

bool SerialDevice::setBaudRate(qint32 baud) {
    if (!d_->isOpen() || d_->failed || baud <= 0) {
        return false;
    }
    // Everything else of the line stays as open() set it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(d_->handle, &dcb)) {
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    return ::SetCommState(d_->handle, &dcb) != FALSE;
}

qint64 SerialDevice::unsentBytes() const {
    if (!d_->isOpen()) {
        return 0;
    }
    // Ours, not yet handed over, then the driver's output queue. ClearCommError also clears
    // the line errors, which have no effect on the link (see DrainInput).
    qint64 unsent = d_->inFlight.size() + d_->writeQueue.size();
    DWORD errors = 0;
    COMSTAT status{};
    if (::ClearCommError(d_->handle, &errors, &status)) {
        unsent += static_cast<qint64>(status.cbOutQue);
    }
    return unsent;
}

qint64 SerialDevice::bytesToWrite() const {
    return d_->isOpen() ? d_->inFlight.size() + d_->writeQueue.size() : 0;
}

QByteArray SerialDevice::readAll() {
    QByteArray taken;
    taken.swap(d_->received);
    return taken;
}

bool SerialDevice::hungUp() const {
    return false;
}

}  // namespace travo
