#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/ByteOrder.h"
#include "link/FrameCodec.h"

// The bootloader exchange of a firmware update, shared by the tool and the emulator. Requests
// go out as "AT+BIN:" frame lines like every other request; replies come back as raw frames.
// The codes below are used by nothing else on the link, so the main window's identification
// (0x84/0x03) and the status polling (0x83/0x02) can keep running during an update.
// docs/firmware-update.md describes who sends what, when, and the time-outs.
namespace travo::boot {

// Requests from the tool (frame lines).
inline constexpr std::uint8_t kCmdEnter = 0xB0;          // restart into the bootloader; no reply
inline constexpr std::uint8_t kCmdIdentify = 0xB1;       // bootloader identification
inline constexpr std::uint8_t kCmdStart = 0xB2;          // start an update: 5-byte payload
inline constexpr std::uint8_t kCmdCancel = 0xB3;         // cancel the update
inline constexpr std::uint8_t kCmdPacket = 0xB4;         // answer to a packet request
inline constexpr std::uint8_t kCmdPacketRefused = 0xB5;  // answer to a request past the image
inline constexpr std::uint8_t kCmdLineRate = 0xB6;       // line rate proposal: rates, 4 bytes each
inline constexpr std::uint8_t kCmdLineRateCheck = 0xB7;  // the first request at the new rate
inline constexpr std::uint8_t kCmdWindow = 0xB8;         // request window offer: 1 byte, W

// Replies from the tracker's bootloader (raw frames).
inline constexpr std::uint8_t kReplyIdentification = 0x31;  // 1 byte: model code
inline constexpr std::uint8_t kReplyAck = 0x32;             // 1 byte: the request acknowledged
inline constexpr std::uint8_t kReplyNack = 0x33;            // 4 bytes: request, reason, packet
inline constexpr std::uint8_t kReplyPacketRequest = 0x34;   // 2 bytes: packet number
inline constexpr std::uint8_t kReplyTransferEnd = 0x35;     // no payload
inline constexpr std::uint8_t kReplyVerdict = 0x36;         // 1 byte: verdict
inline constexpr std::uint8_t kReplyLineRate = 0x37;        // 4 bytes: the rate chosen
inline constexpr std::uint8_t kReplyWindow = 0x38;          // 1 byte: the request window taken

// Payload lengths; a reply of any other length is ignored.
inline constexpr std::uint16_t kIdentificationLength = 1;
inline constexpr std::uint16_t kAckLength = 1;
inline constexpr std::uint16_t kNackLength = 4;
inline constexpr std::uint16_t kPacketRequestLength = 2;
inline constexpr std::uint16_t kTransferEndLength = 0;
inline constexpr std::uint16_t kVerdictLength = 1;
inline constexpr std::uint16_t kStartLength = 5;
inline constexpr std::uint16_t kPacketRefusedLength = 2;
inline constexpr std::uint16_t kLineRateLength = 4;  // one rate: 0x37, 0xB7, each rate of 0xB6
inline constexpr std::uint16_t kMaxProposedRates = 8;
inline constexpr std::uint16_t kWindowLength = 1;  // 0xB8 and 0x38

// The request window: a bootloader that knows it keeps up to W packet requests out at once
// (it has asked for packets n to n + W - 1 before packet n arrives), so the tool's answers
// flow while a USB adapter holds the requests (an FTDI chip up to 16 ms). The tool offers
// kRequestWindow before the start; the bootloader answers with the W it takes (1 to the
// offer), or, knowing nothing of it, ignores the offer and asks one packet at a time. W is
// what keeps a line of 921600 bit/s busy through a 16-ms adapter: a packet answer takes
// 4.5 ms on that line, so some 4 answers cover one hold of the requests and as many are on
// their way; the bootloader keeps W packets of 192 bytes (1.5 KiB).
inline constexpr std::uint8_t kRequestWindow = 8;

// Packet answer: packet number (2 bytes), data length (1 byte), then the data.
inline constexpr std::uint16_t kPacketHeaderLength = 3;
inline constexpr std::uint16_t kMaxPacketData = 192;
inline constexpr std::uint16_t kMaxPacketLength = kPacketHeaderLength + kMaxPacketData;  // 195

// Packets are numbered from 1: packet n is record n - 1 of the image.
inline constexpr std::uint16_t kFirstPacket = 1;

// Reasons of a refusal (kReplyNack, second byte). Any other value is a refusal without reason.
inline constexpr std::uint8_t kReasonUnspecified = 0x00;
inline constexpr std::uint8_t kReasonFirmwareId = 0x01;    // start: firmware identifier refused
inline constexpr std::uint8_t kReasonPacketNumber = 0x02;  // packet: not the number requested
inline constexpr std::uint8_t kReasonPacketData = 0x03;    // packet: length or data wrong
inline constexpr std::uint8_t kReasonNotReady = 0x04;      // cancel: writing has begun

// Verdicts (kReplyVerdict): the value is the update state the tool enters. Other values are
// ignored.
inline constexpr std::uint8_t kVerdictPacketWriteError = 5;  // a received packet not written
inline constexpr std::uint8_t kVerdictOldVersionError = 6;   // saving the old version failed
inline constexpr std::uint8_t kVerdictNewVersionCrc = 7;     // the new version's CRC is wrong
inline constexpr std::uint8_t kVerdictOk = 8;                // new version written and started
inline constexpr std::uint8_t kVerdictRestoreError = 9;      // restoring the old version failed
inline constexpr std::uint8_t kVerdictSignatureError = 12;   // the new firmware's signature

constexpr bool IsVerdict(std::uint8_t value) {
    return value == kVerdictPacketWriteError || value == kVerdictOldVersionError ||
           value == kVerdictNewVersionCrc || value == kVerdictOk || value == kVerdictRestoreError ||
           value == kVerdictSignatureError;
}

// Times, in seconds.
inline constexpr int kLongestWriteSeconds = 20;  // tracker: from the transfer end to the verdict
// Tool: no packet request in the transfer. Longer than the longest write, so that a verdict
// still ends the update when every transfer end on the way was lost.
inline constexpr int kTransferSilenceSeconds = 25;
inline constexpr int kPacketRequestRetrySeconds = 1;  // tracker: repeats an unanswered request
inline constexpr int kPacketRequestRepeats = 3;       // tracker: repeats before giving up
inline constexpr int kTransferEndRepeatSeconds = 1;   // tracker: repeats 0x35 while writing
// Tracker: no update request (0xB1 to 0xB7) for this long, and the old application runs again.
inline constexpr int kBootloaderIdleSeconds = 60;

static_assert(kTransferSilenceSeconds > kLongestWriteSeconds + 1,
              "the transfer watchdog outlasts the longest write");

// The verdict lost. Tool, once the transfer has ended: no transfer end repeated for this long
// means the bootloader has stopped writing; no verdict this long after the first transfer end
// means it will not come. Either way the verdict is taken as lost, and the tool asks the
// tracker what became of the image, for kVerdictInquirySeconds: the application's
// identification (0x84; the image's version answering is the new firmware running) and the
// abandon request (0xB3; acknowledged only by a bootloader that did not take the image).
inline constexpr int kTransferEndSilenceSeconds = 4;
inline constexpr int kVerdictWaitSeconds = kLongestWriteSeconds + 5;
inline constexpr int kVerdictInquirySeconds = kLongestWriteSeconds;

static_assert(kTransferEndSilenceSeconds > 2 * kTransferEndRepeatSeconds + 1,
              "two transfer ends lost on the line do not end the wait");
static_assert(kVerdictWaitSeconds > kLongestWriteSeconds + 1,
              "the wait for the verdict outlasts the longest write");

// Line rates, in bits a second. Every update begins at the base rate, the tracker
// application's own; once the start is accepted the tool proposes the raised rates it can use,
// highest first, and the bootloader answers with the one it takes (the base rate: none).
inline constexpr std::uint32_t kBaseLineRate = 115200;
inline constexpr std::array<std::uint32_t, 3> kRaisedLineRates = {921600, 460800, 230400};

constexpr bool IsRaisedLineRate(std::uint32_t rate) {
    for (const std::uint32_t raised : kRaisedLineRates) {
        if (rate == raised) {
            return true;
        }
    }
    return false;
}

// Times of the rate change, in milliseconds.
// Tool: waits this long for the answer to a proposal, kRateProposalAttempts times; a bootloader
// that does not know the proposal never answers, and the update goes on at the base rate.
inline constexpr int kRateProposalWaitMs = 300;
inline constexpr int kRateProposalAttempts = 3;
// Tool: after switching, waits this long for the acknowledgement of its check request,
// kRateCheckAttempts times; then it goes back to the base rate.
inline constexpr int kRateCheckWaitMs = 200;
inline constexpr int kRateCheckAttempts = 3;
// Tracker: after switching, waits this long for the tool's check request; then it goes back.
// Longer than all of the tool's attempts, so that a check that gets through is never late.
inline constexpr int kRateCheckWindowMs = 1000;
// Both sides, at a raised rate: nothing heard from the other side for this long, or more than
// kMaxRaisedFaults frames thrown away or refused, and the side goes back to the base rate.
inline constexpr int kRaisedSilenceMs = 2000;
inline constexpr int kMaxRaisedFaults = 6;

static_assert(kRateCheckWindowMs > kRateCheckWaitMs * kRateCheckAttempts + 100,
              "the tracker waits for every check the tool makes");
static_assert(kRaisedSilenceMs < (kPacketRequestRepeats + 1) * kPacketRequestRetrySeconds * 1000,
              "a silent raised line falls back before the tracker abandons the transfer");

// Start request: version byte, packet count, firmware identifier (both high byte first).
struct StartRequest {
    std::uint8_t version = 0;
    std::uint16_t packetCount = 0;
    std::uint16_t firmwareId = 0;
};

constexpr std::array<std::uint8_t, kStartLength> EncodeStart(const StartRequest& start) {
    std::array<std::uint8_t, kStartLength> out{};
    out[0] = start.version;
    PutU16BE(&out[1], start.packetCount);
    PutU16BE(&out[3], start.firmwareId);
    return out;
}

constexpr std::optional<StartRequest> DecodeStart(const std::uint8_t* payload,
                                                  std::uint16_t length) {
    if (payload == nullptr || length != kStartLength) {
        return std::nullopt;
    }
    return StartRequest{payload[0], GetU16BE(&payload[1]), GetU16BE(&payload[3])};
}

// Packet request (tracker) and packet refusal (tool): the packet number, high byte first.
constexpr std::array<std::uint8_t, 2> EncodePacketNumber(std::uint16_t number) {
    std::array<std::uint8_t, 2> out{};
    PutU16BE(out.data(), number);
    return out;
}

constexpr std::optional<std::uint16_t> DecodePacketNumber(const std::uint8_t* payload,
                                                          std::uint16_t length) {
    if (payload == nullptr || length != 2) {
        return std::nullopt;
    }
    return GetU16BE(payload);
}

// Packet answer. EncodePacket writes the header and the data into `out` (room for
// kMaxPacketLength bytes) and returns the payload length, 0 when the data is too long.
constexpr std::uint16_t EncodePacket(std::uint16_t number, const std::uint8_t* data,
                                     std::uint16_t dataLength, std::uint8_t* out) {
    if (dataLength > kMaxPacketData || (dataLength > 0 && data == nullptr)) {
        return 0;
    }
    PutU16BE(out, number);
    out[2] = static_cast<std::uint8_t>(dataLength);
    for (std::uint16_t i = 0; i < dataLength; ++i) {
        out[kPacketHeaderLength + i] = data[i];
    }
    return static_cast<std::uint16_t>(kPacketHeaderLength + dataLength);
}

struct PacketView {
    std::uint16_t number = 0;
    std::uint8_t dataLength = 0;
    const std::uint8_t* data = nullptr;  // into the decoded payload
};

// Refuses a payload whose length is not 3 + its data length, or data above 192 bytes.
constexpr std::optional<PacketView> DecodePacket(const std::uint8_t* payload,
                                                 std::uint16_t length) {
    if (payload == nullptr || length < kPacketHeaderLength) {
        return std::nullopt;
    }
    const std::uint8_t dataLength = payload[2];
    if (dataLength > kMaxPacketData || length != kPacketHeaderLength + dataLength) {
        return std::nullopt;
    }
    return PacketView{GetU16BE(payload), dataLength, payload + kPacketHeaderLength};
}

// Refusal: the request refused, the reason, the packet number (0 when not about a packet).
struct Nack {
    std::uint8_t request = 0;
    std::uint8_t reason = kReasonUnspecified;
    std::uint16_t packet = 0;
};

constexpr std::array<std::uint8_t, kNackLength> EncodeNack(const Nack& nack) {
    std::array<std::uint8_t, kNackLength> out{};
    out[0] = nack.request;
    out[1] = nack.reason;
    PutU16BE(&out[2], nack.packet);
    return out;
}

constexpr std::optional<Nack> DecodeNack(const std::uint8_t* payload, std::uint16_t length) {
    if (payload == nullptr || length != kNackLength) {
        return std::nullopt;
    }
    return Nack{payload[0], payload[1], GetU16BE(&payload[2])};
}

// One line rate (0x37, 0xB7), high byte first.
constexpr std::array<std::uint8_t, kLineRateLength> EncodeLineRate(std::uint32_t rate) {
    std::array<std::uint8_t, kLineRateLength> out{};
    PutU32BE(out.data(), rate);
    return out;
}

constexpr std::optional<std::uint32_t> DecodeLineRate(const std::uint8_t* payload,
                                                      std::uint16_t length) {
    if (payload == nullptr || length != kLineRateLength) {
        return std::nullopt;
    }
    return GetU32BE(payload);
}

// Line rate proposal (0xB6): 1 to kMaxProposedRates rates, 4 bytes each, highest first.
struct LineRateProposal {
    std::array<std::uint32_t, kMaxProposedRates> rates{};
    std::uint8_t count = 0;
};

// Writes the proposal into `out` (room for kMaxProposedRates rates) and returns its length.
constexpr std::uint16_t EncodeLineRateProposal(const LineRateProposal& proposal,
                                               std::uint8_t* out) {
    const std::uint8_t count = proposal.count < kMaxProposedRates
                                   ? proposal.count
                                   : static_cast<std::uint8_t>(kMaxProposedRates);
    for (std::uint8_t i = 0; i < count; ++i) {
        PutU32BE(out + i * kLineRateLength, proposal.rates[i]);
    }
    return static_cast<std::uint16_t>(count * kLineRateLength);
}

constexpr std::optional<LineRateProposal> DecodeLineRateProposal(const std::uint8_t* payload,
                                                                 std::uint16_t length) {
    if (payload == nullptr || length == 0 || length % kLineRateLength != 0 ||
        length / kLineRateLength > kMaxProposedRates) {
        return std::nullopt;
    }
    LineRateProposal proposal;
    proposal.count = static_cast<std::uint8_t>(length / kLineRateLength);
    for (std::uint8_t i = 0; i < proposal.count; ++i) {
        proposal.rates[i] = GetU32BE(payload + i * kLineRateLength);
    }
    return proposal;
}

static_assert(kMaxPacketLength <= kMaxPayload, "a packet answer fits one frame");
static_assert(EncodeLineRate(921600) == std::array<std::uint8_t, 4>{0x00, 0x0E, 0x10, 0x00});
static_assert(EncodeStart({0x12, 0x0A36, 0xBEEF}) ==
              std::array<std::uint8_t, kStartLength>{0x12, 0x0A, 0x36, 0xBE, 0xEF});

}  // namespace travo::boot
