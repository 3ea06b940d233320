#pragma once

#include <array>
#include <cstdint>

#include "connection/ReplyWatch.h"
#include "link/FrameAssembler.h"
#include "link/FrameCodec.h"
#include "link/LinkCounters.h"
#include "link/ReplyHandlers.h"

namespace travo {

// Reply codes from the tracker.
inline constexpr std::uint8_t kReplyStatus = 0x02;
inline constexpr std::uint8_t kReplyIdentification = 0x03;
inline constexpr std::uint8_t kReplyAck = 0x06;
inline constexpr std::uint8_t kReplyAckAlt = 0x86;
inline constexpr std::uint8_t kReplyConfiguration = 0x07;
inline constexpr std::uint8_t kReplyReject = 0x15;
inline constexpr std::uint8_t kReplyRejectAlt = 0x95;

// Command codes to the tracker.
inline constexpr std::uint8_t kCmdStatusRequest = 0x83;
inline constexpr std::uint8_t kCmdIdentificationRequest = 0x84;
inline constexpr std::uint8_t kCmdReadConfiguration = 0x8D;
inline constexpr std::uint8_t kCmdWriteConfiguration = 0x8E;

inline constexpr std::uint16_t kIdentificationLength = 6;

// Decodes each assembled frame and routes it by reply code. A handler left unset drops its
// replies (the reply watch is still renewed, as the tracker did answer).
class FrameDispatcher final : public FrameSink {
public:
    FrameDispatcher(ReplyWatch& watch, LinkCounters& counters)
        : watch_(watch), counters_(counters) {}

    void SetStatusHandler(StatusReplyHandler* handler) { status_ = handler; }
    void SetIdentificationHandler(IdentificationReplyHandler* handler) {
        identification_ = handler;
    }
    void SetConfigHandler(ConfigReplyHandler* handler) { config_ = handler; }

    void DispatchFrame(const std::uint8_t* frame, std::uint16_t total);
    void OnFrame(const std::uint8_t* frame, std::uint16_t total) override {
        DispatchFrame(frame, total);
    }

private:
    void CountFault(FrameFault fault);

    ReplyWatch& watch_;
    LinkCounters& counters_;
    StatusReplyHandler* status_ = nullptr;
    IdentificationReplyHandler* identification_ = nullptr;
    ConfigReplyHandler* config_ = nullptr;
    std::array<std::uint8_t, kMaxPayload> payload_{};
};

}  // namespace travo
