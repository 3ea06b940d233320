/*
 * Runs a batch of configuration reads or writes as a state machine. StartRead and StartWrite fill
 * results_ with one NotDone entry per record, and Begin sends the first request. Each handler
 * (reply, acknowledgement, rejection, time-out) sets the current record's outcome and returns the
 * next BatchStep through SendCurrent, Next or Finish. phase_ names the reply the current request
 * awaits, so handlers ignore anything that does not fit it. current_ indexes results_ and, when
 * writing, toWrite_ too. running_ blocks a new start until Finish clears it.
 */
#include "config/BatchProcess.h"

#include <algorithm>

#include "config/ApnCommand.h"
#include "config/ConfigCodec.h"
#include "link/Protocol.h"

namespace travo {

std::vector<std::uint8_t> BatchProcess::AllRecords() {
    std::vector<std::uint8_t> ids;
    for (const ConfigRecordDescriptor& record : ConfigRecordTable()) {
        ids.push_back(record.identifier);
    }
    return ids;
}

bool BatchProcess::succeeded() const {
    // An empty batch is not a success. Written counts only when no read back was asked for.
    return !results_.empty() && std::all_of(results_.begin(), results_.end(), [&](const auto& r) {
        return r.outcome == Outcome::Read || r.outcome == Outcome::Verified ||
               (r.outcome == Outcome::Written && !verify_);
    });
}

std::optional<BatchStep> BatchProcess::Begin(bool linkReady) {
    // The caller has already replaced the results, so a refused start leaves the new, not-done
    // list in place.
    if (!linkReady || results_.empty()) {
        return std::nullopt;
    }
    running_ = true;
    current_ = 0;
    return SendCurrent();
}

std::optional<BatchStep> BatchProcess::StartRead(const std::vector<std::uint8_t>& identifiers,
                                                 bool linkReady) {
    // Refused before anything is cleared, so the running batch keeps its state.
    if (running_) {
        return std::nullopt;
    }
    writing_ = false;
    verify_ = false;
    toWrite_.clear();
    results_.clear();
    for (const std::uint8_t id : identifiers) {
        results_.push_back({id, Outcome::NotDone, {}, {}, 0});
    }
    return Begin(linkReady);
}

std::optional<BatchStep> BatchProcess::StartWrite(const std::vector<ProfileRecord>& records,
                                                  bool verify, bool linkReady) {
    if (running_) {
        return std::nullopt;
    }
    writing_ = true;
    verify_ = verify;
    toWrite_ = records;
    results_.clear();
    for (const ProfileRecord& record : records) {
        results_.push_back({record.identifier, Outcome::NotDone, {}, {}, 0});
    }
    return Begin(linkReady);
}

BatchStep BatchProcess::SendCurrent() {
    RecordResult& result = results_[current_];
    // attempts counts every send of this record in its current phase. OnReplyTimeout resends until
    // it reaches kAttempts (3).
    ++result.attempts;
    BatchStep step;
    step.progress = BatchStep::Progress{current_, results_.size(), result.identifier};
    step.replyTimer = BatchStep::ReplyTimer::Start;
    const std::uint8_t id = result.identifier;
    // A read and a write's read back both send the read command with the record's identifier as
    // payload. The Verifying phase set by OnAcknowledgement is what picks the read back over a new
    // write.
    if (!writing_ || phase_ == Phase::Verifying) {
        phase_ = writing_ ? Phase::Verifying : Phase::Reading;
        step.frameCode = kCmdReadConfiguration;
        step.framePayload = {id};
        return step;
    }
    phase_ = Phase::Writing;
    const ProfileRecord& record = toWrite_[current_];
    // The APN record goes as a text command built from its first three values; values.at throws if
    // the record holds fewer.
    if (id == kApnRecord) {
        step.textCommand = BuildApnCommand(record.values.at(0).text, record.values.at(1).text,
                                           record.values.at(2).text);
    } else {
        step.frameCode = kCmdWriteConfiguration;
        step.framePayload = record.bytes;
    }
    return step;
}

BatchStep BatchProcess::Next() {
    // Resetting to Idle before SendCurrent makes the next record of a write batch start with a
    // write, not a read back.
    phase_ = Phase::Idle;
    ++current_;
    if (current_ >= results_.size()) {
        return Finish(Outcome::NotDone);
    }
    return SendCurrent();
}

BatchStep BatchProcess::Finish(Outcome restOutcome) {
    // Only entries from current_ on that are still NotDone take restOutcome; every outcome already
    // set is kept.
    for (std::size_t k = current_; k < results_.size(); ++k) {
        if (results_[k].outcome == Outcome::NotDone) {
            results_[k].outcome = restOutcome;
        }
    }
    running_ = false;
    phase_ = Phase::Idle;
    BatchStep step;
    step.replyTimer = BatchStep::ReplyTimer::Stop;
    step.finished = true;
    return step;
}

BatchStep BatchProcess::Abandon(bool lastRequestSent) {
    if (!running_) {
        return {};
    }
    RecordResult& inFlight = results_[current_];
    // A first request whose progress was still being shown never went out; a retry's first
    // request did.
    const bool requestOut = lastRequestSent || inFlight.attempts > 1;
    // An Idle phase means no request is out. attempts above 1 means an earlier send of this same
    // request already went out.
    if (phase_ != Phase::Idle && requestOut && inFlight.outcome == Outcome::NotDone) {
        inFlight.outcome = Outcome::NoAnswer;
    }
    return Finish(Outcome::NotDone);
}

BatchStep BatchProcess::OnReplyTimeout() {
    if (!running_) {
        return {};
    }
    RecordResult& result = results_[current_];
    // A read back of a write that was acknowledged is not a new write: it has its own tries.
    if (result.attempts < kAttempts) {
        // OnAcknowledgement resets attempts to 0, so the read back gets its own three tries.
        return SendCurrent();
    }
    if (phase_ == Phase::Verifying) {
        result.outcome = Outcome::Written;  // acknowledged, but its read back went unanswered
    } else {
        result.outcome = Outcome::NoAnswer;
    }
    if (writing_) {
        // The tracker went silent: nothing more is written.
        ++current_;
        // Moves past the record just marked so Finish only touches later ones, which all stay
        // NotDone.
        return Finish(Outcome::NotDone);
    }
    // In a read batch a silent record is skipped and the batch goes on to the next.
    return Next();
}

BatchStep BatchProcess::OnConfigurationReply(const std::uint8_t* payload, std::size_t length) {
    if (phase_ != Phase::Reading && phase_ != Phase::Verifying) {
        return {};
    }
    RecordResult& result = results_[current_];
    const auto decoded = DecodeConfigRecord(payload, length);
    // Neither state nor timer changes, so the request stays in flight until its own reply or the
    // time-out.
    if (!decoded || decoded->identifier() != result.identifier) {
        return {};  // a late answer to something else
    }
    result.values = decoded->values;
    result.bytes.assign(payload, payload + length);
    if (phase_ == Phase::Reading) {
        result.outcome = Outcome::Read;
    } else {
        // The whole payload read back is compared with the bytes that were sent in the write
        // frame.
        result.outcome = result.bytes == toWrite_[current_].bytes ? Outcome::Verified
                                                                  : Outcome::ReadBackDifferent;
    }
    return Next();
}

BatchStep BatchProcess::OnAcknowledgement() {
    if (phase_ != Phase::Writing) {
        return {};
    }
    RecordResult& result = results_[current_];
    result.outcome = Outcome::Written;
    if (!verify_) {
        return Next();
    }
    // Restarts the count so the read back has kAttempts tries of its own.
    result.attempts = 0;
    phase_ = Phase::Verifying;
    return SendCurrent();
}

BatchStep BatchProcess::OnRejection() {
    if (phase_ == Phase::Idle) {
        return {};
    }
    // A refused read back keeps Written, because the write itself was acknowledged.
    results_[current_].outcome = phase_ == Phase::Verifying ? Outcome::Written : Outcome::Rejected;
    return Next();
}

const char* OutcomeText(BatchProcess::Outcome outcome) {
    switch (outcome) {
        case BatchProcess::Outcome::NotDone:
            return "não feito";
        case BatchProcess::Outcome::Read:
            return "lido";
        case BatchProcess::Outcome::Written:
            return "gravado, sem verificação";
        case BatchProcess::Outcome::Verified:
            return "gravado e verificado";
        case BatchProcess::Outcome::Rejected:
            return "recusado pelo equipamento";
        case BatchProcess::Outcome::NoAnswer:
            return "sem resposta do equipamento";
        case BatchProcess::Outcome::ReadBackDifferent:
            return "gravado, mas lido diferente";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

}  // namespace travo
