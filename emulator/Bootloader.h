#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "emulator/Sha256.h"
#include "emulator/SimRandom.h"
#include "firmware/BootloaderProtocol.h"

namespace travo::emu {

// Faults the bootloader shows on purpose, so that every way an update can fail can be seen
// from the tool's side.
struct BootloaderFaults {
    bool refuseStart = false;                   // refuse every start (reason 0)
    std::optional<std::uint16_t> firmwareId;    // take only this identifier (others: reason 1)
    bool silentIdentification = false;          // never answer the identification request
    std::optional<std::uint16_t> stopAfter;     // stop requesting after this many packets
    std::optional<std::uint16_t> refusePacket;  // refuse this packet's first answer (reason 3)
    // Take this packet's first answer kLateAnswerDelay late, as a slow line or a busy tool
    // would deliver it: the request has been repeated meanwhile.
    std::optional<std::uint16_t> lateAnswer;
    bool outOfOrder = false;     // request the packets two by two swapped: 2, 1, 4, 3, ...
    bool pastEnd = false;        // after the last packet, request one more
    bool ignoreCancel = false;   // never answer a cancellation
    bool loseRateCheck = false;  // every check request at a new line rate (0xB7) lost on its way
    bool loseVerdict = false;    // the verdict (0x36) lost on its way; the update ends all the same
    bool loseTransferEnd = false;  // every transfer end (0x35) lost on its way, and the verdict
    // Fraction 0-1 of the replies sent with a wrong CRC once a raised line rate is checked (the
    // check's acknowledgement itself excepted): a line that does not carry the raised rate.
    double raisedCorruptFraction = 0;
    std::uint8_t verdict = boot::kVerdictOk;  // the verdict after a complete transfer
};

struct BootloaderSettings {
    std::uint8_t model = 0;     // model code of the identification reply
    double writeSeconds = 1.0;  // from the transfer end to the verdict
    BootloaderFaults faults;
    // The highest line rate taken in a proposal; the base rate takes none.
    std::uint32_t maxLineRate = boot::kRaisedLineRates[0];
    std::uint64_t seed = 0;  // of the fault choices
    // The most packet requests kept out at once (the request window, 0xB8). 1: a bootloader
    // that knows nothing of the window, ignores the offer and asks one packet at a time.
    std::uint8_t window = boot::kRequestWindow;
};

// One reply of the bootloader, before it is put into a frame; or, with code 0, no frame but
// only a change of the line rate.
struct BootReply {
    std::uint8_t code = 0;
    std::array<std::uint8_t, boot::kNackLength> payload{};
    std::uint16_t length = 0;
    // The line changes to this rate once this reply, and everything before it, has left.
    std::optional<std::uint32_t> rateAfter;
};

enum class UpdateEnd : std::uint8_t {
    Verdict,    // the verdict was sent (8 or a failure)
    Cancelled,  // a cancellation was acknowledged during the transfer
    Abandoned,  // a packet request went unanswered after all its repeats
    Stopped,    // the stop-after fault: no more requests
    Restarted,  // a new start came during the transfer; the transfer begins again
};

struct UpdateResult {
    UpdateEnd end = UpdateEnd::Verdict;
    std::uint8_t verdict = 0;   // for UpdateEnd::Verdict
    std::uint8_t version = 0;   // the version byte of the start
    std::uint16_t packets = 0;  // packets received (each counted once)
    std::uint64_t bytes = 0;    // their data bytes
    Sha256::Digest digest{};    // of their data, concatenated in packet order
};

class UpdateObserver {
public:
    virtual void OnUpdateEnded(const UpdateResult& result) = 0;

protected:
    ~UpdateObserver() = default;
};

struct BootloaderCounters {
    std::uint64_t requests = 0;  // bootloader requests taken (0xB1 to 0xB7)
    std::uint64_t ignored = 0;   // other codes while the bootloader runs
    std::uint64_t updatesStarted = 0;
    std::uint64_t packetRequests = 0;  // 0x34 sent, repeats included
    std::uint64_t packetsAccepted = 0;
    std::uint64_t refusals = 0;      // 0x33 sent
    std::uint64_t staleAnswers = 0;  // 0xB4 for a packet already taken, ignored
    std::uint64_t rateChanges = 0;   // line rate changes decided (each way)
};

// The tracker's bootloader as the tool meets it in a firmware update. The tracker runs its
// application first: 0xB0 or 0xB1 restarts it into the bootloader (no reply). The bootloader
// answers the identification, takes a start, pulls the packets with numbered requests, checks
// every answer's number and length, ends the transfer and gives its verdict. After verdict 8
// the new application runs; after a cancellation the old one, once no cancellation has come
// for kRestartAfterCancel (so that repeated cancellations whose acknowledgement was lost are
// still acknowledged). After any other end it stays in the bootloader, ready for a new start,
// until no update request (0xB1 to 0xB7) has come for kIdleTimeout: then the old application
// runs again, so a tracker whose tool went away is never left in its bootloader. Other frames
// (the tool's identification polling) do not hold it there.
//
// The line rate: in a transfer the tool may propose raised rates (0xB6); the bootloader takes
// the highest it supports up to its maximum (0x37; the base rate: none), switches once that
// reply has left, and waits kRateCheckWindow for the tool's check at the new rate (0xB7),
// asking for no packet meanwhile. Checked, it acknowledges (0x32 B7) and asks for the packet
// it needs; not checked, it goes back to the base rate and asks there. At a raised rate,
// kRaisedSilence without a frame from the tool while it waits for one, or more than
// kMaxRaisedFaults bad lines and refusals, bring it back to the base rate by itself; so does
// an explicit proposal of the base rate, and leaving for the application (the verdict 8, a
// restart after a cancellation, the idle time-out).
//
// The request window: offered by the tool before the start (0xB8), the bootloader takes the
// offer up to its own window (0x38) and then keeps that many requests out at once: it has
// asked for packets n to n + W - 1 before packet n arrives. Answers that come for any of them
// are kept; the window moves on when the packet it waits for first has come. A request
// unanswered for kPacketRequestRetrySeconds is asked again, with every other one of the window
// still unanswered. Without an offer the window is 1: one request at a time.
//
// Plain logic: the caller passes the time and sends the replies.
class Bootloader {
public:
    using Clock = std::chrono::steady_clock;
    using Replies = std::vector<BootReply>;

    enum class Mode : std::uint8_t {
        Application,  // the tracker's own firmware runs; the emulator's responder answers
        Idle,         // bootloader, no update
        Transfer,     // bootloader pulling packets
        Writing,      // all packets in; the verdict comes after the write time
    };

    static constexpr std::uint16_t kMaxPacketCount = 2614;  // what the tracker can hold
    static constexpr std::chrono::seconds kRestartAfterCancel{3};
    static constexpr std::chrono::seconds kIdleTimeout{boot::kBootloaderIdleSeconds};
    static constexpr int kMaxRefusals = 3;  // of one packet; then verdict 5
    static constexpr std::chrono::milliseconds kLateAnswerDelay{1500};
    static constexpr std::chrono::milliseconds kRateCheckWindow{boot::kRateCheckWindowMs};
    static constexpr std::chrono::milliseconds kRaisedSilence{boot::kRaisedSilenceMs};

    explicit Bootloader(const BootloaderSettings& settings)
        : settings_(settings), random_(settings.seed) {}

    // A request. False when the application runs and the code is not one that restarts it
    // into the bootloader: the application answers it. Otherwise true, with the replies (if
    // any) appended to `out`.
    bool Handle(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                Clock::time_point now, Replies& out);

    // What falls due with time: repeated packet requests, giving up, the transfer end repeated
    // while writing, the verdict after the write time, the restart of the application after a
    // cancellation or after kIdleTimeout without an update request.
    void Tick(Clock::time_point now, Replies& out);

    // Milliseconds until Tick has something to do (rounded up); -1 when nothing is waiting.
    int MillisecondsUntilDue(Clock::time_point now) const;

    // A line from the tool that could not be read: at a raised rate it counts against the line.
    void NoteBadLine(Clock::time_point now, Replies& out);

    // The line rate the bootloader is at (its replies carry the changes as rateAfter).
    std::uint32_t lineRate() const { return lineRate_; }
    // The raised rate has been checked with the tool.
    bool rateChecked() const { return ratePhase_ == RatePhase::Raised; }
    // Whether a reply with this code, about to go out, is to be spoiled by the
    // raisedCorruptFraction fault.
    bool CorruptsReply(std::uint8_t code);

    Mode mode() const { return mode_; }
    bool running() const { return mode_ != Mode::Application; }
    // The packet the bootloader waits for; 0 when none.
    std::uint16_t requested() const { return mode_ == Mode::Transfer ? Requested() : 0; }

    void SetObserver(UpdateObserver* observer) { observer_ = observer; }
    const BootloaderCounters& counters() const { return counters_; }

private:
    void Start(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
               Replies& out);
    void Cancel(Clock::time_point now, Replies& out);
    void TakePacket(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
                    Replies& out);
    void TakePacketRefused(const std::uint8_t* payload, std::uint16_t length, Replies& out);
    void ProposeRate(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
                     Replies& out);
    void CheckRate(const std::uint8_t* payload, std::uint16_t length, Clock::time_point now,
                   Replies& out);
    // Back to the base rate, the negotiation forgotten; false when the line was there already.
    bool ReturnToBaseRate();
    void FallBack(Clock::time_point now, Replies& out);
    void LeaveForApplication(Replies& out);
    bool Supported(std::uint32_t rate) const;
    void TakeWindowOffer(const std::uint8_t* payload, std::uint16_t length, Replies& out);
    // The packet at position_ has come: the window moves on past every packet received, and
    // is filled again.
    void RequestNext(Clock::time_point now, Replies& out);
    // Requests for the positions of the window not yet asked for.
    void Fill(Clock::time_point now, Replies& out);
    // Every request of the window still unanswered, asked again (after a silence, a rate
    // change), then the window filled.
    void AskAgain(Clock::time_point now, Replies& out);
    void SendRequest(std::uint16_t number, Clock::time_point now, Replies& out);
    // The position of `number` among the requests out and unanswered, if it is one of them.
    std::optional<std::size_t> OutstandingPosition(std::uint16_t number) const;
    bool ReceivedAt(std::size_t position) const;
    void Refuse(std::uint8_t request, std::uint8_t reason, std::uint16_t packet, Replies& out);
    void SendVerdict(std::uint8_t verdict, Replies& out);
    void SendTransferEnd(Replies& out);
    void End(UpdateEnd end, std::uint8_t verdict);
    std::uint16_t Requested() const;
    bool Received(std::uint16_t number) const;

    enum class RatePhase : std::uint8_t { Base, Checking, Raised };

    BootloaderSettings settings_;
    SimRandom random_;
    Mode mode_ = Mode::Application;
    UpdateObserver* observer_ = nullptr;
    BootloaderCounters counters_;

    // The update under way.
    boot::StartRequest start_;
    std::vector<std::uint16_t> order_;             // packet numbers in the order they are requested
    std::size_t position_ = 0;        // index in order_ of the first packet not yet received
    std::size_t sentUpTo_ = 0;        // positions position_ to sentUpTo_ - 1 have been asked for
    std::uint8_t window_ = 1;         // of the update under way
    std::uint8_t windowOffered_ = 1;  // taken from the tool's last offer, for the next start
    std::vector<std::vector<std::uint8_t>> data_;  // by packet number - 1
    std::vector<bool> received_;
    bool refusedOnce_ = false;              // the refusePacket fault has been shown
    bool lateOnce_ = false;                 // the lateAnswer fault has been shown
    std::vector<std::uint8_t> lateAnswer_;  // held by the lateAnswer fault
    std::optional<Clock::time_point> lateAt_;
    std::map<std::uint16_t, int> refusals_;  // by packet number, in this update
    int repeats_ = 0;   // of the request under way
    std::optional<Clock::time_point> repeatAt_;
    std::optional<Clock::time_point> verdictAt_;
    std::optional<Clock::time_point> restartAt_;
    Clock::time_point lastRequestAt_{};  // the entry or the last update request

    // The line rate.
    std::uint32_t lineRate_ = boot::kBaseLineRate;
    RatePhase ratePhase_ = RatePhase::Base;
    std::optional<Clock::time_point> checkUntil_;  // Checking: the tool's check is due by then
    Clock::time_point heardAt_{};                  // the last frame from the tool
    int raisedFaults_ = 0;                         // bad lines and refusals at the raised rate
};

}  // namespace travo::emu
