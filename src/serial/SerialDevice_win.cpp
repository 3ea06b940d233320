#include "serial/SerialDevice.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <utility>
#include <vector>

#include <QTimer>
#include <QWinEventNotifier>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Win32Calls.h"
#include "serial/PortChangeWatch.h"

// The classic event-driven pattern, which behaves the same on real drivers and under Wine: an
// overlapped WaitCommEvent(EV_RXCHAR | EV_ERR) is always pending, and its event is watched by a
// QWinEventNotifier on the owner's thread. Each time it fires, ClearCommError takes the line
// errors and the queue size, and ReadFile reads what is queued, never more, so it completes at
// once. Writes are overlapped too, one block at a time, each completion seen through a second
// notifier. A short poll backs both notifications up: a driver that misses an event leaves a
// reply late, never the line silent. A device that goes away (an adapter pulled out) fails the
// wait, the queue check or the read: that is reported once through failed().
//
// What real drivers do, and what is done about it (docs/ports.md, "Windows"):
// - Byte counts of overlapped operations come from GetOverlappedResult only: the count
//   arguments of ReadFile and WriteFile are not reliable for an overlapped handle.
// - The owner's thread never waits without bound: a read that does not complete is cancelled
//   after a moment; closing cancels everything and waits about a second, and an operation a
//   driver still holds after that (a dead WaitCommEvent of an adapter pulled out) keeps its
//   OVERLAPPED, event and buffer for ever: they are one block per open (PortIo), never reused.
// - A wait that completes with nothing, again and again (event mask 0, aborted), is a dead
//   device after a few in a row, reported once.
// - Every field of the line settings is set, XonChar and XoffChar included (drivers that
//   report both 0 refuse their own settings back).
// - Some drivers say nothing at all when their adapter is pulled out, until the next write:
//   Windows' notifications for COM-port interfaces are watched while the port is open, and
//   a port whose COM name has gone is a failed device at once.
// - Opening may take many seconds (an outgoing Bluetooth port calls its paired device first):
//   CreateFileW runs on a thread of its own while the owner's thread keeps running its events,
//   and openSlow() tells the window after a moment.
// Every call to the system goes through Win32() (platform/Win32Calls.h), so a test can put a
// scripted driver in its place.
namespace travo {

namespace {

constexpr DWORD kReadChunk = 4096;
// Every notification of a serial driver is watched, and the port is also looked at this often:
// a driver that misses an event (Wine's, now and then, with data already queued) delays a
// reply by this much instead of losing the line.
constexpr int kPollMs = 20;
// The longest the owner's thread waits for a read of queued bytes to complete, and for a
// cancelled one to end.
constexpr DWORD kReadWaitMs = 200;
// The longest closing waits for the driver to give back what it was doing.
constexpr DWORD kCloseWaitMs = 1000;
// Completions of the wait in a row that bring nothing, before the device counts as dead.
constexpr int kEmptyWaitLimit = 8;
// Flow control is off, but drivers check these all the same.
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
constexpr WORD kXonLimit = 2048;
constexpr WORD kXoffLimit = 512;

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
        case ERROR_SEM_TIMEOUT:
            // A Bluetooth port whose paired device did not answer.
            return PortOpenFailure::NoAnswer;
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

// The operations of one open: their OVERLAPPED structures, events and buffers. Freed at close
// once the driver has given every operation back; one the driver never gives back keeps it.
struct PortIo {
    OVERLAPPED wait{};
    DWORD waitMask = 0;
    OVERLAPPED read{};
    char readBuffer[kReadChunk];
    OVERLAPPED write{};
    QByteArray inFlight;  // the block WriteFile has, untouched until it completes

    bool Create() {
        for (OVERLAPPED* overlapped : {&wait, &read, &write}) {
            overlapped->hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
            if (overlapped->hEvent == nullptr) {
                return false;
            }
        }
        return true;
    }
    ~PortIo() {
        for (OVERLAPPED* overlapped : {&wait, &read, &write}) {
            if (overlapped->hEvent != nullptr) {
                ::CloseHandle(overlapped->hEvent);
            }
        }
    }
};

// Whether the operation of `overlapped` has ended: GetOverlappedResult without waiting.
bool Ended(HANDLE handle, OVERLAPPED& overlapped) {
    DWORD ignored = 0;
    return Win32().GetOverlappedResult(handle, &overlapped, &ignored, FALSE) ||
           ::GetLastError() != ERROR_IO_INCOMPLETE;
}

// The DCB that open() and setBaudRate() hand the driver: every field ours, whatever a fresh
// GetCommState left in it; the flow-control limits fit `queue`, the receive queue the driver
// has (0: unknown, and the driver's own limits stay).
void SetLine(DCB& dcb, qint32 baud, DWORD queue) {
    dcb.DCBlength = sizeof dcb;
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
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.fDummy2 = 0;
    dcb.wReserved = 0;
    // Drivers that report both characters 0 refuse equal ones; the limits must fit the queue.
    dcb.XonChar = kXonChar;
    dcb.XoffChar = kXoffChar;
    if (queue > 0) {
        // A driver refuses a limit beyond its queue.
        dcb.XonLim = static_cast<WORD>(std::min<DWORD>(kXonLimit, queue / 2));
        dcb.XoffLim = static_cast<WORD>(std::min<DWORD>(kXoffLimit, queue / 8));
    }
    dcb.ErrorChar = 0;
    dcb.EofChar = 0;
    dcb.EvtChar = 0;
}

// CreateFileW on a thread of its own: what it gives back, kept by whoever lasts longer, the
// opener or the thread (an opener that gave up leaves the handle to the thread to close).
struct Opening {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    HANDLE done = nullptr;  // set by the thread when CreateFileW has returned
    bool abandoned = false;
    std::mutex mutex;

    ~Opening() {
        if (done != nullptr) {
            ::CloseHandle(done);
        }
    }
};

}  // namespace

struct SerialDevice::Impl {
    explicit Impl(SerialDevice* owner) : q(owner) {}

    void ArmWait();
    void WaitDone();
    bool DrainInput();
    void StartWrite();
    void WriteDone();
    // The pending write's result: true once it is done (a part not taken goes back to the
    // front of the queue); false while it runs, or when it failed.
    bool CollectWrite();
    void Fail();
    void DropNotifiers();
    void Poll();
    void NoteReceived(qsizetype before);
    // CreateFileW on a thread of its own; null (with the system's error) when it could not be
    // started.
    static std::shared_ptr<Opening> StartOpening(const std::wstring& name, DWORD* code);
    // What an opening has given: the handle, or INVALID_HANDLE_VALUE with the system's error.
    // One still under way is given up (ERROR_SEM_TIMEOUT): its thread closes what it gets.
    static HANDLE TakeOpening(Opening& pending, DWORD* code);
    // The device set up on the handle CreateFileW gave (or the failure said).
    PortOpenFailure Finish(HANDLE handle, DWORD code, const QString& path, qint32 baud,
                           QString* error);
    // beginOpen()'s end, from the event loop: the thread has answered, or the wait gave up.
    void OpenEnded();
    // close() during beginOpen(): nothing is reported, and the handle is closed when it comes.
    void AbandonOpening();

    SerialDevice* q;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Held while the port is open: see ClaimPort().
    HANDLE claim = nullptr;
    // This open's operations; null while closed.
    std::unique_ptr<PortIo> io;

    bool waitPending = false;
    bool waitDoneAtOnce = false;
    int emptyWaits = 0;  // completions of the wait in a row that brought nothing
    QWinEventNotifier* waitNotifier = nullptr;

    bool readPending = false;  // only when a read outlived its cancellation (then failed)
    bool writePending = false;
    QByteArray writeQueue;  // waiting behind io->inFlight
    QWinEventNotifier* writeNotifier = nullptr;

    QByteArray received;
    bool failed = false;
    QTimer* poll = nullptr;
    DWORD rxQueue = 0;                   // the driver's receive queue; 0: unknown
    QString path;                        // as opened, for NodeGone
    PortChangeWatch* changes = nullptr;  // ports coming and going while open
    // beginOpen() waiting for CreateFileW; close() meanwhile abandons it.
    std::shared_ptr<Opening> opening;
    QWinEventNotifier* openDone = nullptr;
    QTimer* openSlow = nullptr;
    QTimer* openGiveUp = nullptr;
    QString openPath;
    qint32 openBaud = 0;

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
    return Win32().QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target,
                                   std::size(target)) == 0 &&
           ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

PortOpenFailure SerialDevice::open(const QString& path, qint32 baud, QString* error) {
    if (d_->isOpen() || d_->opening) {
        if (error) {
            *error = QStringLiteral("%1: the port is already open").arg(path);
        }
        return PortOpenFailure::Busy;
    }
    DWORD code = 0;
    const std::shared_ptr<Opening> pending = Impl::StartOpening(DeviceName(path), &code);
    if (pending) {
        ::WaitForSingleObject(pending->done, static_cast<DWORD>(kOpenGiveUpMs));
    }
    const HANDLE handle = pending ? Impl::TakeOpening(*pending, &code) : INVALID_HANDLE_VALUE;
    return d_->Finish(handle, code, path, baud, error);
}

bool SerialDevice::beginOpen(const QString& path, qint32 baud) {
    if (d_->isOpen() || d_->opening) {
        return false;
    }
    DWORD code = 0;
    std::shared_ptr<Opening> pending = Impl::StartOpening(DeviceName(path), &code);
    if (!pending) {
        // No thread for it: the failure still comes later, as every end of an open does.
        QTimer::singleShot(0, this, [this, path, code] {
            QString error;
            const PortOpenFailure failure =
                d_->Finish(INVALID_HANDLE_VALUE, code, path, 0, &error);
            emit openFinished(failure, error);
        });
        return true;
    }
    Impl& d = *d_;
    d.opening = std::move(pending);
    d.openPath = path;
    d.openBaud = baud;
    d.openDone = new QWinEventNotifier(d.opening->done, this);
    connect(d.openDone, &QWinEventNotifier::activated, this, [this] { d_->OpenEnded(); });
    d.openSlow = new QTimer(this);
    d.openSlow->setSingleShot(true);
    connect(d.openSlow, &QTimer::timeout, this, &SerialDevice::openSlow);
    d.openSlow->start(kSlowOpenMs);
    d.openGiveUp = new QTimer(this);
    d.openGiveUp->setSingleShot(true);
    connect(d.openGiveUp, &QTimer::timeout, this, [this] { d_->OpenEnded(); });
    d.openGiveUp->start(kOpenGiveUpMs);
    return true;
}

bool SerialDevice::isOpening() const {
    return d_->opening != nullptr;
}

PortOpenFailure SerialDevice::Impl::Finish(HANDLE handle, DWORD code, const QString& path,
                                           qint32 baud, QString* error) {
    const auto refuse = [&](PortOpenFailure failure, const QString& text) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, text);
        }
        q->close();
        return failure;
    };
    if (handle == INVALID_HANDLE_VALUE) {
        if (error) {
            *error = QStringLiteral("%1: %2").arg(path, SystemMessage(code));
        }
        return ClassifyOpenError(code);
    }
    const std::wstring name = DeviceName(path);
    this->handle = handle;
    failed = false;
    emptyWaits = 0;
    bool taken = false;
    claim = ClaimPort(name, taken);
    if (taken) {
        return refuse(PortOpenFailure::Busy,
                      QStringLiteral("the port is in use by another program"));
    }

    // The queue the driver really has: what SetupComm got, or what the driver says it has
    // (some keep their own size and refuse the call, others take it and keep less).
    rxQueue = Win32().SetupComm(handle, static_cast<DWORD>(kReceiveQueue),
                                static_cast<DWORD>(kTransmitQueue))
                  ? static_cast<DWORD>(kReceiveQueue)
                  : 0;
    COMMPROP properties{};
    properties.wPacketLength = sizeof properties;
    if (Win32().GetCommProperties(handle, &properties) && properties.dwCurrentRxQueue > 0) {
        rxQueue = properties.dwCurrentRxQueue;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!Win32().GetCommState(handle, &dcb)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }
    SetLine(dcb, baud, rxQueue);
    if (!Win32().SetCommState(handle, &dcb)) {
        return refuse(
            PortOpenFailure::Other,
            QStringLiteral("line settings refused: %1").arg(SystemMessage(::GetLastError())));
    }
    // ReadFile returns at once with whatever is queued, possibly nothing; writes never time out.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!Win32().SetCommTimeouts(handle, &timeouts)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }
    // Some drivers have no modem lines to clear; that is no reason to fail.
    Win32().EscapeCommFunction(handle, CLRDTR);
    Win32().EscapeCommFunction(handle, CLRRTS);
    Win32().PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    if (!Win32().SetCommMask(handle, EV_RXCHAR | EV_ERR)) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }

    io = std::make_unique<PortIo>();
    if (!io->Create()) {
        return refuse(PortOpenFailure::Other, SystemMessage(::GetLastError()));
    }
    waitNotifier = new QWinEventNotifier(io->wait.hEvent, q);
    QObject::connect(waitNotifier, &QWinEventNotifier::activated, q, [this] { WaitDone(); });
    writeNotifier = new QWinEventNotifier(io->write.hEvent, q);
    QObject::connect(writeNotifier, &QWinEventNotifier::activated, q, [this] { WriteDone(); });

    poll = new QTimer(q);
    poll->setInterval(kPollMs);
    QObject::connect(poll, &QTimer::timeout, q, [this] { Poll(); });
    poll->start();

    // An adapter pulled out whose driver reports nothing: its COM name goes all the same.
    this->path = path;
    changes = new PortChangeWatch(q);
    QObject::connect(changes, &PortChangeWatch::portsChanged, q, [this] {
        if (isOpen() && !failed && SerialDevice::NodeGone(this->path)) {
            Fail();
        }
    });

    ArmWait();
    if (failed) {
        return refuse(PortOpenFailure::Other, QStringLiteral("the device does not report events"));
    }
    return PortOpenFailure::None;
}

std::shared_ptr<Opening> SerialDevice::Impl::StartOpening(const std::wstring& name, DWORD* code) {
    auto pending = std::make_shared<Opening>();
    pending->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (pending->done == nullptr) {
        *code = ::GetLastError();
        return nullptr;
    }
    std::thread([pending, name] {
        HANDLE handle = Win32().CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        const DWORD error = handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        const std::lock_guard<std::mutex> lock(pending->mutex);
        if (pending->abandoned) {
            if (handle != INVALID_HANDLE_VALUE) {
                Win32().CloseHandle(handle);
            }
            return;
        }
        pending->handle = handle;
        pending->error = error;
        ::SetEvent(pending->done);
    }).detach();
    return pending;
}

HANDLE SerialDevice::Impl::TakeOpening(Opening& pending, DWORD* code) {
    const std::lock_guard<std::mutex> lock(pending.mutex);
    if (::WaitForSingleObject(pending.done, 0) != WAIT_OBJECT_0) {
        // Given up: the thread closes the handle it gets, if it gets one.
        pending.abandoned = true;
        *code = ERROR_SEM_TIMEOUT;
        return INVALID_HANDLE_VALUE;
    }
    *code = pending.error;
    return std::exchange(pending.handle, INVALID_HANDLE_VALUE);
}

void SerialDevice::Impl::OpenEnded() {
    const std::shared_ptr<Opening> pending = std::exchange(opening, nullptr);
    if (!pending) {
        return;
    }
    // Their signal may be the one running: gone once it has returned.
    for (QObject* object : {static_cast<QObject*>(openDone), static_cast<QObject*>(openSlow),
                            static_cast<QObject*>(openGiveUp)}) {
        object->disconnect(q);
        object->deleteLater();
    }
    openDone->setEnabled(false);
    openSlow->stop();
    openGiveUp->stop();
    openDone = nullptr;
    openSlow = nullptr;
    openGiveUp = nullptr;
    DWORD code = 0;
    const HANDLE handle = TakeOpening(*pending, &code);
    QString error;
    const PortOpenFailure failure = Finish(handle, code, openPath, openBaud, &error);
    emit q->openFinished(failure, error);
}

void SerialDevice::Impl::AbandonOpening() {
    const std::shared_ptr<Opening> pending = std::exchange(opening, nullptr);
    if (!pending) {
        return;
    }
    openDone->setEnabled(false);
    delete openDone;
    delete openSlow;
    delete openGiveUp;
    openDone = nullptr;
    openSlow = nullptr;
    openGiveUp = nullptr;
    const std::lock_guard<std::mutex> lock(pending->mutex);
    pending->abandoned = true;
    if (pending->handle != INVALID_HANDLE_VALUE) {
        Win32().CloseHandle(std::exchange(pending->handle, INVALID_HANDLE_VALUE));
    }
}

void SerialDevice::close() {
    Impl& d = *d_;
    d.AbandonOpening();
    d.DropNotifiers();
    if (d.isOpen()) {
        // Pending operations own their OVERLAPPED and buffer until the driver gives them back:
        // cancelled, and waited for a moment, never longer (a driver of an adapter pulled out
        // may never complete its wait).
        bool held = false;
        if (d.io) {
            Win32().SetCommMask(d.handle, 0);
            Win32().CancelIoEx(d.handle, nullptr);
            std::vector<std::pair<OVERLAPPED*, bool*>> pending;
            for (const auto& [overlapped, flag] :
                 {std::pair{&d.io->wait, &d.waitPending}, std::pair{&d.io->read, &d.readPending},
                  std::pair{&d.io->write, &d.writePending}}) {
                if (*flag) {
                    pending.emplace_back(overlapped, flag);
                }
            }
            const DWORD start = ::GetTickCount();
            for (const auto& [overlapped, flag] : pending) {
                const DWORD spent = ::GetTickCount() - start;
                ::WaitForSingleObject(overlapped->hEvent,
                                      spent < kCloseWaitMs ? kCloseWaitMs - spent : 0);
                if (!Ended(d.handle, *overlapped)) {
                    held = true;
                }
            }
        }
        Win32().CloseHandle(d.handle);
        d.handle = INVALID_HANDLE_VALUE;
        if (held) {
            // The driver still has this open's operations: their memory stays theirs.
            (void)d.io.release();
        }
    }
    d.io.reset();
    if (d.claim != nullptr) {
        ::CloseHandle(d.claim);
        d.claim = nullptr;
    }
    d.waitPending = false;
    d.waitDoneAtOnce = false;
    d.readPending = false;
    d.writePending = false;
    d.emptyWaits = 0;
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
    if (poll != nullptr) {
        poll->stop();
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
    if (changes != nullptr) {
        changes->disconnect();
        changes->deleteLater();
        changes = nullptr;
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
    ::ResetEvent(d.io->wait.hEvent);
    d.io->waitMask = 0;
    if (Win32().WaitCommEvent(d.handle, &d.io->waitMask, &d.io->wait)) {
        // Done at once: handled when the notifier sees the event, like any other completion,
        // so a busy line never recurses here.
        d.waitPending = false;
        d.waitDoneAtOnce = true;
        ::SetEvent(d.io->wait.hEvent);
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

void SerialDevice::Impl::NoteReceived(qsizetype before) {
    if (received.size() > before) {
        emptyWaits = 0;
        emit q->readyRead();
    }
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
        if (!Win32().GetOverlappedResult(d.handle, &d.io->wait, &ignored, FALSE)) {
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
        ::ResetEvent(d.io->wait.hEvent);
        return;
    }

    const qsizetype before = d.received.size();
    if (!DrainInput()) {
        Fail();
        return;
    }
    if (d.received.size() == before) {
        // Nothing: an event whose bytes the poll took, a line error, or a driver that
        // completes every wait at once with nothing (mask 0, aborted). A few of those in a row
        // are a dead device, not a loop to run for ever.
        if (++d.emptyWaits >= kEmptyWaitLimit) {
            Fail();
            return;
        }
    }
    NoteReceived(before);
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
    NoteReceived(before);
}

bool SerialDevice::Impl::DrainInput() {
    Impl& d = *this;
    // Only what the driver says it holds is read: a read of more than is there may be left
    // pending by some drivers (Wine's among them) despite the immediate-return time-outs, and
    // the owner's thread must never wait for the line.
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!Win32().ClearCommError(d.handle, &errors, &status)) {
            return false;
        }
        // Line errors (overrun, framing, parity, break) have no effect on the link: the frame
        // assembler drops what they spoil.
        if (status.cbInQue == 0) {
            return true;
        }
        OVERLAPPED& read = d.io->read;
        const DWORD wanted = std::min<DWORD>(status.cbInQue, kReadChunk);
        ::ResetEvent(read.hEvent);
        // The count comes from GetOverlappedResult alone, done at once or not.
        if (!Win32().ReadFile(d.handle, d.io->readBuffer, wanted, nullptr, &read) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return false;
        }
        if (::WaitForSingleObject(read.hEvent, kReadWaitMs) != WAIT_OBJECT_0) {
            // Still running: cancelled, and whatever it took before that is kept. The buffer
            // is the read's until the cancellation has completed, waited for a moment too.
            Win32().CancelIoEx(d.handle, &read);
            if (::WaitForSingleObject(read.hEvent, kReadWaitMs) != WAIT_OBJECT_0 &&
                !Ended(d.handle, read)) {
                // The driver keeps the read: the device is of no more use, and the buffer
                // stays the read's (see close()).
                d.readPending = true;
                return false;
            }
        }
        DWORD got = 0;
        if (!Win32().GetOverlappedResult(d.handle, &read, &got, FALSE) &&
            ::GetLastError() != ERROR_OPERATION_ABORTED) {
            return false;
        }
        if (got == 0) {
            return true;  // the next event or poll takes it
        }
        d.received.append(d.io->readBuffer, static_cast<qsizetype>(std::min(got, wanted)));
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
        d.io->inFlight = d.writeQueue.left(size);
        d.writeQueue.remove(0, size);
        ::ResetEvent(d.io->write.hEvent);
        // Done at once or pending, the count comes from GetOverlappedResult (WriteDone): the
        // count argument of an overlapped write is not to be trusted.
        if (!Win32().WriteFile(d.handle, d.io->inFlight.constData(),
                               static_cast<DWORD>(d.io->inFlight.size()), nullptr, &d.io->write) &&
            ::GetLastError() != ERROR_IO_PENDING) {
            d.io->inFlight.clear();
            Fail();
            return;
        }
        d.writePending = true;
        if (!CollectWrite()) {
            return;  // still running, or failed
        }
    }
}

bool SerialDevice::Impl::CollectWrite() {
    Impl& d = *this;
    DWORD written = 0;
    if (!Win32().GetOverlappedResult(d.handle, &d.io->write, &written, FALSE)) {
        if (::GetLastError() == ERROR_IO_INCOMPLETE) {
            return false;
        }
        d.writePending = false;
        d.io->inFlight.clear();
        Fail();
        return false;
    }
    d.writePending = false;
    const auto sent =
        static_cast<qsizetype>(std::min<DWORD>(written, static_cast<DWORD>(d.io->inFlight.size())));
    if (sent < d.io->inFlight.size()) {
        d.writeQueue.prepend(d.io->inFlight.mid(sent));
    }
    d.io->inFlight.clear();
    return true;
}

void SerialDevice::Impl::WriteDone() {
    Impl& d = *this;
    if (!d.isOpen() || d.failed) {
        return;
    }
    if (!d.writePending) {
        ::ResetEvent(d.io->write.hEvent);
        return;
    }
    if (CollectWrite()) {
        StartWrite();
    }
}

bool SerialDevice::setBaudRate(qint32 baud) {
    if (!d_->isOpen() || d_->failed || baud <= 0) {
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!Win32().GetCommState(d_->handle, &dcb)) {
        return false;
    }
    // Everything as open() set it, the rate excepted.
    SetLine(dcb, baud, d_->rxQueue);
    return Win32().SetCommState(d_->handle, &dcb) != FALSE;
}

qint64 SerialDevice::unsentBytes() const {
    if (!d_->isOpen()) {
        return 0;
    }
    // Ours, not yet handed over, then the driver's output queue (a USB driver reports it empty
    // once its adapter took the bytes; ComPort allows for the adapter's buffer). ClearCommError
    // also clears the line errors, which have no effect on the link (see DrainInput).
    qint64 unsent = bytesToWrite();
    DWORD errors = 0;
    COMSTAT status{};
    if (Win32().ClearCommError(d_->handle, &errors, &status)) {
        unsent += static_cast<qint64>(status.cbOutQue);
    }
    return unsent;
}

qint64 SerialDevice::bytesToWrite() const {
    return d_->isOpen() && d_->io ? d_->io->inFlight.size() + d_->writeQueue.size() : 0;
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
