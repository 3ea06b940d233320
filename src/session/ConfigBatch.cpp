/*
 * Drives a BatchProcess over the link service. Each start, reply, acknowledgement, rejection,
 * reply time-out or port closing goes to the process, and the BatchStep it returns is carried out
 * by Apply. Apply shows progress, starts or stops the single-shot reply timer, sends a frame
 * and/or a text command, and on the last step gives the configuration replies back. While a batch
 * runs this object is the dispatcher's configuration handler; previous_ holds the one to put back,
 * both on finishing and in the destructor.
 */
#include "session/ConfigBatch.h"

#include <QTimer>

#include "config/PageWorkflow.h"
#include "serial/LinkService.h"

namespace travo {

// Single-shot, so each request gets exactly one time-out; a closed port abandons the batch through
// LinkClosed.
ConfigBatch::ConfigBatch(LinkService& link, QObject* parent) : QObject(parent), link_(link) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("TimerResposta"));
    timer_->setSingleShot(true);
    timer_->setInterval(kReplyTimeoutMs);
    connect(timer_, &QTimer::timeout, this, &ConfigBatch::TimerRespostaTimer);
    connect(&link_, &LinkService::portClosed, this, &ConfigBatch::LinkClosed);
}

ConfigBatch::~ConfigBatch() {
    // The dispatcher points here only while a batch runs; putting the old handler back keeps it
    // from pointing at a deleted object.
    if (process_.running()) {
        link_.dispatcher().SetConfigHandler(previous_);
    }
}

bool ConfigBatch::ReadAll(const std::vector<std::uint8_t>& identifiers) {
    // The process gets the link's readiness and returns no step when not ready or already running.
    return Started(process_.StartRead(identifiers, link_.isOpen() && link_.linkReady()));
}

bool ConfigBatch::WriteAll(const std::vector<ProfileRecord>& records, bool verify) {
    return Started(process_.StartWrite(records, verify, link_.isOpen() && link_.linkReady()));
}

bool ConfigBatch::Started(const std::optional<BatchStep>& step) {
    if (!step) {
        return false;
    }
    // Saved before taking over, so Apply can restore it on the finishing step.
    previous_ = link_.dispatcher().configHandler();
    link_.dispatcher().SetConfigHandler(this);
    // The first step carries the first request.
    Apply(*step);
    return true;
}

void ConfigBatch::Apply(const BatchStep& step) {
    if (step.progress) {
        // The timer of the last request never runs out while a listener shows the next one.
        timer_->stop();
        // Saved and restored so that a listener calling Abandon during the emit sees announcing_
        // true, and Abandon tells the process this request has not gone out yet.
        const bool outer = announcing_;
        announcing_ = true;
        emit progress(static_cast<int>(step.progress->done), static_cast<int>(step.progress->total),
                      step.progress->identifier);
        announcing_ = outer;
        // The nested Abandon has already restored the handler and emitted finished, so nothing of
        // this step may be sent.
        if (!process_.running()) {
            return;  // a listener stopped everything
        }
    }
    if (step.replyTimer == BatchStep::ReplyTimer::Start) {
        timer_->start();
    } else if (step.replyTimer == BatchStep::ReplyTimer::Stop) {
        timer_->stop();
    }
    if (step.frameCode) {
        link_.SendFrame(*step.frameCode,
                        std::span(step.framePayload.data(), step.framePayload.size()));
    }
    if (step.textCommand) {
        link_.SendText(*step.textCommand);
    }
    // The handler is restored before finished() is emitted, so a listener starting a new batch
    // saves the pages' handler rather than this object.
    if (step.finished) {
        link_.dispatcher().SetConfigHandler(previous_);
        emit finished();
    }
}

void ConfigBatch::Abandon() {
    Apply(process_.Abandon(!announcing_));
}

void ConfigBatch::LinkClosed() {
    // What went out before the port closed may have reached the tracker.
    Abandon();
}

void ConfigBatch::TimerRespostaTimer() {
    Apply(process_.OnReplyTimeout());
}

void ConfigBatch::OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) {
    Apply(process_.OnConfigurationReply(payload, length));
}

void ConfigBatch::OnAcknowledgement() {
    Apply(process_.OnAcknowledgement());
}

void ConfigBatch::OnRejection() {
    Apply(process_.OnRejection());
}

}  // namespace travo
