#pragma once

#include <cstdint>

// The codes spoken on the link, in one place for the tool and the emulator.
namespace travo {

// Requests from the tool (sent as "AT+BIN:" lines).
inline constexpr std::uint8_t kCmdStatusRequest = 0x83;
inline constexpr std::uint8_t kCmdIdentificationRequest = 0x84;
inline constexpr std::uint8_t kCmdReadConfiguration = 0x8D;
inline constexpr std::uint8_t kCmdWriteConfiguration = 0x8E;

// Replies from the tracker (raw frames).
inline constexpr std::uint8_t kReplyStatus = 0x02;
inline constexpr std::uint8_t kReplyIdentification = 0x03;
inline constexpr std::uint8_t kReplyAck = 0x06;
inline constexpr std::uint8_t kReplyAckAlt = 0x86;
inline constexpr std::uint8_t kReplyConfiguration = 0x07;
inline constexpr std::uint8_t kReplyReject = 0x15;
inline constexpr std::uint8_t kReplyRejectAlt = 0x95;

inline constexpr std::uint16_t kIdentificationLength = 6;

// Whether `reply` answers `request` (a rejection answers a read or a write).
constexpr bool Answers(std::uint8_t reply, std::uint8_t request) {
    switch (request) {
        case kCmdStatusRequest:
            return reply == kReplyStatus;
        case kCmdIdentificationRequest:
            return reply == kReplyIdentification;
        case kCmdReadConfiguration:
            return reply == kReplyConfiguration || reply == kReplyReject ||
                   reply == kReplyRejectAlt;
        case kCmdWriteConfiguration:
            return reply == kReplyAck || reply == kReplyAckAlt || reply == kReplyReject ||
                   reply == kReplyRejectAlt;
        default:
            return false;
    }
}
inline constexpr std::uint8_t kAnsweredRequests[] = {kCmdStatusRequest, kCmdIdentificationRequest,
                                                     kCmdReadConfiguration, kCmdWriteConfiguration};

// The bootloader's replies during a firmware update take codes of their own, 0x31 to 0x38
// (their layouts are in firmware/BootloaderProtocol.h); the dispatcher routes them to the update.
inline constexpr std::uint8_t kBootloaderReplyFirst = 0x31;
inline constexpr std::uint8_t kBootloaderReplyLast = 0x38;
constexpr bool IsBootloaderReplyCode(std::uint8_t code) {
    return code >= kBootloaderReplyFirst && code <= kBootloaderReplyLast;
}

}  // namespace travo
