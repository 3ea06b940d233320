#pragma once

#include <cstdint>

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
    std::uint64_t unknownCodes = 0;  // frames with a code the emulator does not answer
    std::uint64_t silenced = 0;      // requests left unanswered after going silent
    std::uint64_t dropped = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t replies = 0;  // replies handed out, corrupted ones included
};

// Answers the requests: identification (0x84) with reply 0x03, status (0x83) with reply 0x02.
class Responder {
public:
    Responder(TrackerModel& model, const FaultPlan& faults, std::uint64_t seed)
        : model_(model), faults_(faults), random_(seed) {}

    // Fills `reply` and returns true when the request gets an answer. `now` is in unix seconds.
    bool Answer(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                std::int64_t now, OutgoingFrame& reply);

    // A silent tracker still reads requests but no longer answers them.
    void SetSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }

    const ResponderCounters& counters() const { return counters_; }

private:
    TrackerModel& model_;
    FaultPlan faults_;
    SimRandom random_;
    bool silent_ = false;
    ResponderCounters counters_;
};

}  // namespace travo::emu
