#include "serial/FirmwareUpdater.h"

#include <QFile>
#include <QTimer>
#include <algorithm>

#include "firmware/BootloaderExchange.h"
#include "firmware/FirmwareImage.h"
#include "serial/LinkService.h"

namespace travo {
namespace {

// Steps that change nothing (an evaluation that only waits) are not handed out.
bool IsEmpty(const UpdateStep& step) {
    return !step.label3 && !step.label8 && !step.label9 && !step.gaugeProgress &&
           !step.gaugeMaximum && !step.button3Caption && !step.button1Enabled &&
           !step.button4Enabled && !step.timerMaquinaEnabled && !step.finalized && !step.message &&
           !step.request && !step.lineRate && !step.labelBaud;
}

bool IsAnswer(const BootRequest& request) {
    return request.code == boot::kCmdPacket || request.code == boot::kCmdPacketRefused;
}

// Both answer the same request: the same code and packet number.
bool SameAnswer(const BootRequest& a, const BootRequest& b) {
    return a.code == b.code && a.length >= 2 && b.length >= 2 && a.payload[0] == b.payload[0] &&
           a.payload[1] == b.payload[1];
}

template <typename Queue>
void DropWaitingAnswers(Queue& waiting) {
    std::erase_if(waiting,
                  [](const auto& item) { return item.request && IsAnswer(*item.request); });
}

}  // namespace

FirmwareUpdater::FirmwareUpdater(LinkService& link, QObject* parent)
    : QObject(parent), link_(link), image_(std::make_unique<FirmwareImage>()) {
    setObjectName(QStringLiteral("FirmwareUpdater"));

    timerMaquina_ = new QTimer(this);
    timerMaquina_->setObjectName(QStringLiteral("TimerMaquina"));
    timerMaquina_->setInterval(kMaquinaIntervalMs);
    connect(timerMaquina_, &QTimer::timeout, this, &FirmwareUpdater::TimerMaquinaTimer);

    timerTimeout_ = new QTimer(this);
    timerTimeout_->setObjectName(QStringLiteral("TimerTimeout"));
    timerTimeout_->setInterval(kTimeoutIntervalMs);
    connect(timerTimeout_, &QTimer::timeout, this, &FirmwareUpdater::TimerTimeoutTimer);
    timerTimeout_->start();

    sendTimer_ = new QTimer(this);
    sendTimer_->setObjectName(QStringLiteral("TimerEnvio"));
    sendTimer_->setInterval(1);
    connect(sendTimer_, &QTimer::timeout, this, &FirmwareUpdater::SendWaiting);

    connect(&link_, &LinkService::portClosed, this, &FirmwareUpdater::LinkClosed);
    link_.dispatcher().SetBootloaderHandler(this);
}

FirmwareUpdater::~FirmwareUpdater() {
    link_.dispatcher().SetBootloaderHandler(nullptr);
    if (identificationTaken_ && link_.dispatcher().identificationHandler() == this) {
        link_.dispatcher().SetIdentificationHandler(identificationBefore_);
    }
}

ImageLoadResult FirmwareUpdater::LoadImage(const QString& path) {
    if (process_.inProgress) {
        // The store is what the transfer sends; it is not overwritten under it.
        ImageLoadResult refused;
        refused.accepted = image_->fileValid();
        return refused;
    }
    return LoadImageFile(QFile::encodeName(path).toStdString(), *image_);
}

UpdateStep FirmwareUpdater::Button3Click() {
    if (!process_.inProgress) {
        // Cleared by an identification reply, and when the tracker falls silent.
        process_.applicationSilent = identificationPolled_ && link_.connection().deviceModel == 0;
        linkLostInBootloader_ = false;
        highestLineRate_ = boot::kBaseLineRate;
    }
    const UpdateStep step = process_.Button3Click(link_.isOpen(), UpdateImageOf(*image_));
    Apply(step);
    return step;
}

void FirmwareUpdater::TimerMaquinaTimer() {
    // Frames the link threw away: at a raised rate, a sign that the line does not carry it.
    const LinkCounters& counters = link_.counters();
    process_.linkFaults =
        counters.badMarker + counters.badLength + counters.tooLong + counters.crcMismatch;
    Apply(process_.TimerMaquinaTimer(UpdateImageOf(*image_)));
}

void FirmwareUpdater::TimerTimeoutTimer() {
    process_.TimerTimeoutTimer();
}

void FirmwareUpdater::WindowClosed() {
    timerMaquina_->stop();
    DropWaitingAnswers(waiting_);
    if (const auto abandon = process_.WindowClosed()) {
        Send(*abandon);
    }
    SetLineRate(boot::kBaseLineRate);
    image_->ClearFileValid();
    FollowIdentification();
}

void FirmwareUpdater::OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                                            std::uint32_t serial) {
    if (identificationBefore_ != nullptr) {
        identificationBefore_->OnIdentificationReply(model, version, serial);
    }
    process_.ApplicationIdentified(version);
}

void FirmwareUpdater::FollowIdentification() {
    FrameDispatcher& dispatcher = link_.dispatcher();
    const bool wanted = process_.inProgress && process_.verdictInquiry;
    if (wanted && !identificationTaken_) {
        identificationBefore_ = dispatcher.identificationHandler();
        dispatcher.SetIdentificationHandler(this);
        identificationTaken_ = true;
    } else if (!wanted && identificationTaken_) {
        // Whoever registered meanwhile keeps the place.
        if (dispatcher.identificationHandler() == this) {
            dispatcher.SetIdentificationHandler(identificationBefore_);
        }
        identificationBefore_ = nullptr;
        identificationTaken_ = false;
    }
}

void FirmwareUpdater::OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                                        std::uint16_t length) {
    const ExchangeResult result = HandleBootloaderReply(process_, *image_, code, payload, length);
    // A packet goes out before anything is shown: the tracker waits for it.
    if (result.answer) {
        Send(*result.answer);
    }
    if (result.lineRate) {
        SetLineRate(*result.lineRate);
    }
    if (result.label9 || result.lineRate) {
        UpdateStep step;
        step.label9 = result.label9;
        if (result.lineRate) {
            step.lineRate = result.lineRate;
            step.labelBaud = LineRateText(*result.lineRate);
        }
        emit stepTaken(step);
    }
}

void FirmwareUpdater::Apply(const UpdateStep& step) {
    if (step.timerMaquinaEnabled) {
        if (*step.timerMaquinaEnabled) {
            timerMaquina_->start();
        } else {
            timerMaquina_->stop();
        }
    }
    if (step.finalized) {
        // Nobody asks for these any more.
        DropWaitingAnswers(waiting_);
    }
    if (step.request) {
        Send(*step.request);
    }
    if (step.lineRate) {
        SetLineRate(*step.lineRate);
    }
    // Before the listeners: one that asks the new firmware for its version takes the place.
    FollowIdentification();
    if (!IsEmpty(step)) {
        emit stepTaken(step);
    }
}

void FirmwareUpdater::Send(const BootRequest& request) {
    if (waiting_.empty() && link_.FrameFits(request.length)) {
        // A failed write closes the link; LinkClosed then stops the update.
        link_.SendFrame(request.code, request.bytes());
        return;
    }
    if (IsAnswer(request)) {
        for (const Waiting& waiting : waiting_) {
            if (waiting.request && SameAnswer(*waiting.request, request)) {
                return;  // on its way already
            }
        }
        waiting_.push_back({request, 0});
    } else {
        // The process's own request (an abandon, a rate proposal) before the answers: the
        // bootloader waits for it more than for them.
        auto first = waiting_.begin();
        while (first != waiting_.end() && !(first->request && IsAnswer(*first->request))) {
            ++first;
        }
        waiting_.insert(first, {request, 0});
    }
    sendTimer_->start();
}

void FirmwareUpdater::SetLineRate(std::uint32_t rate) {
    highestLineRate_ = std::max(highestLineRate_, rate);
    if (waiting_.empty()) {
        link_.SetLineRate(rate);
        return;
    }
    waiting_.push_back({std::nullopt, rate});
    sendTimer_->start();
}

void FirmwareUpdater::SendWaiting() {
    while (!waiting_.empty()) {
        const Waiting next = waiting_.front();
        if (next.request && !link_.FrameFits(next.request->length)) {
            return;
        }
        waiting_.pop_front();
        if (next.request) {
            link_.SendFrame(next.request->code, next.request->bytes());
        } else {
            link_.SetLineRate(next.rate);
        }
        if (!link_.isOpen()) {
            waiting_.clear();
        }
    }
    sendTimer_->stop();
}

void FirmwareUpdater::LinkClosed() {
    waiting_.clear();
    sendTimer_->stop();
    if (!process_.inProgress) {
        return;
    }
    linkLostInBootloader_ = process_.bootloaderEntered;
    UpdateStep step = process_.FinalizaProcesso();
    timerMaquina_->stop();
    FollowIdentification();
    step.label3 = StatusText{kLinkLostStatus, StatusColour::Red};
    step.message = UpdateMessage{kLinkLostMessage, MessageKind::Error};
    // The port's own handlers may be on the stack; the message box waits for them to return.
    QTimer::singleShot(0, this, [this, step] { emit stepTaken(step); });
}

}  // namespace travo
