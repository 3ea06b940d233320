/*
 * Carries port events, outgoing frames and incoming bytes between the port and the rest of the
 * link. Each port event updates whether frames may go out and which answered requests are still
 * awaited, then is passed on as a signal. Outgoing frames are built, written as one text line and,
 * for requests with an answer of their own, marked as awaited. Incoming bytes are read into a
 * fixed buffer and fed to the assembler, whose dispatcher clears those marks through the reply
 * observer. Every read or write failure goes through Fail, which closes the port before emitting
 * linkFailed.
 */
#include "serial/LinkService.h"

#include <exception>
#include <string>

#include "link/FrameCodec.h"
#include "link/Protocol.h"
#include "serial/ComPort.h"
#include "serial/PortOpenFailure.h"

namespace travo {
namespace {

// The first line the user sees; Fail adds a second line when the adapter was pulled out.
const QString kReadError = QStringLiteral("Erro ao tentar ler da porta.");
const QString kWriteError = QStringLiteral("Erro ao tentar escrever na porta.");

}  // namespace

LinkService::LinkService(QObject* parent)
    : QObject(parent), dispatcher_(connection_.watch, assembler_.counters()) {
    setObjectName(QStringLiteral("LinkService"));
    port_ = new ComPort(this);
    port_->setObjectName(QStringLiteral("ComPort"));
    // Starts at the base rate, the same rate Aim sets again before each open.
    port_->setBaud(115200);
    connect(port_, &ComPort::portOpened, this, &LinkService::ComPortPortOpen);
    connect(port_, &ComPort::portClosed, this, &LinkService::ComPortPortClose);
    connect(port_, &ComPort::openFailed, this,
            [this] { emit openFailed(port_->lastOpenError()); });
    connect(port_, &ComPort::triggerAvail, this, &LinkService::ComPortTriggerAvail);
    connect(port_, &ComPort::portFailed, this, &LinkService::ComPortFailed);
    connect(port_, &ComPort::openSlow, this, [this] { emit openSlow(port_->comNumber()); });
    // Every dispatched reply clears the awaited marks of the requests it answers.
    dispatcher_.SetReplyObserver([this](std::uint8_t code) { NoteReply(code); });
}

// One reply code may clear several requests' marks, as many as Answers accepts.
void LinkService::NoteReply(std::uint8_t code) {
    for (const std::uint8_t request : kAnsweredRequests) {
        if (Answers(code, request)) {
            awaiting_[request] = false;
        }
    }
}

LinkService::~LinkService() {
    // The port closes with its component; no listener may be told any more.
    port_->disconnect(this);
}

bool LinkService::Open(int comNumber, const QString& devicePath, QString* error) {
    Aim(comNumber, devicePath);
    return port_->open(error);
}

bool LinkService::BeginOpen(int comNumber, const QString& devicePath) {
    Aim(comNumber, devicePath);
    return port_->beginOpen();
}

void LinkService::Aim(int comNumber, const QString& devicePath) {
    // A port open or opening keeps its settings: the open is refused, with why.
    if (!port_->isOpen() && !port_->isOpening()) {
        // Resetting the rate here makes each open start at 115200 bit/s, whatever SetLineRate
        // raised it to before.
        port_->setBaud(115200);
        port_->setComNumber(comNumber);
        port_->setDevicePath(devicePath);
    }
}

bool LinkService::isOpening() const {
    return port_->isOpening();
}

qint64 LinkService::PendingLineMs() const {
    return port_->pendingLineMs();
}

PortOpenFailure LinkService::lastOpenFailure() const {
    return port_->lastOpenFailure();
}

QString LinkService::lastOpenError() const {
    return port_->lastOpenError();
}

QString LinkService::deviceGroup() const {
    return port_->deviceGroup();
}

bool LinkService::Close() {
    return port_->close();
}

bool LinkService::isOpen() const {
    return port_->isOpen();
}

int LinkService::comNumber() const {
    return port_->comNumber();
}

void LinkService::ComPortPortOpen() {
    // An open event that finds the port no longer open is ignored, so linkReady_ is never set for
    // a closed port.
    if (!port_->isOpen()) {
        return;
    }
    linkReady_ = true;
    // Marks left from an earlier session would make the first request of this one count as
    // unanswered.
    awaiting_.fill(false);
    // Snapshot that sessionCounters() subtracts, so it reports only this link.
    countersAtOpen_ = assembler_.counters();
    emit portOpened();
}

void LinkService::ComPortPortClose() {
    // With linkReady_ false, SendFrame and SendText drop what they are given and still succeed.
    linkReady_ = false;
    awaiting_.fill(false);
    emit portClosed();
}

bool LinkService::SendFrame(std::uint8_t code, std::span<const std::uint8_t> payload) {
    // Refused before building; this also keeps the uint16_t cast below in range.
    if (payload.size() > kMaxPayload) {
        return false;
    }
    OutgoingFrame frame;
    if (!BuildFrame(payload.data(), static_cast<std::uint16_t>(payload.size()), code, frame)) {
        return false;
    }
    // A frame that could be built counts as sent even when nothing is written.
    if (!port_->isOpen() || !linkReady_) {
        return true;
    }
    const std::string line = FrameLineText(frame.bytes.data(), frame.length);
    // A failed write closes the port and returns false without marking the request as awaited.
    if (!port_->putBlock(line.data(), static_cast<qint64>(line.size()))) {
        Fail(kWriteError);
        return false;
    }
    // Only requests with an answer of their own are watched (not the bootloader's packets).
    for (const std::uint8_t request : kAnsweredRequests) {
        if (request == code) {
            // Example: a request sent twice before its answer finds its mark set the second time,
            // so unansweredRequests goes up by one; the reply then clears the mark.
            if (awaiting_[code]) {
                ++assembler_.counters().unansweredRequests;
            }
            awaiting_[code] = true;
        }
    }
    return true;
}

bool LinkService::FrameFits(std::size_t payloadLength) const {
    // "AT+BIN:", the frame in hexadecimal, ":\r".
    const auto line = static_cast<qint64>(2 * (payloadLength + kFrameOverhead) + 9);
    return port_->freeTransmitSpace() >= line;
}

bool LinkService::SetLineRate(std::uint32_t baud) {
    return port_->setLineRate(static_cast<qint32>(baud));
}

std::uint32_t LinkService::lineRate() const {
    return static_cast<std::uint32_t>(port_->lineRate());
}

bool LinkService::SendText(std::string_view text) {
    if (!port_->isOpen() || !linkReady_) {
        return true;
    }
    if (!port_->putBlock(text.data(), static_cast<qint64>(text.size()))) {
        Fail(kWriteError);
        return false;
    }
    return true;
}

void LinkService::ComPortTriggerAvail(int count) {
    // At most kReadBufferSize bytes are taken per event; a count of zero or less is treated as a
    // read failure.
    const int take = std::min<int>(count, static_cast<int>(readBuffer_.size()));
    try {
        if (take <= 0 || !port_->getBlock(reinterpret_cast<char*>(readBuffer_.data()), take)) {
            Fail(kReadError);
            return;
        }
        // Feed runs the reply handlers of complete frames, so an exception from any of them also
        // ends up as a read failure.
        assembler_.Feed(readBuffer_.data(), static_cast<std::size_t>(take), dispatcher_);
    } catch (const std::exception&) {
        Fail(kReadError);
    }
}

void LinkService::ComPortFailed() {
    Fail(kReadError);
}

void LinkService::Fail(const QString& message) {
    // Said while the port still knows its device; a pulled-out adapter is named on a second line.
    const QString text = port_->deviceGone()
                             ? message + QLatin1Char('\n') +
                                   AdapterDisconnectedText(port_->comNumber(), port_->devicePath())
                             : message;
    // The port is closed before linkFailed is emitted, so a listener handling the message already
    // finds it closed.
    port_->close();
    emit linkFailed(text);
}

}  // namespace travo
