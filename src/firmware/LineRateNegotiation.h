#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "firmware/BootloaderProtocol.h"

// The tool's side of the line rate change in a firmware update (docs/firmware-update.md, "A
// faster line"): once the start is accepted it proposes its raised rates (0xB6), switches to
// the rate the bootloader takes (0x37), checks it with one exchange (0xB7, acknowledged 0x32
// B7), and keeps watching the raised line; anything wrong brings it back to the base rate,
// where the update goes on. Plain logic, stepped by the update's 50-ms evaluation.
namespace travo {

// A frame for the tracker: the code and its payload, sent through the link's frame builder.
struct BootRequest {
    std::uint8_t code = 0;
    std::array<std::uint8_t, boot::kMaxPacketLength> payload{};
    std::uint16_t length = 0;

    std::span<const std::uint8_t> bytes() const { return {payload.data(), length}; }
};

// What the negotiation asks for: a request, sent at the rate in force, and then a new rate for
// the port, taken once everything written before it has left the line.
struct LineRateAction {
    std::optional<BootRequest> request;
    std::optional<std::uint32_t> lineRate;
};

// "921600 bit/s": the rate in force, as the update window and travo-cli show it.
std::string LineRateText(std::uint32_t rate);

class LineRateNegotiation {
public:
    static constexpr int kTickMs = 50;  // the update's evaluation

    enum class Phase : std::uint8_t {
        Idle,       // no update, or the start not yet accepted
        Proposing,  // 0xB6 sent, waiting for 0x37
        Checking,   // switched, 0xB7 sent, waiting for 0x32 B7
        Raised,     // the raised rate is in force and watched
        Settled,    // at the base rate for the rest of the update
    };

    // An update begins at the base rate; it proposes rates up to `maxRate` (the base rate:
    // no proposal at all).
    void Reset(std::uint32_t maxRate);

    // One evaluation. `transferring`: the start is accepted; `linkFaults`: the frames the link
    // has thrown away so far (bad markers, lengths, CRCs); `busy`: the update sends a request
    // of its own in this evaluation, and the negotiation waits for the next one.
    LineRateAction Tick(bool transferring, std::uint64_t linkFaults, bool busy);

    // A bootloader reply while the update runs (any code: at a raised rate, every reply shows
    // the line is alive). True when the reply was the negotiation's own.
    bool OnReply(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                 LineRateAction& action);

    // The update ends: back to the base rate, if the port is not there.
    LineRateAction End();

    Phase phase() const { return phase_; }
    std::uint32_t rate() const { return rate_; }

private:
    LineRateAction FallBack(bool tell);
    BootRequest Proposal() const;

    std::uint32_t maxRate_ = boot::kBaseLineRate;
    std::uint32_t rate_ = boot::kBaseLineRate;
    Phase phase_ = Phase::Idle;
    int attempts_ = 0;   // requests left of the current wait
    int waitTicks_ = 0;  // evaluations left of the current wait
    // Raised: evaluations since a reply last came, faults counted from the baseline on.
    int silentTicks_ = 0;
    std::optional<std::uint64_t> faultBaseline_;
    int refusals_ = 0;
};

}  // namespace travo
