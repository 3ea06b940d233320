/*
 * Tests the Responder's handling of binary request codes against a TrackerModel: identification
 * and status replies, no reply for codes it does not know, random dropping and corrupting of
 * replies under a FaultPlan, and the silent switch. Replies are decoded with the frame codec, and
 * the responder's counters are compared with what each test observed.
 */
#include "emulator/Responder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/ByteOrder.h"
#include "link/FrameCodec.h"

namespace travo::emu {
namespace {

constexpr std::int64_t kStart = 1700000000;

struct Decoded {
    FrameFault fault;
    std::uint8_t code;
    std::vector<std::uint8_t> payload;
};

// Copies the payload into a vector while the decode buffer, sized for the largest payload, is
// still in scope.
Decoded Decode(const OutgoingFrame& frame) {
    std::array<std::uint8_t, kMaxPayload> payload{};
    const DecodedFrame decoded = DecodeFrame(frame.bytes.data(), frame.length, payload);
    return {decoded.fault, decoded.code,
            std::vector<std::uint8_t>(decoded.payload.begin(), decoded.payload.end())};
}

TEST(ResponderTest, AnswersIdentificationAndStatus) {
    TrackerModel model({0x3D, 0x12, 1234567}, 4, kStart);
    // Built the same way as model, it supplies the expected status record without querying the
    // model the responder uses.
    TrackerModel twin({0x3D, 0x12, 1234567}, 4, kStart);
    Responder responder(model, {}, 1);
    OutgoingFrame reply;

    ASSERT_TRUE(responder.Answer(0x84, nullptr, 0, kStart, reply));
    // Worked out independently: identification 3D 12 0012D687 enciphered, CRC, end marker.
    const std::vector<std::uint8_t> expected = {0xBF, 0x00, 0x0B, 0x03, 0x65, 0x33, 0xA0,
                                                0xDC, 0x8C, 0x50, 0x11, 0x95, 0xFB};
    EXPECT_EQ(std::vector<std::uint8_t>(reply.bytes.begin(), reply.bytes.begin() + reply.length),
              expected);

    // Both models are asked for status at the same time, kStart + 30, so their records must match.
    ASSERT_TRUE(responder.Answer(0x83, nullptr, 0, kStart + 30, reply));
    const Decoded status = Decode(reply);
    EXPECT_TRUE(status.fault == FrameFault::None);
    EXPECT_EQ(status.code, 0x02);
    const StatusRecord record = twin.Status(kStart + 30);
    EXPECT_EQ(status.payload, std::vector<std::uint8_t>(record.begin(), record.end()));

    EXPECT_EQ(responder.counters().identificationRequests, 1u);
    EXPECT_EQ(responder.counters().statusRequests, 1u);
    EXPECT_EQ(responder.counters().replies, 2u);
}

TEST(ResponderTest, OtherCodesGetNoAnswer) {
    TrackerModel model({}, 1, kStart);
    Responder responder(model, {}, 1);
    const std::uint8_t payload[] = {1, 2, 3};
    // Reply codes, and command codes next to the known ones.
    for (const std::uint8_t code : {0x00, 0x02, 0x03, 0x06, 0x07, 0x82, 0x85, 0x8C, 0x8F, 0xFF}) {
        OutgoingFrame reply;
        EXPECT_FALSE(responder.Answer(code, payload, sizeof payload, kStart, reply)) << int{code};
    }
    // All ten codes count as unknown and none produces a reply.
    EXPECT_EQ(responder.counters().unknownCodes, 10u);
    EXPECT_EQ(responder.counters().replies, 0u);
}

TEST(ResponderTest, FaultFractionsAreHonoured) {
    struct Case {
        FaultPlan plan;
        int minDropped, maxDropped;
        int minCorrupted, maxCorrupted;
    };
    constexpr int kRequests = 2000;
    // Bounds are the expected count give or take 100 out of 2000: a drop fraction of 0.25 expects
    // 500, hence 400 to 600. Corruption is drawn only for replies that survive dropping, so 0.5
    // and 0.5 expect 1000 dropped and half of the remaining 1000, about 500, corrupted.
    const std::vector<Case> cases = {
        {{0.0, 0.0}, 0, 0, 0, 0},
        {{1.0, 0.0}, kRequests, kRequests, 0, 0},
        {{0.0, 1.0}, 0, 0, kRequests, kRequests},
        {{0.25, 0.0}, 400, 600, 0, 0},
        {{0.0, 0.5}, 0, 0, 900, 1100},
        {{0.5, 0.5}, 900, 1100, 400, 600},  // corruption applies to what is not dropped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "drop " << c.plan.dropFraction << " corrupt " << c.plan.corruptFraction);
        TrackerModel model({}, 1, kStart);
        Responder responder(model, c.plan, 12345);
        int sent = 0, badCrc = 0;
        for (int k = 0; k < kRequests; ++k) {
            OutgoingFrame reply;
            // Requests alternate between identification and status.
            if (responder.Answer(k % 2 == 0 ? 0x84 : 0x83, nullptr, 0, kStart + k, reply)) {
                ++sent;
                const Decoded decoded = Decode(reply);
                if (decoded.fault == FrameFault::CrcMismatch) {
                    ++badCrc;
                    // A corrupted frame's code is not checked; only clean frames must carry the
                    // status code 0x02 or the identification code.
                    continue;
                }
                ASSERT_TRUE(decoded.fault == FrameFault::None);
                ASSERT_TRUE(decoded.code == 0x02 || decoded.code == 0x03) << int{decoded.code};
            }
        }
        const auto& counters = responder.counters();
        // The counters must agree exactly with what the loop saw, not just fall within the bounds.
        EXPECT_EQ(static_cast<int>(counters.dropped), kRequests - sent);
        EXPECT_EQ(static_cast<int>(counters.corrupted), badCrc);
        EXPECT_GE(kRequests - sent, c.minDropped);
        EXPECT_LE(kRequests - sent, c.maxDropped);
        EXPECT_GE(badCrc, c.minCorrupted);
        EXPECT_LE(badCrc, c.maxCorrupted);
    }
}

TEST(ResponderTest, SilentTrackerCountsButDoesNotAnswer) {
    TrackerModel model({}, 1, kStart);
    Responder responder(model, {}, 1);
    OutgoingFrame reply;
    responder.SetSilent(true);
    EXPECT_FALSE(responder.Answer(0x84, nullptr, 0, kStart, reply));
    EXPECT_FALSE(responder.Answer(0x83, nullptr, 0, kStart, reply));
    EXPECT_EQ(responder.counters().silenced, 2u);
    // Silenced requests are still counted by kind: the identification request shows up as 1.
    EXPECT_EQ(responder.counters().identificationRequests, 1u);
    responder.SetSilent(false);
    // Turning silence off restores replies at once.
    EXPECT_TRUE(responder.Answer(0x84, nullptr, 0, kStart, reply));
}

}  // namespace
}  // namespace travo::emu
