#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "FakeTimers.h"
#include "ImageVectors.h"
#include "firmware/BootloaderExchange.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/LineRateNegotiation.h"

// The tool's side of the line rate change, on the update's fake clock: a scripted bootloader
// answers each request the moment it goes out.
namespace travo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BytesOf;
using test::FakeTimers;
using test::kMs;
using test::kSecond;
using test::Micros;

Bytes RateBytes(std::uint32_t rate) {
    const auto bytes = boot::EncodeLineRate(rate);
    return {bytes.begin(), bytes.end()};
}

// How the scripted bootloader meets the proposal.
struct Tracker {
    bool knowsRates = true;  // answers 0xB6 (an older bootloader ignores it)
    std::uint32_t takes = 921600;
    bool acknowledgesCheck = true;
};

struct RateChange {
    Micros at = 0;
    std::uint32_t rate = 0;
    bool operator==(const RateChange&) const = default;
};

class LineRateNegotiationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadImage(test::TwoPacketImage(), *image_).accepted); }

    ExchangeResult Reply(std::uint8_t code, const Bytes& payload) {
        ExchangeResult result = HandleBootloaderReply(process_, *image_, code, payload.data(),
                                                      static_cast<std::uint16_t>(payload.size()));
        if (result.lineRate) {
            changes_.push_back({timers_->now(), *result.lineRate});
        }
        return result;
    }

    // Starts an update against `tracker`, capped at `maxRate`, and runs it until `until`: the
    // start is accepted at once, and the tracker asks for packet 1 every `requestEvery` (0:
    // never) from 5 s on, which keeps a raised line alive.
    void Run(const Tracker& tracker, std::uint32_t maxRate, Micros until, Micros requestEvery = 0) {
        process_.maxLineRate = maxRate;
        timers_ = std::make_unique<FakeTimers>(process_, UpdateImageOf(*image_), 200 * kMs + 1);
        timers_->onRequest = [this, tracker](const BootRequest& request, Micros) {
            switch (request.code) {
                case boot::kCmdIdentify:
                    process_.deviceModel = image_->model();
                    process_.identificationReceived = true;
                    break;
                case boot::kCmdStart:
                    Reply(boot::kReplyAck, {boot::kCmdStart});
                    break;
                case boot::kCmdLineRate:
                    if (tracker.knowsRates) {
                        Reply(boot::kReplyLineRate, RateBytes(tracker.takes));
                    }
                    break;
                case boot::kCmdLineRateCheck:
                    if (tracker.acknowledgesCheck) {
                        Reply(boot::kReplyAck, {boot::kCmdLineRateCheck});
                    }
                    break;
                default:
                    break;
            }
        };
        if (requestEvery > 0) {
            timers_->onTimeoutTick = [this, requestEvery](Micros now) {
                if (now >= 5 * kSecond && (now / kMs) % (requestEvery / kMs) < 1000 &&
                    process_.state == UpdateProcess::kTransferring) {
                    Reply(boot::kReplyPacketRequest, {0x00, 0x01});
                }
            };
        }
        timers_->PressButton3();
        RunUntil(until);
    }

    void RunUntil(Micros until) {
        const std::size_t seen = timers_->events().size();
        timers_->RunUntil(until);
        for (std::size_t i = seen; i < timers_->events().size(); ++i) {
            const auto& event = timers_->events()[i];
            if (event.step.lineRate) {
                changes_.push_back({event.at, *event.step.lineRate});
            }
        }
    }

    std::vector<BootRequest> Requests(std::uint8_t code) const {
        std::vector<BootRequest> requests;
        for (const auto& event : timers_->events()) {
            if (event.step.request && event.step.request->code == code) {
                requests.push_back(*event.step.request);
            }
        }
        return requests;
    }
    std::vector<std::uint32_t> Rates() const {
        std::vector<std::uint32_t> rates;
        for (const RateChange& change : changes_) {
            rates.push_back(change.rate);
        }
        return rates;
    }

    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    UpdateProcess process_;
    std::unique_ptr<FakeTimers> timers_;
    std::vector<RateChange> changes_;
};

// The proposal names the rates up to the maximum, highest first; the port follows the
// bootloader's choice; an older bootloader, or one that takes none, leaves the line as it was.
TEST_F(LineRateNegotiationTest, TheBootloadersAnswerDecidesTheRate) {
    struct Case {
        const char* what;
        Tracker tracker;
        std::uint32_t maxRate;
        Bytes proposal;  // the first 0xB6's payload; empty: no proposal at all
        std::size_t proposals;
        std::vector<std::uint32_t> rates;  // the port's changes, in order
        std::size_t checks;
        LineRateNegotiation::Phase phase;
    };
    const Bytes all = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00, 0x03, 0x84, 0x00};
    const Bytes upTo460800 = {0x00, 0x07, 0x08, 0x00, 0x00, 0x03, 0x84, 0x00};
    using Phase = LineRateNegotiation::Phase;
    const Case cases[] = {
        {"921600 taken", {}, 921600, all, 1, {921600}, 1, Phase::Raised},
        {"460800 taken", {true, 460800, true}, 921600, all, 1, {460800}, 1, Phase::Raised},
        {"none taken", {true, 115200, true}, 921600, all, 1, {}, 0, Phase::Settled},
        {"a rate never proposed", {true, 57600, true}, 921600, all, 1, {}, 0, Phase::Settled},
        {"an older bootloader", {false, 0, false}, 921600, all, 3, {}, 0, Phase::Settled},
        {"no check acknowledged",
         {true, 921600, false},
         921600,
         all,
         1,
         {921600, 115200},
         3,
         Phase::Settled},
        {"capped at 460800",
         {true, 460800, true},
         460800,
         upTo460800,
         1,
         {460800},
         1,
         Phase::Raised},
        {"capped at 115200", {}, 115200, {}, 0, {}, 0, Phase::Settled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        process_ = UpdateProcess();
        changes_.clear();
        Run(c.tracker, c.maxRate, 9 * kSecond, kSecond);
        ASSERT_EQ(process_.state, UpdateProcess::kTransferring);
        const auto proposals = Requests(boot::kCmdLineRate);
        ASSERT_EQ(proposals.size(), c.proposals);
        if (!proposals.empty()) {
            EXPECT_EQ(BytesOf(proposals.front()), c.proposal);
        }
        EXPECT_EQ(Rates(), c.rates);
        const auto checks = Requests(boot::kCmdLineRateCheck);
        ASSERT_EQ(checks.size(), c.checks);
        for (const BootRequest& check : checks) {
            EXPECT_EQ(BytesOf(check), RateBytes(c.rates.front()));
        }
        EXPECT_EQ(process_.lineRate.phase(), c.phase);
    }
}

// The waits: proposals 300 ms apart, checks 200 ms apart, the first check one evaluation after
// the switch, and the fall back one wait after the last unanswered check.
TEST_F(LineRateNegotiationTest, ProposalsAndChecksAreRepeatedAfterTheirWaits) {
    Run({false, 0, false}, 921600, 9 * kSecond);
    auto times = timers_->RequestTimes(boot::kCmdLineRate);
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1] - times[0], 350 * kMs);  // 300 ms of waiting, the attempt at the next tick
    EXPECT_EQ(times[2] - times[1], 350 * kMs);

    process_ = UpdateProcess();
    changes_.clear();
    Run({true, 921600, false}, 921600, 9 * kSecond);
    times = timers_->RequestTimes(boot::kCmdLineRateCheck);
    ASSERT_EQ(times.size(), 3u);
    ASSERT_EQ(changes_.size(), 2u);
    EXPECT_EQ(times[0] - changes_[0].at, 50 * kMs);
    EXPECT_EQ(times[1] - times[0], 250 * kMs);
    EXPECT_EQ(times[2] - times[1], 250 * kMs);
    EXPECT_EQ(changes_[1].at - times[2], 250 * kMs);
    // Well inside the window the tracker waits for a check.
    EXPECT_LT(changes_[1].at - changes_[0].at, boot::kRateCheckWindowMs * kMs);
}

// A packet request at the new rate stands for a lost acknowledgement of the check.
TEST_F(LineRateNegotiationTest, APacketRequestAtTheNewRateConfirmsIt) {
    Run({true, 921600, false}, 921600, 0);
    RunUntil(5 * kSecond);
    ASSERT_EQ(process_.lineRate.phase(), LineRateNegotiation::Phase::Checking);
    const auto answer = Reply(boot::kReplyPacketRequest, {0x00, 0x01});
    EXPECT_TRUE(answer.answer);  // still answered as a packet request
    EXPECT_EQ(process_.lineRate.phase(), LineRateNegotiation::Phase::Raised);
    EXPECT_EQ(Rates(), std::vector<std::uint32_t>{921600});
}

// At a raised rate: silence or frames thrown away beyond the limit bring the tool back to the
// base rate, saying so at the raised rate first.
TEST_F(LineRateNegotiationTest, ARaisedLineThatDoesNotCarryFallsBack) {
    struct Case {
        const char* what;
        Micros requestEvery;       // the tracker's packet requests, from 5 s
        std::uint64_t faultsAt6s;  // frames thrown away by 6 s
        std::optional<Micros> fallBackBy;
    };
    const Case cases[] = {
        {"requests every second, no faults", kSecond, 0, std::nullopt},
        {"requests every second, 6 frames thrown away", kSecond, 6, std::nullopt},
        {"requests every second, 7 frames thrown away", kSecond, 7, 6 * kSecond + 50 * kMs},
        // Checked at about 4.35 s, never heard from again.
        {"silent from the check on", 0, 0, 6 * kSecond + 400 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        process_ = UpdateProcess();
        changes_.clear();
        Run({}, 921600, 6 * kSecond, c.requestEvery);
        process_.linkFaults += c.faultsAt6s;
        RunUntil(9 * kSecond);
        if (!c.fallBackBy) {
            EXPECT_EQ(Rates(), std::vector<std::uint32_t>{921600});
            EXPECT_EQ(process_.lineRate.phase(), LineRateNegotiation::Phase::Raised);
            continue;
        }
        ASSERT_EQ(Rates(), (std::vector<std::uint32_t>{921600, 115200}));
        EXPECT_LE(changes_[1].at, *c.fallBackBy);
        // The explicit proposal of the base rate goes out with the change, before it.
        const auto proposals = Requests(boot::kCmdLineRate);
        ASSERT_EQ(proposals.size(), 2u);
        EXPECT_EQ(BytesOf(proposals.back()), RateBytes(115200));
        EXPECT_EQ(timers_->RequestTimes(boot::kCmdLineRate).back(), changes_[1].at);
        EXPECT_EQ(process_.lineRate.phase(), LineRateNegotiation::Phase::Settled);
    }
}

// However the update ends at a raised rate, the port goes back to the base rate with the step
// that ends it, after the abandon request that step sends.
TEST_F(LineRateNegotiationTest, EveryEndGoesBackToTheBaseRate) {
    struct Case {
        const char* what;
        std::optional<std::uint8_t> verdict;
        bool cancel;
        bool abandons;
    };
    const Case cases[] = {
        {"new version", 8, false, false},
        {"failing verdict", 7, false, true},
        {"cancelled", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        process_ = UpdateProcess();
        changes_.clear();
        Run({}, 921600, 6 * kSecond, kSecond);
        ASSERT_EQ(process_.lineRate.rate(), 921600u);
        if (c.verdict) {
            Reply(boot::kReplyVerdict, {*c.verdict});
        } else {
            timers_->PressButton3();
            RunUntil(timers_->now() + 100 * kMs);
            Reply(boot::kReplyAck, {boot::kCmdCancel});
        }
        const auto end = timers_->RunUntilMessage(5 * kSecond);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->step.lineRate, 115200u);
        EXPECT_EQ(end->step.labelBaud, "");
        EXPECT_EQ(end->step.request.has_value(), c.abandons);
        if (c.abandons) {
            EXPECT_EQ(end->step.request->code, boot::kCmdCancel);
        }
        EXPECT_EQ(process_.lineRate.rate(), 115200u);
    }

    // The window closed at a raised rate: the abandon request, and the base rate after it.
    process_ = UpdateProcess();
    changes_.clear();
    Run({}, 921600, 6 * kSecond, kSecond);
    ASSERT_EQ(process_.lineRate.rate(), 921600u);
    EXPECT_TRUE(process_.WindowClosed());
    EXPECT_EQ(process_.lineRate.rate(), 115200u);
}

// What the window shows beside the progress: the base rate from the start, then the rate in
// force.
TEST_F(LineRateNegotiationTest, LabelBaudFollowsTheRateInForce) {
    Run({}, 921600, 0, kSecond);
    ASSERT_FALSE(timers_->events().empty());
    EXPECT_EQ(timers_->events().front().step.labelBaud, "115200 bit/s");
    const auto switched = Reply(boot::kReplyLineRate, RateBytes(921600));
    EXPECT_FALSE(switched.lineRate);  // no proposal made yet: ignored
    RunUntil(9 * kSecond);
    EXPECT_EQ(LineRateText(921600), "921600 bit/s");
    EXPECT_EQ(LineRateText(process_.lineRate.rate()), "921600 bit/s");
}

}  // namespace
}  // namespace travo
