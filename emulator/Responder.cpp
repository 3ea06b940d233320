#include "emulator/Responder.h"

#include "link/FrameDispatcher.h"

namespace travo::emu {

bool Responder::Answer(std::uint8_t code, const std::uint8_t* /*payload*/, std::uint16_t /*length*/,
                       std::int64_t now, OutgoingFrame& reply) {
    bool built = false;
    if (code == kCmdIdentificationRequest) {
        ++counters_.identificationRequests;
        if (silent_) {
            ++counters_.silenced;
            return false;
        }
        const IdentificationPayload id = model_.Identification();
        built = BuildFrame(id.data(), static_cast<std::uint16_t>(id.size()), kReplyIdentification,
                           reply);
    } else if (code == kCmdStatusRequest) {
        ++counters_.statusRequests;
        if (silent_) {
            ++counters_.silenced;
            return false;
        }
        const StatusRecord record = model_.Status(now);
        built = BuildFrame(record.data(), static_cast<std::uint16_t>(record.size()), kReplyStatus,
                           reply);
    } else {
        ++counters_.unknownCodes;
        return false;
    }
    if (!built) {
        return false;
    }
    if (random_.Chance(faults_.dropFraction)) {
        ++counters_.dropped;
        return false;
    }
    if (random_.Chance(faults_.corruptFraction)) {
        // Flipping bits of the CRC's low byte always breaks the check.
        reply.bytes[reply.length - 2] ^= 0x5A;
        ++counters_.corrupted;
    }
    ++counters_.replies;
    return true;
}

}  // namespace travo::emu
