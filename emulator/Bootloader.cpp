#include "emulator/Bootloader.h"

#include <algorithm>

#include "link/ByteOrder.h"

namespace travo::emu {
namespace {

using Clock = Bootloader::Clock;

BootReply Reply(std::uint8_t code, std::initializer_list<std::uint8_t> payload) {
    BootReply reply;
    reply.code = code;
    std::copy(payload.begin(), payload.end(), reply.payload.begin());
    reply.length = static_cast<std::uint16_t>(payload.size());
    return reply;
}

BootReply RateChange(std::uint32_t rate) {
    BootReply change;
    change.rateAfter = rate;
    return change;
}

Clock::time_point After(Clock::time_point now, double seconds) {
    return now +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

bool Bootloader::Handle(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                        Clock::time_point now, Replies& out) {
    if (mode_ == Mode::Application) {
        if (code != boot::kCmdEnter && code != boot::kCmdIdentify) {
            return false;
        }
        // The application restarts into the bootloader and says nothing.
        ++counters_.requests;
        mode_ = Mode::Idle;
        restartAt_.reset();
        lastRequestAt_ = now;
        return true;
    }
    if (code == boot::kCmdLineRateCheck && settings_.faults.loseRateCheck) {
        return true;  // lost on its way: the bootloader never sees it
    }
    heardAt_ = now;
    // Only update requests keep the bootloader waiting for the tool.
    const bool knowsWindow = settings_.window > 1;
    if ((code >= boot::kCmdIdentify && code <= boot::kCmdLineRateCheck) ||
        (code == boot::kCmdWindow && knowsWindow)) {
        lastRequestAt_ = now;
    }
    switch (code) {
        case boot::kCmdIdentify:
            ++counters_.requests;
            if (!settings_.faults.silentIdentification) {
                out.push_back(Reply(boot::kReplyIdentification, {settings_.model}));
            }
            break;
        case boot::kCmdStart:
            ++counters_.requests;
            Start(payload, length, now, out);
            break;
        case boot::kCmdCancel:
            ++counters_.requests;
            Cancel(now, out);
            break;
        case boot::kCmdPacket:
            ++counters_.requests;
            TakePacket(payload, length, now, out);
            break;
        case boot::kCmdPacketRefused:
            ++counters_.requests;
            TakePacketRefused(payload, length, out);
            break;
        case boot::kCmdLineRate:
            ++counters_.requests;
            ProposeRate(payload, length, now, out);
            break;
        case boot::kCmdLineRateCheck:
            ++counters_.requests;
            CheckRate(payload, length, now, out);
            break;
        case boot::kCmdWindow:
            if (!knowsWindow) {
                ++counters_.ignored;
                break;
            }
            ++counters_.requests;
            TakeWindowOffer(payload, length, out);
            break;
        default:
            // 0xB0 (already here), the application's requests and anything unknown.
            ++counters_.ignored;
            break;
    }
    Tick(now, out);
    return true;
}

void Bootloader::Tick(Clock::time_point now, Replies& out) {
    if (ratePhase_ == RatePhase::Checking && checkUntil_ && now >= *checkUntil_) {
        // No check at the new rate: the transfer goes on at the base rate.
        FallBack(now, out);
    }
    if (ratePhase_ == RatePhase::Raised &&
        (raisedFaults_ > boot::kMaxRaisedFaults ||
         ((mode_ == Mode::Transfer || mode_ == Mode::Idle) && now >= heardAt_ + kRaisedSilence))) {
        // The raised line does not carry: back to the base rate, where the tool finds it.
        FallBack(now, out);
    }
    if (lateAt_ && now >= *lateAt_) {
        // The held answer arrives now, whatever has happened since.
        lateAt_.reset();
        const std::vector<std::uint8_t> answer = std::move(lateAnswer_);
        lateAnswer_.clear();
        TakePacket(answer.data(), static_cast<std::uint16_t>(answer.size()), now, out);
    }
    if (mode_ == Mode::Writing && verdictAt_ && now >= *verdictAt_) {
        verdictAt_.reset();
        SendVerdict(settings_.faults.verdict, out);
        return;
    }
    if (mode_ == Mode::Writing && repeatAt_ && now >= *repeatAt_) {
        // The transfer end again: the tool may have missed it, and it tells the tool that the
        // tracker is still writing.
        SendTransferEnd(out);
        repeatAt_ = now + std::chrono::seconds(boot::kTransferEndRepeatSeconds);
        return;
    }
    if (mode_ == Mode::Transfer && repeatAt_ && now >= *repeatAt_) {
        if (repeats_ < boot::kPacketRequestRepeats) {
            const int repeats = repeats_ + 1;
            AskAgain(now, out);
            repeats_ = repeats;
        } else {
            // Nobody answers: give up without a word; the tool's watchdog tells its user.
            repeatAt_.reset();
            mode_ = Mode::Idle;
            End(UpdateEnd::Abandoned, 0);
        }
        return;
    }
    if (mode_ == Mode::Idle &&
        ((restartAt_ && now >= *restartAt_) || now >= lastRequestAt_ + kIdleTimeout)) {
        // The old application runs again.
        restartAt_.reset();
        mode_ = Mode::Application;
        LeaveForApplication(out);
    }
}

void Bootloader::NoteBadLine(Clock::time_point now, Replies& out) {
    if (ratePhase_ == RatePhase::Raised) {
        ++raisedFaults_;
        Tick(now, out);
    }
}

bool Bootloader::CorruptsReply(std::uint8_t code) {
    return ratePhase_ == RatePhase::Raised && settings_.faults.raisedCorruptFraction > 0 &&
           code != boot::kReplyAck && random_.Chance(settings_.faults.raisedCorruptFraction);
}

bool Bootloader::Supported(std::uint32_t rate) const {
    return boot::IsRaisedLineRate(rate) && rate <= settings_.maxLineRate;
}

void Bootloader::ProposeRate(const std::uint8_t* payload, std::uint16_t length,
                             Clock::time_point now, Replies& out) {
    if (mode_ != Mode::Transfer) {
        ++counters_.ignored;  // only a transfer changes the rate
        return;
    }
    const std::optional<boot::LineRateProposal> proposal =
        boot::DecodeLineRateProposal(payload, length);
    if (!proposal) {
        Refuse(boot::kCmdLineRate, boot::kReasonUnspecified, 0, out);
        return;
    }
    std::uint32_t chosen = boot::kBaseLineRate;
    for (std::uint8_t i = 0; i < proposal->count; ++i) {
        if (Supported(proposal->rates[i])) {
            chosen = proposal->rates[i];
            break;
        }
    }
    const auto bytes = boot::EncodeLineRate(chosen);
    BootReply reply = Reply(boot::kReplyLineRate, {bytes[0], bytes[1], bytes[2], bytes[3]});
    // No packet is asked for while the line changes; a packet answer meanwhile is not taken.
    repeatAt_.reset();
    if (chosen != lineRate_) {
        reply.rateAfter = chosen;
        lineRate_ = chosen;
        ++counters_.rateChanges;
    }
    out.push_back(reply);
    if (reply.rateAfter && chosen != boot::kBaseLineRate) {
        ratePhase_ = RatePhase::Checking;
        checkUntil_ = now + kRateCheckWindow;
        return;
    }
    // The base rate (none taken, or the tool going back), or the rate already in force: the
    // transfer goes on at once.
    if (chosen == boot::kBaseLineRate) {
        ratePhase_ = RatePhase::Base;
        checkUntil_.reset();
    }
    repeats_ = 0;
    AskAgain(now, out);
}

void Bootloader::CheckRate(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
                           Replies& out) {
    const std::optional<std::uint32_t> rate = boot::DecodeLineRate(payload, length);
    if (mode_ != Mode::Transfer || !rate || *rate != lineRate_ || ratePhase_ == RatePhase::Base) {
        return;  // nothing to check: a late copy, or a rate given up meanwhile
    }
    out.push_back(Reply(boot::kReplyAck, {boot::kCmdLineRateCheck}));
    if (ratePhase_ == RatePhase::Checking) {
        ratePhase_ = RatePhase::Raised;
        checkUntil_.reset();
        raisedFaults_ = 0;
        repeats_ = 0;
        AskAgain(now, out);
    }
}

bool Bootloader::ReturnToBaseRate() {
    ratePhase_ = RatePhase::Base;
    checkUntil_.reset();
    raisedFaults_ = 0;
    if (lineRate_ == boot::kBaseLineRate) {
        return false;
    }
    lineRate_ = boot::kBaseLineRate;
    ++counters_.rateChanges;
    return true;
}

void Bootloader::FallBack(Clock::time_point now, Replies& out) {
    if (!ReturnToBaseRate()) {
        return;
    }
    out.push_back(RateChange(lineRate_));
    if (mode_ == Mode::Transfer) {
        // Asked again at the base rate, with all its repeats.
        repeats_ = 0;
        AskAgain(now, out);
    }
}

void Bootloader::LeaveForApplication(Replies& out) {
    // A new start of the bootloader: no window until the tool offers one again.
    windowOffered_ = 1;
    // The application knows only the base rate; the reply before it still goes at the old one.
    if (!ReturnToBaseRate()) {
        return;
    }
    if (!out.empty() && out.back().code != 0 && !out.back().rateAfter) {
        out.back().rateAfter = lineRate_;
    } else {
        out.push_back(RateChange(lineRate_));
    }
}

int Bootloader::MillisecondsUntilDue(Clock::time_point now) const {
    std::optional<Clock::time_point> due;
    if (mode_ == Mode::Writing) {
        due = verdictAt_;
        if (repeatAt_ && (!due || *repeatAt_ < *due)) {
            due = repeatAt_;
        }
    } else if (mode_ == Mode::Transfer) {
        due = repeatAt_;
    } else if (mode_ == Mode::Idle) {
        due = lastRequestAt_ + kIdleTimeout;
        if (restartAt_ && *restartAt_ < *due) {
            due = restartAt_;
        }
    }
    const auto sooner = [&due](std::optional<Clock::time_point> when) {
        if (when && (!due || *when < *due)) {
            due = when;
        }
    };
    if (ratePhase_ == RatePhase::Checking) {
        sooner(checkUntil_);
    }
    if (ratePhase_ == RatePhase::Raised && (mode_ == Mode::Transfer || mode_ == Mode::Idle)) {
        sooner(heardAt_ + kRaisedSilence);
    }
    if (lateAt_ && (!due || *lateAt_ < *due)) {
        due = lateAt_;
    }
    if (!due) {
        return -1;
    }
    if (*due <= now) {
        return 0;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

void Bootloader::Start(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
                       Replies& out) {
    if (mode_ == Mode::Writing) {
        // Only a cancellation is refused for that reason; a start gets no reason.
        Refuse(boot::kCmdStart, boot::kReasonUnspecified, 0, out);
        return;
    }
    const std::optional<boot::StartRequest> start = boot::DecodeStart(payload, length);
    if (settings_.faults.refuseStart || !start || start->packetCount == 0 ||
        start->packetCount > kMaxPacketCount) {
        Refuse(boot::kCmdStart, boot::kReasonUnspecified, 0, out);
        return;
    }
    if (settings_.faults.firmwareId && start->firmwareId != *settings_.faults.firmwareId) {
        Refuse(boot::kCmdStart, boot::kReasonFirmwareId, 0, out);
        return;
    }
    if (mode_ == Mode::Transfer) {
        // The acknowledgement was lost and the tool asks again: begin once more from packet 1.
        End(UpdateEnd::Restarted, 0);
    }
    ++counters_.updatesStarted;
    start_ = *start;
    const std::uint16_t count = start->packetCount;
    order_.clear();
    for (std::uint16_t n = boot::kFirstPacket; n <= count; ++n) {
        order_.push_back(n);
    }
    if (settings_.faults.outOfOrder) {
        for (std::size_t k = 0; k + 1 < order_.size(); k += 2) {
            std::swap(order_[k], order_[k + 1]);
        }
    }
    if (settings_.faults.pastEnd) {
        order_.push_back(static_cast<std::uint16_t>(count + 1));
    }
    position_ = 0;
    sentUpTo_ = 0;
    refusals_.clear();
    window_ = windowOffered_;
    data_.assign(count, {});
    received_.assign(count, false);
    refusedOnce_ = false;
    lateOnce_ = false;
    lateAt_.reset();
    restartAt_.reset();
    verdictAt_.reset();
    mode_ = Mode::Transfer;
    out.push_back(Reply(boot::kReplyAck, {boot::kCmdStart}));
    RequestNext(now, out);
}

void Bootloader::Cancel(Clock::time_point now, Replies& out) {
    if (settings_.faults.ignoreCancel) {
        return;
    }
    if (mode_ == Mode::Writing) {
        Refuse(boot::kCmdCancel, boot::kReasonNotReady, 0, out);
        return;
    }
    if (mode_ == Mode::Transfer) {
        repeatAt_.reset();
        mode_ = Mode::Idle;
        End(UpdateEnd::Cancelled, 0);
    }
    out.push_back(Reply(boot::kReplyAck, {boot::kCmdCancel}));
    restartAt_ = now + kRestartAfterCancel;
}

void Bootloader::TakeWindowOffer(const std::uint8_t* payload, std::uint16_t length, Replies& out) {
    if (mode_ == Mode::Writing || payload == nullptr || length != boot::kWindowLength ||
        payload[0] == 0) {
        ++counters_.ignored;
        return;
    }
    windowOffered_ = std::min(payload[0], settings_.window);
    out.push_back(Reply(boot::kReplyWindow, {windowOffered_}));
}

void Bootloader::TakePacket(const std::uint8_t* payload, std::uint16_t length,
                            Clock::time_point now, Replies& out) {
    if (mode_ != Mode::Transfer || !repeatAt_) {
        return;  // no request under way: nothing to check it against
    }
    const std::uint16_t wanted = Requested();
    const std::optional<boot::PacketView> packet = boot::DecodePacket(payload, length);
    const std::optional<std::size_t> at =
        packet ? OutstandingPosition(packet->number) : std::nullopt;
    if (at && settings_.faults.lateAnswer == packet->number && !lateOnce_) {
        lateOnce_ = true;
        lateAnswer_.assign(payload, payload + length);
        lateAt_ = now + kLateAnswerDelay;
        return;
    }
    if (packet && !at && Received(packet->number)) {
        // A late answer to a request this bootloader repeated, crossing the answer it has
        // already taken: refusing it would make the tool answer the current request twice,
        // and so on for every packet after it.
        ++counters_.staleAnswers;
        return;
    }
    std::uint16_t askAgain = wanted;
    if (!packet) {
        // The refusal names the packet the answer claims to be, when it carries a number; one
        // of the window's is asked for again at once, any other name for the awaited one.
        const std::uint16_t named = payload != nullptr && length >= 2 ? GetU16BE(payload) : wanted;
        Refuse(boot::kCmdPacket, boot::kReasonPacketData, named, out);
        if (OutstandingPosition(named)) {
            askAgain = named;
        }
    } else if (!at) {
        Refuse(boot::kCmdPacket, boot::kReasonPacketNumber, packet->number, out);
    } else if (packet->number > start_.packetCount ||
               (settings_.faults.refusePacket == packet->number && !refusedOnce_)) {
        // Data for a packet past the image, or the refusal fault: the data is not taken.
        refusedOnce_ = refusedOnce_ || settings_.faults.refusePacket == packet->number;
        Refuse(boot::kCmdPacket, boot::kReasonPacketData, packet->number, out);
        askAgain = packet->number;
    } else {
        data_[packet->number - 1].assign(packet->data, packet->data + packet->dataLength);
        received_[packet->number - 1] = true;
        ++counters_.packetsAccepted;
        if (*at == position_) {
            RequestNext(now, out);
        }
        return;
    }
    // After a refusal the packet is requested again, a few times; then the update fails. The
    // refusals are counted for each packet: the window's others do not add to them.
    if (++refusals_[askAgain] >= kMaxRefusals) {
        SendVerdict(boot::kVerdictPacketWriteError, out);
        return;
    }
    repeats_ = 0;
    SendRequest(askAgain, now, out);
}

void Bootloader::TakePacketRefused(const std::uint8_t* payload, std::uint16_t length,
                                   Replies& out) {
    const std::optional<std::uint16_t> number = boot::DecodePacketNumber(payload, length);
    if (mode_ != Mode::Transfer || !repeatAt_ || !number || !OutstandingPosition(*number)) {
        return;  // not about a packet requested: a late answer to an earlier request
    }
    SendVerdict(boot::kVerdictPacketWriteError, out);
}

void Bootloader::RequestNext(Clock::time_point now, Replies& out) {
    repeats_ = 0;
    while (position_ < order_.size() && ReceivedAt(position_)) {
        ++position_;
    }
    sentUpTo_ = std::max(sentUpTo_, position_);
    if (settings_.faults.stopAfter && position_ >= *settings_.faults.stopAfter &&
        position_ < order_.size()) {
        repeatAt_.reset();
        mode_ = Mode::Idle;
        End(UpdateEnd::Stopped, 0);
        return;
    }
    if (position_ < order_.size()) {
        Fill(now, out);
        repeatAt_ = now + std::chrono::seconds(boot::kPacketRequestRetrySeconds);
        return;
    }
    // Every packet is in: the transfer ends and the new firmware is written; the transfer end
    // is repeated until the verdict.
    SendTransferEnd(out);
    repeatAt_ = now + std::chrono::seconds(boot::kTransferEndRepeatSeconds);
    mode_ = Mode::Writing;
    verdictAt_ = After(now, settings_.writeSeconds);
}

void Bootloader::Fill(Clock::time_point now, Replies& out) {
    std::size_t limit = std::min(order_.size(), position_ + window_);
    if (settings_.faults.stopAfter) {
        limit = std::min<std::size_t>(limit, *settings_.faults.stopAfter);
    }
    // The request past the end comes once every packet is in, as a confused bootloader's would.
    if (settings_.faults.pastEnd && limit == order_.size() && position_ + 1 < order_.size()) {
        --limit;
    }
    while (sentUpTo_ < limit) {
        SendRequest(order_[sentUpTo_], now, out);
        ++sentUpTo_;
    }
}

void Bootloader::AskAgain(Clock::time_point now, Replies& out) {
    for (std::size_t k = position_; k < sentUpTo_; ++k) {
        if (!ReceivedAt(k)) {
            SendRequest(order_[k], now, out);
        }
    }
    Fill(now, out);
    repeats_ = 0;
    repeatAt_ = now + std::chrono::seconds(boot::kPacketRequestRetrySeconds);
}

void Bootloader::SendRequest(std::uint16_t number, Clock::time_point now, Replies& out) {
    const auto encoded = boot::EncodePacketNumber(number);
    out.push_back(Reply(boot::kReplyPacketRequest, {encoded[0], encoded[1]}));
    ++counters_.packetRequests;
    repeatAt_ = now + std::chrono::seconds(boot::kPacketRequestRetrySeconds);
}

std::optional<std::size_t> Bootloader::OutstandingPosition(std::uint16_t number) const {
    for (std::size_t k = position_; k < sentUpTo_; ++k) {
        if (order_[k] == number && !ReceivedAt(k)) {
            return k;
        }
    }
    return std::nullopt;
}

bool Bootloader::ReceivedAt(std::size_t position) const {
    return Received(order_[position]);
}

void Bootloader::Refuse(std::uint8_t request, std::uint8_t reason, std::uint16_t packet,
                        Replies& out) {
    const auto nack = boot::EncodeNack({request, reason, packet});
    out.push_back(Reply(boot::kReplyNack, {nack[0], nack[1], nack[2], nack[3]}));
    ++counters_.refusals;
}

void Bootloader::SendVerdict(std::uint8_t verdict, Replies& out) {
    repeatAt_.reset();
    verdictAt_.reset();
    // Success starts the new application; after a failure the bootloader stays.
    mode_ = verdict == boot::kVerdictOk ? Mode::Application : Mode::Idle;
    // Reported before the verdict goes out, so whoever reads the verdict finds the report.
    End(UpdateEnd::Verdict, verdict);
    if (!settings_.faults.loseVerdict && !settings_.faults.loseTransferEnd) {
        out.push_back(Reply(boot::kReplyVerdict, {verdict}));
    }
    if (mode_ == Mode::Application) {
        LeaveForApplication(out);
    }
}

void Bootloader::SendTransferEnd(Replies& out) {
    if (!settings_.faults.loseTransferEnd) {
        out.push_back(Reply(boot::kReplyTransferEnd, {}));
    }
}

void Bootloader::End(UpdateEnd end, std::uint8_t verdict) {
    if (observer_ == nullptr) {
        return;
    }
    UpdateResult result;
    result.end = end;
    result.verdict = verdict;
    result.version = start_.version;
    Sha256 hash;
    for (std::size_t k = 0; k < data_.size(); ++k) {
        if (received_[k]) {
            ++result.packets;
            result.bytes += data_[k].size();
            hash.Update(data_[k].data(), data_[k].size());
        }
    }
    result.digest = hash.Finish();
    observer_->OnUpdateEnded(result);
}

bool Bootloader::Received(std::uint16_t number) const {
    return number >= boot::kFirstPacket && number <= received_.size() && received_[number - 1];
}

std::uint16_t Bootloader::Requested() const {
    return position_ < order_.size() ? order_[position_] : 0;
}

}  // namespace travo::emu
