#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "connection/ReplyWatch.h"
#include "link/FrameAssembler.h"
#include "link/FrameCodec.h"
#include "link/LinkCounters.h"
#include "link/Protocol.h"
#include "link/ReplyHandlers.h"

namespace travo {

// Decodes each assembled frame and routes it by reply code. A handler left unset drops its
// replies (the reply watch is still renewed, as the tracker did answer).
class FrameDispatcher final : public FrameSink {
public:
    FrameDispatcher(ReplyWatch& watch, LinkCounters& counters)
        : watch_(watch), counters_(counters) {}

    void SetStatusHandler(StatusReplyHandler* handler) { status_ = handler; }
    StatusReplyHandler* statusHandler() const { return status_; }
    void SetIdentificationHandler(IdentificationReplyHandler* handler) {
        identification_ = handler;
    }
    IdentificationReplyHandler* identificationHandler() const { return identification_; }
    void SetConfigHandler(ConfigReplyHandler* handler) { config_ = handler; }
    ConfigReplyHandler* configHandler() const { return config_; }
    void SetBootloaderHandler(BootloaderReplyHandler* handler) { bootloader_ = handler; }
    // Told the code of every frame that decoded, before it is routed.
    void SetReplyObserver(std::function<void(std::uint8_t)> observer) {
        observer_ = std::move(observer);
    }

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
    BootloaderReplyHandler* bootloader_ = nullptr;
    std::function<void(std::uint8_t)> observer_;
    std::array<std::uint8_t, kMaxPayload> payload_{};
};

}  // namespace travo
