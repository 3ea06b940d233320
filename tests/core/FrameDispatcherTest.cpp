/*
 * Checks that FrameDispatcher routes each frame by reply code to one of four handler interfaces
 * and renews the ReplyWatch only for replies from the running tracker application. Every dropped
 * frame is counted in LinkCounters. Recorder implements all four interfaces and turns each call
 * into a text line, so a case compares the calls as strings. The fixture builds the dispatcher
 * over its own watch and counters and registers the recorder for every handler. Cases reset watch,
 * counters and calls themselves between iterations.
 */
#include "link/FrameDispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "TestFrames.h"

namespace travo {
namespace {

using test::Bytes;
using test::Counting;
using test::TrackerFrame;

// Records every handler call as one line of text, in order.
struct Recorder : StatusReplyHandler,
                  IdentificationReplyHandler,
                  ConfigReplyHandler,
                  BootloaderReplyHandler {
    // One entry per handler call, in call order, with numbers written in decimal.
    std::vector<std::string> calls;
    // Payload of the latest status, configuration or bootloader call. Identification, ack and
    // rejection leave it as it was.
    Bytes lastPayload;

    void OnStatusReply(const std::uint8_t* payload, std::uint16_t length) override {
        lastPayload.assign(payload, payload + length);
        calls.push_back("status " + std::to_string(length));
    }
    void OnIdentificationReply(std::uint8_t model, std::uint8_t version,
                               std::uint32_t serial) override {
        calls.push_back("ident " + std::to_string(model) + " " + std::to_string(version) + " " +
                        std::to_string(serial));
    }
    void OnConfigurationReply(const std::uint8_t* payload, std::uint16_t length) override {
        lastPayload.assign(payload, payload + length);
        calls.push_back("config " + std::to_string(length));
    }
    void OnAcknowledgement() override { calls.push_back("ack"); }
    void OnRejection() override { calls.push_back("reject"); }
    void OnBootloaderReply(std::uint8_t code, const std::uint8_t* payload,
                           std::uint16_t length) override {
        lastPayload.assign(payload, payload + length);
        calls.push_back("boot " + std::to_string(code) + " " + std::to_string(length));
    }
};

struct Fixture : ::testing::Test {
    ReplyWatch watch;
    LinkCounters counters;
    // Declared after watch and counters, so both are constructed before the dispatcher takes them.
    FrameDispatcher dispatcher{watch, counters};
    Recorder recorder;

    Fixture() {
        dispatcher.SetStatusHandler(&recorder);
        dispatcher.SetIdentificationHandler(&recorder);
        dispatcher.SetConfigHandler(&recorder);
        dispatcher.SetBootloaderHandler(&recorder);
    }
    void Dispatch(const Bytes& frame) {
        dispatcher.DispatchFrame(frame.data(), static_cast<std::uint16_t>(frame.size()));
    }
};

using FrameDispatcherTest = Fixture;

// Status accepts 160, 159 or 0 bytes. Identification splits six bytes into model, version and a
// big-endian 32-bit serial: 00 01 E2 40 is 123456, and 80 00 00 00 is 2147483648 with the top bit
// kept. Ack and rejection each have two codes. Only status, identification and configuration set
// replySeen and load replyWatch with 5.
TEST_F(FrameDispatcherTest, RoutesByReplyCode) {
    struct Case {
        std::uint8_t code;
        Bytes payload;
        std::string call;
        bool renewsWatch;
    };
    const Case cases[] = {
        {0x02, Counting(160), "status 160", true},
        {0x02, Counting(159), "status 159", true},
        {0x02, {}, "status 0", true},
        {0x03, {0x3D, 0x12, 0x00, 0x01, 0xE2, 0x40}, "ident 61 18 123456", true},
        {0x03, {0x3D, 0x12, 0x80, 0x00, 0x00, 0x00}, "ident 61 18 2147483648", true},
        {0x06, {}, "ack", false},
        {0x86, {}, "ack", false},
        {0x07, Counting(11), "config 11", true},
        {0x15, {}, "reject", false},
        {0x95, {}, "reject", false},
        // The bootloader's replies, 0x31 to 0x38, go to the update; the tracker's application
        // is not running then, so they do not count as the tracker answering.
        {0x31, {37}, "boot 49 1", false},
        {0x34, {0x00, 0x01}, "boot 52 2", false},
        {0x36, {8}, "boot 54 1", false},
        {0x37, {0x00, 0x0E, 0x10, 0x00}, "boot 55 4", false},
        {0x38, {8}, "boot 56 1", false},
    };
    for (const Case& c : cases) {
        // Reset each round, so a replySeen left by the previous case cannot let a non-renewing
        // code pass.
        watch = {};
        recorder.calls.clear();
        Dispatch(TrackerFrame(c.code, c.payload));
        ASSERT_EQ(recorder.calls.size(), 1u) << int(c.code);
        EXPECT_EQ(recorder.calls[0], c.call);
        EXPECT_EQ(watch.replySeen, c.renewsWatch) << int(c.code);
        EXPECT_EQ(watch.replyWatch, c.renewsWatch ? 5 : 0) << int(c.code);
    }
}

TEST_F(FrameDispatcherTest, CodesBesideTheBootloaderRangeAreUnknown) {
    // 0x30 and 0x39 sit just outside 0x31 to 0x38, so no handler is called and both are counted in
    // unknownCode.
    for (const std::uint8_t code : {0x30, 0x39}) {
        recorder.calls.clear();
        Dispatch(TrackerFrame(code, {}));
        EXPECT_TRUE(recorder.calls.empty()) << int(code);
    }
    EXPECT_EQ(counters.unknownCode, 2u);
}

TEST_F(FrameDispatcherTest, HandsTheDecipheredPayload) {
    // Bytes 40 to 199; the handler must receive these plain bytes rather than the enciphered ones
    // on the wire.
    const Bytes record = Counting(160, 40);
    Dispatch(TrackerFrame(0x02, record));
    EXPECT_EQ(recorder.lastPayload, record);
}

TEST_F(FrameDispatcherTest, DropsWithoutRenewingTheWatch) {
    Bytes corrupted = TrackerFrame(0x03, Counting(6));
    // Flips the second payload byte, so the frame fails its CRC.
    corrupted[5] ^= 0xFF;
    Bytes badEnd = TrackerFrame(0x02, Counting(4));
    badEnd.back() = 0x00;
    struct Case {
        const char* what;
        Bytes frame;
        // Pointer to the LinkCounters field the case expects to rise, read below as
        // counters.*c.counter.
        std::uint64_t LinkCounters::*counter;
    };
    // Identification must be exactly six bytes; 5 or 7 bytes are counted as wrongReplyLength and
    // not passed on.
    const Case cases[] = {
        {"identification of 5 bytes", TrackerFrame(0x03, Counting(5)),
         &LinkCounters::wrongReplyLength},
        {"identification of 7 bytes", TrackerFrame(0x03, Counting(7)),
         &LinkCounters::wrongReplyLength},
        {"unknown code", TrackerFrame(0x42, Counting(3)), &LinkCounters::unknownCode},
        {"code 0x00", TrackerFrame(0x00, {}), &LinkCounters::unknownCode},
        {"code 0xFF", TrackerFrame(0xFF, {}), &LinkCounters::unknownCode},
        {"CRC mismatch", corrupted, &LinkCounters::crcMismatch},
        {"bad end marker", badEnd, &LinkCounters::badMarker},
    };
    for (const Case& c : cases) {
        watch = {};
        counters = {};
        Dispatch(c.frame);
        EXPECT_TRUE(recorder.calls.empty()) << c.what;
        EXPECT_FALSE(watch.replySeen) << c.what;
        EXPECT_EQ(counters.*c.counter, 1u) << c.what;
    }
}

TEST_F(FrameDispatcherTest, MissingHandlersStillRenewTheWatch) {
    // Has no handlers set but shares the fixture's watch. A valid status reply still marks the
    // reply as seen.
    FrameDispatcher bare{watch, counters};
    const Bytes frame = TrackerFrame(0x02, Counting(160));
    bare.DispatchFrame(frame.data(), static_cast<std::uint16_t>(frame.size()));
    EXPECT_TRUE(watch.replySeen);
}

TEST_F(FrameDispatcherTest, AssemblerFeedsTheDispatcher) {
    FrameAssembler assembler;
    // The leading 0x55 is not a frame start, yet Feed still finds both frames in the one buffer
    // and dispatches them in stream order.
    const Bytes stream = test::Concat(
        {{0x55}, TrackerFrame(0x03, {0x3D, 0x11, 0, 0, 0, 7}), TrackerFrame(0x06, {})});
    assembler.Feed(stream.data(), stream.size(), dispatcher);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"ident 61 17 7", "ack"}));
}

}  // namespace
}  // namespace travo
