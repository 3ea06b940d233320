// Arbitrary byte streams through the whole receive path: assembler, DecodeFrame, dispatch.
// The first byte picks the size of the pieces the stream is fed in. The same stream is also
// pushed one byte at a time into a second assembler; both must find the same frames and end
// with the same counters and state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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

// One receive path: an assembler whose frames are recorded and then dispatched.
struct ReceivePath : travo::FrameSink {
    travo::ReplyWatch watch;
    travo::FrameAssembler assembler;
    travo::FrameDispatcher dispatcher{watch, assembler.counters()};
    CheckingHandler handler;
    std::vector<std::uint8_t> frames;  // every frame, each after its 16-bit length

    ReceivePath() {
        dispatcher.SetStatusHandler(&handler);
        dispatcher.SetIdentificationHandler(&handler);
        dispatcher.SetConfigHandler(&handler);
    }
    void OnFrame(const std::uint8_t* frame, std::uint16_t total) override {
        if (total > travo::FrameAssembler::kBufferSize) {
            std::abort();
        }
        frames.push_back(static_cast<std::uint8_t>(total >> 8));
        frames.push_back(static_cast<std::uint8_t>(total));
        frames.insert(frames.end(), frame, frame + total);
        dispatcher.DispatchFrame(frame, total);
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

    ReceivePath inPieces;
    for (std::size_t at = 0; at < size; at += piece) {
        inPieces.assembler.Feed(data + at, size - at < piece ? size - at : piece, inPieces);
    }
    ReceivePath byteByByte;
    for (std::size_t at = 0; at < size; ++at) {
        byteByByte.assembler.Push(data[at], byteByByte);
    }
    if (inPieces.frames != byteByByte.frames ||
        !(inPieces.assembler.counters() == byteByByte.assembler.counters()) ||
        inPieces.assembler.state() != byteByByte.assembler.state() ||
        inPieces.assembler.index() != byteByByte.assembler.index() ||
        inPieces.assembler.counters().bytesReceived != size) {
        std::abort();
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
