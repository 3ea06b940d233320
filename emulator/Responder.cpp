/*
 * Turns decoded requests into reply frames by asking the tracker model, and passes every reply
 * through one place that applies the planned faults. Answer first counts the request by its code.
 * Unknown codes are counted and left unanswered. A silent responder counts the request and then
 * stops. Reads and writes that cannot be satisfied get a rejection frame, not silence. Send builds
 * the frame and then decides whether to drop it or corrupt its CRC. Only frames that survive both
 * decisions are counted as replies.
 */
#include "emulator/Responder.h"

#include <optional>
#include <span>

#include "emulator/ApnCommand.h"
#include "link/Protocol.h"

namespace travo::emu {

bool Responder::Answer(std::uint8_t code, const std::uint8_t* payload, std::uint16_t length,
                       std::int64_t now, OutgoingFrame& reply) {
    // Points at the counter for this code, so that a single increment after the switch covers all
    // four request kinds.
    std::uint64_t* requests = nullptr;
    switch (code) {
        case kCmdIdentificationRequest:
            requests = &counters_.identificationRequests;
            break;
        case kCmdStatusRequest:
            requests = &counters_.statusRequests;
            break;
        case kCmdReadConfiguration:
            requests = &counters_.configurationReads;
            break;
        case kCmdWriteConfiguration:
            requests = &counters_.configurationWrites;
            break;
        default:
            ++counters_.unknownCodes;
            return false;
    }
    // Counted before the silence check, so requests a silent tracker ignores still show up as
    // received.
    ++*requests;
    if (silent_) {
        ++counters_.silenced;
        return false;
    }
    if (code == kCmdIdentificationRequest) {
        const IdentificationPayload id = model_.Identification();
        return Send(id.data(), static_cast<std::uint16_t>(id.size()), kReplyIdentification, reply);
    }
    if (code == kCmdStatusRequest) {
        const StatusRecord record = model_.Status(now);
        return Send(record.data(), static_cast<std::uint16_t>(record.size()), kReplyStatus, reply);
    }
    if (code == kCmdReadConfiguration) {
        // Only a payload of exactly one byte, the record identifier, selects a record. A length of
        // 0 or 2, for example, gives an empty span and thus a rejection.
        const std::span<const std::uint8_t> record = length == 1 && payload != nullptr
                                                         ? model_.settings().Record(payload[0])
                                                         : std::span<const std::uint8_t>();
        if (record.empty()) {
            return Reject(reply);
        }
        return Send(record.data(), static_cast<std::uint16_t>(record.size()), kReplyConfiguration,
                    reply);
    }
    // Write configuration: the payload is the whole record, identifier first.
    if (rejectWrites_ || payload == nullptr ||
        model_.settings().Write(std::span<const std::uint8_t>(payload, length)) !=
            WriteOutcome::Stored) {
        // Taken when writes are refused, when the payload is null, or when Write returns any
        // outcome other than Stored.
        return Reject(reply);
    }
    ++counters_.recordsStored;
    return Send(nullptr, 0, kReplyAck, reply);
}

bool Responder::AnswerText(std::string_view line, OutgoingFrame& reply) {
    if (!IsApnCommand(line)) {
        return false;
    }
    ++counters_.apnCommands;
    if (silent_) {
        ++counters_.silenced;
        return false;
    }
    // A line that IsApnCommand accepts but that does not parse is rejected, not ignored.
    const std::optional<ApnSettings> settings = ParseApnCommand(line);
    if (rejectWrites_ || !settings || !model_.settings().SetApn(*settings)) {
        return Reject(reply);
    }
    ++counters_.recordsStored;
    return Send(nullptr, 0, kReplyAck, reply);
}

bool Responder::Reject(OutgoingFrame& reply) {
    ++counters_.rejections;
    return Send(nullptr, 0, kReplyReject, reply);
}

bool Responder::Send(const std::uint8_t* payload, std::uint16_t length, std::uint8_t code,
                     OutgoingFrame& reply) {
    // When no frame can be built, nothing is counted and the caller sends nothing.
    if (!BuildFrame(payload, length, code, reply)) {
        return false;
    }
    // Dropping is decided first, so a dropped reply is never also counted as corrupted or as a
    // reply.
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
