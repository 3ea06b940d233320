#include "session/ConfigBatch.h"

#include <QTimer>
#include <algorithm>

#include "config/ApnCommand.h"
#include "config/PageWorkflow.h"
#include "link/Protocol.h"
#include "serial/LinkService.h"

namespace travo {

ConfigBatch::ConfigBatch(LinkService& link, QObject* parent) : QObject(parent), link_(link) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("TimerResposta"));
    timer_->setSingleShot(true);
    timer_->setInterval(kReplyTimeoutMs);
    connect(timer_, &QTimer::timeout, this, &ConfigBatch::TimerRespostaTimer);
    connect(&link_, &LinkService::portClosed, this, &ConfigBatch::LinkClosed);
}

ConfigBatch::~ConfigBatch() {
    if (running_) {
        link_.dispatcher().SetConfigHandler(previous_);
    }
}

std::vector<std::uint8_t> ConfigBatch::AllRecords() {
    std::vector<std::uint8_t> ids;
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        ids.push_back(record.identifier);
    }
    return ids;
}

bool ConfigBatch::succeeded() const {
    return !results_.empty() && std::all_of(results_.begin(), results_.end(), [&](const auto& r) {
        return r.outcome == Outcome::Read || r.outcome == Outcome::Verified ||
               (r.outcome == Outcome::Written && !verify_);
    });
}

bool ConfigBatch::Begin() {
    if (running_ || !link_.isOpen() || !link_.linkReady() || results_.empty()) {
        return false;
    }
    running_ = true;
    current_ = 0;
    previous_ = link_.dispatcher().configHandler();
    link_.dispatcher().SetConfigHandler(this);
    SendCurrent();
    return true;
}

bool ConfigBatch::ReadAll(const std::vector<std::uint8_t>& identifiers) {
    if (running_) {
        return false;
    }
    writing_ = false;
    verify_ = false;
    toWrite_.clear();
    results_.clear();
    for (const std::uint8_t id : identifiers) {
        results_.push_back({id, Outcome::NotDone, {}, {}, 0});
    }
    return Begin();
}

bool ConfigBatch::WriteAll(const std::vector<ProfileRecord>& records, bool verify) {
    if (running_) {
        return false;
    }
    writing_ = true;
    verify_ = verify;
    toWrite_ = records;
    results_.clear();
    for (const ProfileRecord& record : records) {
        results_.push_back({record.identifier, Outcome::NotDone, {}, {}, 0});
    }
    return Begin();
}

void ConfigBatch::SendCurrent() {
    RecordResult& result = results_[current_];
    ++result.attempts;
    emit progress(static_cast<int>(current_), static_cast<int>(results_.size()), result.identifier);
    if (!running_) {
        return;  // a listener stopped everything
    }
    timer_->start();
    const std::uint8_t id = result.identifier;
    if (!writing_ || step_ == Step::Verifying) {
        step_ = writing_ ? Step::Verifying : Step::Reading;
        link_.SendFrame(kCmdReadConfiguration, std::span(&id, 1));
        return;
    }
    step_ = Step::Writing;
    const ProfileRecord& record = toWrite_[current_];
    if (id == kApnRecord) {
        link_.SendText(BuildApnCommand(record.values.at(0).text, record.values.at(1).text,
                                       record.values.at(2).text));
    } else {
        link_.SendFrame(kCmdWriteConfiguration,
                        std::span(record.bytes.data(), record.bytes.size()));
    }
}

void ConfigBatch::Next() {
    timer_->stop();
    step_ = Step::Idle;
    ++current_;
    if (current_ >= results_.size()) {
        Finish(Outcome::NotDone);
        return;
    }
    SendCurrent();
}

void ConfigBatch::Finish(Outcome restOutcome) {
    timer_->stop();
    for (std::size_t k = current_; k < results_.size(); ++k) {
        if (results_[k].outcome == Outcome::NotDone) {
            results_[k].outcome = restOutcome;
        }
    }
    running_ = false;
    step_ = Step::Idle;
    link_.dispatcher().SetConfigHandler(previous_);
    emit finished();
}

void ConfigBatch::Abandon() {
    if (!running_) {
        return;
    }
    RecordResult& inFlight = results_[current_];
    if (step_ != Step::Idle && inFlight.outcome == Outcome::NotDone) {
        inFlight.outcome = Outcome::NoAnswer;
    }
    Finish(Outcome::NotDone);
}

void ConfigBatch::LinkClosed() {
    // What went out before the port closed may have reached the tracker.
    Abandon();
}

void ConfigBatch::TimerRespostaTimer() {
    if (!running_) {
        return;
    }
    RecordResult& result = results_[current_];
    // A read back of a write that was acknowledged is not a new write: it has its own tries.
    if (result.attempts < kAttempts) {
        SendCurrent();
        return;
    }
    if (step_ == Step::Verifying) {
        result.outcome = Outcome::Written;  // acknowledged, but its read back went unanswered
    } else {
        result.outcome = Outcome::NoAnswer;
    }
    if (writing_) {
        // The tracker went silent: nothing more is written.
        ++current_;
        Finish(Outcome::NotDone);
        return;
    }
    Next();
}

void ConfigBatch::OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) {
    if (step_ != Step::Reading && step_ != Step::Verifying) {
        return;
    }
    RecordResult& result = results_[current_];
    const auto decoded = DecodeConfigRecord(payload, length);
    if (!decoded || decoded->identifier() != result.identifier) {
        return;  // a late answer to something else
    }
    result.values = decoded->values;
    result.bytes.assign(payload, payload + length);
    if (step_ == Step::Reading) {
        result.outcome = Outcome::Read;
    } else {
        result.outcome = result.bytes == toWrite_[current_].bytes ? Outcome::Verified
                                                                  : Outcome::ReadBackDifferent;
    }
    Next();
}

void ConfigBatch::OnAcknowledgement() {
    if (step_ != Step::Writing) {
        return;
    }
    RecordResult& result = results_[current_];
    result.outcome = Outcome::Written;
    if (!verify_) {
        Next();
        return;
    }
    result.attempts = 0;
    step_ = Step::Verifying;
    SendCurrent();
}

void ConfigBatch::OnRejection() {
    if (step_ == Step::Idle) {
        return;
    }
    results_[current_].outcome = step_ == Step::Verifying ? Outcome::Written : Outcome::Rejected;
    Next();
}

const char* OutcomeText(ConfigBatch::Outcome outcome) {
    switch (outcome) {
        case ConfigBatch::Outcome::NotDone:
            return "não feito";
        case ConfigBatch::Outcome::Read:
            return "lido";
        case ConfigBatch::Outcome::Written:
            return "gravado, sem verificação";
        case ConfigBatch::Outcome::Verified:
            return "gravado e verificado";
        case ConfigBatch::Outcome::Rejected:
            return "recusado pelo equipamento";
        case ConfigBatch::Outcome::NoAnswer:
            return "sem resposta do equipamento";
        case ConfigBatch::Outcome::ReadBackDifferent:
            return "gravado, mas lido diferente";
    }
    return "";
}

}  // namespace travo
