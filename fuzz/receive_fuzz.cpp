// Arbitrary byte streams through the whole receive path: assembler, DecodeFrame, dispatch.
// The first byte picks the size of the pieces the stream is fed in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/FrameAssembler.h"
#include "link/FrameDispatcher.h"

namespace {

struct CheckingHandler : travo::StatusReplyHandler,
                         travo::IdentificationReplyHandler,
                         travo::ConfigReplyHandler {
    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override {
        Touch(payload, length);
    }
    void OnIdentificationReply(std::uint8_t, std::uint8_t, std::uint32_t) override {}
    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override {
        Touch(payload, length);
    }
    void OnAcknowledgement() override {}
    void OnRejection() override {}

    static void Touch(const std::uint8_t* payload, std::uint16_t length) {
        if (length > travo::kMaxPayload) {
            std::abort();
        }
        volatile std::uint8_t sum = 0;
        for (std::uint16_t k = 0; k < length; ++k) {
            sum = static_cast<std::uint8_t>(sum + payload[k]);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    ++data;
    --size;
    travo::ReplyWatch watch;
    travo::FrameAssembler assembler;
    travo::FrameDispatcher dispatcher(watch, assembler.counters());
    CheckingHandler handler;
    dispatcher.SetStatusHandler(&handler);
    dispatcher.SetIdentificationHandler(&handler);
    dispatcher.SetConfigHandler(&handler);
    for (std::size_t at = 0; at < size; at += piece) {
        assembler.Feed(data + at, size - at < piece ? size - at : piece, dispatcher);
    }
    // DecodeFrame on its own, with the whole input as one frame.
    if (size <= 0xFFFF) {
        std::array<std::uint8_t, travo::kMaxPayload> payload;
        const travo::DecodedFrame decoded =
            travo::DecodeFrame(data, static_cast<std::uint16_t>(size), payload);
        if (decoded.payload.size() > travo::kMaxPayload ||
            (!decoded.ok() && !decoded.payload.empty())) {
            std::abort();
        }
    }
    return 0;
}
