#include "firmware/LineRateNegotiation.h"

#include <algorithm>

namespace travo {
namespace {

constexpr int Ticks(int ms) {
    return (ms + LineRateNegotiation::kTickMs - 1) / LineRateNegotiation::kTickMs;
}

constexpr int kProposalWaitTicks = Ticks(boot::kRateProposalWaitMs);
constexpr int kCheckWaitTicks = Ticks(boot::kRateCheckWaitMs);
constexpr int kSilenceTicks = Ticks(boot::kRaisedSilenceMs);

BootRequest RateRequest(std::uint8_t code, std::uint32_t rate) {
    BootRequest request;
    request.code = code;
    const auto bytes = boot::EncodeLineRate(rate);
    std::copy(bytes.begin(), bytes.end(), request.payload.begin());
    request.length = boot::kLineRateLength;
    return request;
}

}  // namespace

std::string LineRateText(std::uint32_t rate) {
    return std::to_string(rate) + " bit/s";
}

void LineRateNegotiation::Reset(std::uint32_t maxRate) {
    maxRate_ = maxRate;
    rate_ = boot::kBaseLineRate;
    phase_ = Phase::Idle;
    attempts_ = 0;
    waitTicks_ = 0;
    silentTicks_ = 0;
    faultBaseline_.reset();
    refusals_ = 0;
}

BootRequest LineRateNegotiation::Proposal() const {
    boot::LineRateProposal proposal;
    for (const std::uint32_t rate : boot::kRaisedLineRates) {
        if (rate <= maxRate_) {
            proposal.rates[proposal.count++] = rate;
        }
    }
    BootRequest request;
    request.code = boot::kCmdLineRate;
    request.length = boot::EncodeLineRateProposal(proposal, request.payload.data());
    return request;
}

LineRateAction LineRateNegotiation::Tick(bool transferring, std::uint64_t linkFaults, bool busy) {
    LineRateAction action;
    switch (phase_) {
        case Phase::Idle:
            if (!transferring) {
                break;
            }
            if (Proposal().length == 0) {
                // Capped at the base rate: the exchange stays as it always was.
                phase_ = Phase::Settled;
                break;
            }
            phase_ = Phase::Proposing;
            attempts_ = boot::kRateProposalAttempts;
            waitTicks_ = 0;
            [[fallthrough]];
        case Phase::Proposing:
        case Phase::Checking:
            if (waitTicks_ > 0) {
                --waitTicks_;
            } else if (attempts_ == 0) {
                // No answer to the proposal (a bootloader that does not know it), or no
                // acknowledgement at the new rate: the base rate for the rest of the update.
                action = FallBack(false);
            } else if (!busy) {
                --attempts_;
                if (phase_ == Phase::Proposing) {
                    action.request = Proposal();
                    waitTicks_ = kProposalWaitTicks;
                } else {
                    action.request = RateRequest(boot::kCmdLineRateCheck, rate_);
                    waitTicks_ = kCheckWaitTicks;
                }
            }
            break;
        case Phase::Raised: {
            if (!faultBaseline_) {
                // What the link threw away around the switch does not count.
                faultBaseline_ = linkFaults;
            }
            ++silentTicks_;
            const std::uint64_t faults = linkFaults - *faultBaseline_ + refusals_;
            if ((faults > boot::kMaxRaisedFaults || silentTicks_ >= kSilenceTicks) && !busy) {
                action = FallBack(true);
            }
            break;
        }
        case Phase::Settled:
            break;
    }
    return action;
}

bool LineRateNegotiation::OnReply(std::uint8_t code, const std::uint8_t* payload,
                                  std::uint16_t length, LineRateAction& action) {
    silentTicks_ = 0;
    if (code == boot::kReplyLineRate) {
        const auto chosen = boot::DecodeLineRate(payload, length);
        if (!chosen || phase_ != Phase::Proposing) {
            return chosen.has_value();
        }
        if (!boot::IsRaisedLineRate(*chosen) || *chosen > maxRate_) {
            // None taken: the update goes on as it began.
            phase_ = Phase::Settled;
            return true;
        }
        // Switch, then check: the first check request goes out at the next evaluation, after
        // the port has changed.
        phase_ = Phase::Checking;
        rate_ = *chosen;
        attempts_ = boot::kRateCheckAttempts;
        waitTicks_ = 0;
        action.lineRate = rate_;
        return true;
    }
    if (phase_ == Phase::Checking && ((code == boot::kReplyAck && length == boot::kAckLength &&
                                       payload[0] == boot::kCmdLineRateCheck) ||
                                      code == boot::kReplyPacketRequest)) {
        // The acknowledgement, or a packet request the bootloader sends only once it has
        // taken the check: either came through at the new rate.
        phase_ = Phase::Raised;
        faultBaseline_.reset();
        refusals_ = 0;
        return code == boot::kReplyAck;
    }
    if (code == boot::kReplyAck && length == boot::kAckLength &&
        payload[0] == boot::kCmdLineRateCheck) {
        return true;  // a repeated check acknowledged again
    }
    if (phase_ == Phase::Raised && code == boot::kReplyNack) {
        ++refusals_;
    }
    return false;
}

LineRateAction LineRateNegotiation::FallBack(bool tell) {
    LineRateAction action;
    if (tell) {
        // Said at the raised rate, so that a bootloader that still hears it goes back at once
        // instead of after its own silence.
        action.request = RateRequest(boot::kCmdLineRate, boot::kBaseLineRate);
    }
    if (rate_ != boot::kBaseLineRate) {
        rate_ = boot::kBaseLineRate;
        action.lineRate = rate_;
    }
    phase_ = Phase::Settled;
    return action;
}

LineRateAction LineRateNegotiation::End() {
    LineRateAction action;
    if (rate_ != boot::kBaseLineRate) {
        rate_ = boot::kBaseLineRate;
        action.lineRate = rate_;
    }
    phase_ = Phase::Idle;
    return action;
}

}  // namespace travo
