/*
 * Turns each decoded reply of the tracker's bootloader into changes on the UpdateProcess and,
 * where one is due, an answer to send at once. HandleBootloaderReply first drops replies outside
 * an update or with a missing payload. It then lets the line-rate exchange claim the reply, and
 * otherwise dispatches by code, checking payload length and the state read on entry. Packet
 * requests are answered from the FirmwareImage, or refused when outside it, and the answered flags
 * and currentPacket record which records went out.
 */
#include "firmware/BootloaderExchange.h"

#include "firmware/FirmwareImage.h"

namespace travo {
namespace {

BootRequest PacketAnswer(const FirmwareImage& image, std::uint16_t number) {
    BootRequest answer;
    answer.code = boot::kCmdPacket;
    // Packet numbers start at kFirstPacket, so packet 1 is record 0. packetData caps the data at
    // 192 bytes, which lets the size cast to uint16_t.
    const std::span<const std::uint8_t> data = image.packetData(number - boot::kFirstPacket);
    answer.length = boot::EncodePacket(number, data.data(), static_cast<std::uint16_t>(data.size()),
                                       answer.payload.data());
    return answer;
}

// The refusal carries only the refused number, high byte first.
BootRequest PacketRefusal(std::uint16_t number) {
    BootRequest answer;
    answer.code = boot::kCmdPacketRefused;
    const auto payload = boot::EncodePacketNumber(number);
    answer.payload[0] = payload[0];
    answer.payload[1] = payload[1];
    answer.length = boot::kPacketRefusedLength;
    return answer;
}

// The transfer may run ahead of the state machine: a short image can be sent in full between
// the start's acknowledgement and the next evaluation, which moves state 2 to 3.
bool Transferring(const UpdateProcess& process) {
    return process.state == UpdateProcess::kTransferring ||
           (process.state == UpdateProcess::kStarting && process.startAccepted);
}

bool TakesVerdict(const UpdateProcess& process) {
    return Transferring(process) || process.state == UpdateProcess::kSendingDone ||
           process.state == UpdateProcess::kCancelling;
}

}  // namespace

// kReasonUnspecified, kReasonNotReady and any unknown value all give the generic nack text.
std::string_view NackText(std::uint8_t reason) {
    switch (reason) {
        case boot::kReasonFirmwareId:
            return kBootFirmwareIdError;
        case boot::kReasonPacketNumber:
            return kBootPacketNumberError;
        case boot::kReasonPacketData:
            return kBootPacketDataError;
        default:
            return kBootNackText;
    }
}

ExchangeResult HandleBootloaderReply(UpdateProcess& process, const FirmwareImage& image,
                                     std::uint8_t code, const std::uint8_t* payload,
                                     std::uint16_t length) {
    ExchangeResult result;
    if (!process.inProgress || (length > 0 && payload == nullptr)) {
        return result;
    }
    // The state is read once, so every check below uses the state the reply arrived in.
    const std::uint8_t state = process.state;
    LineRateAction rate;
    // The line-rate exchange sees every reply first. A reply it claims ends the handling here, and
    // only its rate is passed on.
    if (process.lineRate.OnReply(code, payload, length, rate)) {
        result.taken = true;
        result.lineRate = rate.lineRate;
        return result;
    }
    switch (code) {
        case boot::kReplyIdentification:
            if (length == boot::kIdentificationLength && state == UpdateProcess::kIdentifying) {
                process.deviceModel = payload[0];
                process.identificationReceived = true;
                result.taken = true;
                if (process.applicationSilent) {
                    // Said once: the update goes on as from a running application.
                    process.applicationSilent = false;
                    result.label9 = kFoundInBootloader;
                }
            }
            break;

        case boot::kReplyAck:
            if (length != boot::kAckLength) {
                break;
            }
            if (payload[0] == boot::kCmdStart && state == UpdateProcess::kStarting) {
                process.startAccepted = true;
                result.taken = true;
            } else if (payload[0] == boot::kCmdCancel &&
                       (state == UpdateProcess::kCancelling || process.verdictInquiry)) {
                // In the inquiry after a lost verdict: the bootloader is there and did not
                // take the image.
                process.cancelAccepted = true;
                result.taken = true;
            }
            break;

        case boot::kReplyNack:
            if (const auto nack = boot::DecodeNack(payload, length)) {
                result.label9 = NackText(nack->reason);
                process.refusalShown = true;
                // A refusal not about a packet stores 0, which switches the moved-on test below to
                // comparing against the last answered number.
                process.refusedPacket = nack->request == boot::kCmdPacket ? nack->packet : 0;
                process.refusedAskedAgain = false;
                result.taken = true;
            }
            break;

        case boot::kReplyWindow:
            // The window taken must lie between 1 and the offered kRequestWindow (8); 0 or 9 is
            // ignored.
            if (length == boot::kWindowLength && payload[0] >= 1 &&
                payload[0] <= boot::kRequestWindow &&
                (state == UpdateProcess::kStarting || Transferring(process))) {
                process.requestWindow = payload[0];
                result.taken = true;
            }
            break;

        case boot::kReplyPacketRequest: {
            const auto number = boot::DecodePacketNumber(payload, length);
            if (!number ||
                (state != UpdateProcess::kStarting && state != UpdateProcess::kTransferring)) {
                break;
            }
            // A request in the right state counts as taken even when it is refused below.
            result.taken = true;
            // With packetCount 100, a request for 0 or 101 gets a refusal. So does any request
            // while no valid file is loaded.
            if (!image.fileValid() || *number < boot::kFirstPacket ||
                *number > image.packetCount()) {
                // Not a sign of life: a tracker that keeps asking past the image times out.
                result.answer = PacketRefusal(*number);
                break;
            }
            // The tracker asks for packets only after accepting the start, so a request also
            // stands for a lost acknowledgement.
            if (state == UpdateProcess::kStarting) {
                process.startAccepted = true;
            }
            // The tracker has moved on to another packet: the refusal shown is over. Requests
            // already on their way when a packet was refused do not count as moving on.
            if (process.refusalShown) {
                // Say packet 7 was refused and requests for 8 and 9 were already on the line.
                // Those do not clear the refusal. Once 7 is asked again, a request for 8 does.
                const bool movedOn =
                    process.refusedPacket == 0
                        ? *number != process.lastAnswered
                        : *number != process.refusedPacket && process.refusedAskedAgain;
                if (movedOn) {
                    process.refusalShown = false;
                    // The empty text tells the caller to clear the second status line.
                    result.label9 = "";
                } else if (*number == process.refusedPacket) {
                    process.refusedAskedAgain = true;
                }
            }
            process.lastAnswered = *number;
            // The assign resets every flag whenever the image's packet count differs from the
            // flags' size, for example after a new image was loaded.
            if (process.answered.size() != image.packetCount()) {
                process.answered.assign(image.packetCount(), false);
            }
            process.answered[*number - boot::kFirstPacket] = true;
            // currentPacket moves only across the unbroken run of answered records. With records
            // 0, 1 and 3 answered it stops at 2, and it never moves back.
            while (process.currentPacket < static_cast<std::int32_t>(process.answered.size()) &&
                   process.answered[static_cast<std::size_t>(process.currentPacket)]) {
                ++process.currentPacket;
            }
            process.RenewTransferWatch();
            result.answer = PacketAnswer(image, *number);
            break;
        }

        case boot::kReplyTransferEnd:
            if (length == boot::kTransferEndLength) {
                // Whether a transfer end counts is left to the process.
                result.taken = process.TransferEnded();
            }
            break;

        case boot::kReplyVerdict:
            // A valid verdict becomes the process state directly, so the verdict values double as
            // state numbers.
            if (length == boot::kVerdictLength && boot::IsVerdict(payload[0]) &&
                TakesVerdict(process)) {
                process.state = payload[0];
                result.taken = true;
            }
            break;

        default:
            break;
    }
    return result;
}

}  // namespace travo
