#pragma once

#include <cstdint>
#include <string_view>

#include "emulator/SimRandom.h"
#include "emulator/TrackerModel.h"
#include "link/FrameCodec.h"

namespace travo::emu {

// Faults the emulator puts on purpose into its answers, as fractions of the replies from 0 to 1.
struct FaultPlan {
    double dropFraction = 0;     // replies never sent
    double corruptFraction = 0;  // replies sent with a wrong CRC
};

struct ResponderCounters {
    std::uint64_t identificationRequests = 0;
    std::uint64_t statusRequests = 0;
    std::uint64_t configurationReads = 0;   // 0x8D frames
    std::uint64_t configurationWrites = 0;  // 0x8E frames
    std::uint64_t apnCommands = 0;          // "AT+CFG#apn..." text commands
    std::uint64_t recordsStored = 0;        // writes and APN commands carried out
    std::uint64_t rejections = 0;           // rejection replies (0x15) built
    std::uint64_t unknownCodes = 0;         // frames with a code the emulator does not answer
    std::uint64_t silenced = 0;             // requests left unanswered after going silent
    std::uint64_t dropped = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t replies = 0;  // replies handed out, corrupted ones included
};

// Answers the requests: identification (0x84) with reply 0x03, status (0x83) with reply 0x02,
// read configuration (0x8D) with the record (0x07) or a rejection (0x15), write configuration
// (0x8E) and the APN text command with an acknowledgement (0x06) or a rejection (0x15). The
// drop and CRC faults apply to every reply alike.
class Responder {
public:
    Responder(TrackerModel& model, const FaultPlan& faults, std::uint64_t seed)
        : model_(model), faults_(faults), random_(seed) {}

    // Fills `reply` and returns true when the request gets an answer. `now` is in unix seconds.
    bool Answer(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                std::int64_t now, OutgoingFrame& reply);

    // The same for a text command line (without its '\r'). Only the APN command is answered.
    bool AnswerText(std::string_view line, OutgoingFrame& reply);

    // A silent tracker still reads requests but no longer answers them, nor carries out writes.
    void SetSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }

    // Every write (frame or APN command) is rejected and nothing is stored; reads still work.
    void SetRejectWrites(bool reject) { rejectWrites_ = reject; }

    const ResponderCounters& counters() const { return counters_; }

    // Builds a reply frame and puts the faults into it; false when there is nothing to send.
    // The bootloader's replies go out through here too, so the faults apply to them alike.
    bool Send(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code,
              OutgoingFrame& reply);

private:
    bool Reject(OutgoingFrame& reply);

    TrackerModel& model_;
    FaultPlan faults_;
    SimRandom random_;
    bool silent_ = false;
    bool rejectWrites_ = false;
    ResponderCounters counters_;
};

}  // namespace travo::emu
