// The settings requests as the Responder answers them: reads (0x8D), writes (0x8E) and the APN
// text command, with their replies checked as frames.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "SettingsVectors.h"
#include "emulator/Responder.h"
#include "link/FrameCodec.h"

namespace travo::emu::test {
namespace {

constexpr std::int64_t kStart = 1700000000;
// Request codes for a configuration read, whose payload is the single identifier byte, and a
// configuration write, whose payload is a whole record.
constexpr std::uint8_t kRead = 0x8D;
constexpr std::uint8_t kWrite = 0x8E;

// Reply frames worked out independently (CRC-16/XMODEM, link cipher).
const Bytes kAckFrame = ParseHex("BF 0005 06 BA0C FB");
const Bytes kRejectFrame = ParseHex("BF 0005 15 985E FB");
const Bytes kSleepRecordFrame = ParseHex("BF 0009 07 5F20A0CE 4F46 FB");  // record 07 01 00 00
const Bytes kApnModeRecordFrame = ParseHex("BF 0007 07 793B DFEB FB");    // record 21 1A

struct Decoded {
    FrameFault fault;
    std::uint8_t code;
    Bytes payload;
};

// Only the first length bytes of the fixed outgoing buffer belong to the frame; the rest of the
// buffer is left out.
Bytes FrameBytes(const OutgoingFrame& frame) {
    return Bytes(frame.bytes.begin(), frame.bytes.begin() + frame.length);
}

// Decodes into a local buffer sized for the largest payload and copies the payload into Bytes
// while that buffer is still in scope, so the result carries its own bytes.
Decoded Decode(const Bytes& frame) {
    std::array<std::uint8_t, kMaxPayload> payload{};
    const travo::DecodedFrame decoded =
        DecodeFrame(frame.data(), static_cast<std::uint16_t>(frame.size()), payload);
    return {decoded.fault, decoded.code, Bytes(decoded.payload.begin(), decoded.payload.end())};
}

Decoded Decode(const OutgoingFrame& frame) {
    return Decode(FrameBytes(frame));
}

// Collects every record the settings store reports as stored, so tests can check both what was
// written and that refused requests reported nothing.
struct RecordingObserver final : RecordObserver {
    std::vector<Bytes> stored;
    void OnRecordStored(std::span<const std::uint8_t> record) override {
        stored.emplace_back(record.begin(), record.end());
    }
};

// A tracker with default settings and its responder; every request is answered at kStart.
class ResponderSettingsTest : public testing::Test {
protected:
    // With the observer on the model's own store, every record stored through either a frame write
    // or the APN command lands in observer_.stored.
    ResponderSettingsTest() { model_.settings().SetObserver(&observer_); }

    // The reply frame's bytes; empty when there is no answer.
    Bytes Request(std::uint8_t code, const Bytes& payload) {
        OutgoingFrame reply;
        if (!responder_.Answer(code, payload.data(), static_cast<std::uint16_t>(payload.size()),
                               kStart, reply)) {
            // A false return from Answer, meaning no reply, becomes an empty result, which the
            // no-answer tests look for.
            return {};
        }
        return FrameBytes(reply);
    }
    Bytes Text(const std::string& line) {
        OutgoingFrame reply;
        return responder_.AnswerText(line, reply) ? FrameBytes(reply) : Bytes{};
    }
    // What a read of the record gives, checked to be a configuration reply.
    Bytes ReadBack(std::uint8_t id) {
        const Decoded decoded = Decode(Request(kRead, {id}));
        // Checking the code as well means a reply of any other kind fails here rather than being
        // judged by its payload alone.
        EXPECT_EQ(decoded.code, 0x07) << "read of " << int{id};
        return decoded.payload;
    }
    void ExpectDefaults() {
        for (const auto& d : DefaultRecords()) {
            EXPECT_EQ(ReadBack(d.id), d.bytes) << int{d.id};
        }
    }

    TrackerModel model_{{}, 1, kStart};
    // Declared after model_ because it is built on model_, and members are constructed in
    // declaration order; writes made through it show up in model_.settings().
    Responder responder_{model_, {}, 1};
    RecordingObserver observer_;
};

TEST_F(ResponderSettingsTest, ReadOfEveryRecordGivesItWhole) {
    for (const auto& d : DefaultRecords()) {
        SCOPED_TRACE(int{d.id});
        const Bytes frame = Request(kRead, {d.id});
        // A reply is the record plus 7 bytes of framing: the 4-byte record 7 gives the 11 bytes of
        // kSleepRecordFrame.
        ASSERT_EQ(frame.size(), d.bytes.size() + 7);
        const Decoded decoded = Decode(frame);
        EXPECT_EQ(decoded.code, 0x07);
        EXPECT_EQ(decoded.payload, d.bytes);
    }
    // These two reads are compared byte for byte with frames worked out apart from the codec, so a
    // fault shared by encoder and decoder would still be caught.
    EXPECT_EQ(Request(kRead, {7}), kSleepRecordFrame);
    EXPECT_EQ(Request(kRead, {33}), kApnModeRecordFrame);
    // Every read counts: the nine default records plus the two extra reads above give eleven.
    EXPECT_EQ(responder_.counters().configurationReads, DefaultRecords().size() + 2);
    EXPECT_EQ(responder_.counters().rejections, 0u);
}

TEST_F(ResponderSettingsTest, ReadsOfUnknownRecordsOrWithTheWrongLengthAreRejected) {
    // The empty payload, identifiers next to known ones (1 and 3 around 2, 8 after 7, 32 and 34
    // around 33), 0 and 255, and two-byte payloads starting with the known identifiers 7 and 2.
    const std::vector<Bytes> cases = {{}, {0}, {1}, {3}, {8}, {32}, {34}, {255}, {7, 7}, {2, 0}};
    for (const auto& payload : cases) {
        SCOPED_TRACE(testing::PrintToString(payload));
        EXPECT_EQ(Request(kRead, payload), kRejectFrame);
    }
    EXPECT_EQ(responder_.counters().rejections, cases.size());
    // Rejected reads still count as configuration reads, so both counters equal the ten cases.
    EXPECT_EQ(responder_.counters().configurationReads, cases.size());
}

TEST_F(ResponderSettingsTest, WritesAreAcknowledgedStoredAndReadBack) {
    // NewRecords leaves out record 4, so only the identifiers a frame may write are covered here.
    for (const auto& n : NewRecords()) {
        SCOPED_TRACE(int{n.id});
        EXPECT_EQ(Request(kWrite, n.bytes), kAckFrame);
        EXPECT_EQ(ReadBack(n.id), n.bytes);
    }
    std::vector<Bytes> expected;
    for (const auto& n : NewRecords()) {
        expected.push_back(n.bytes);
    }
    EXPECT_EQ(observer_.stored, expected);
    // One stored report per write, in the order written.
    EXPECT_EQ(responder_.counters().recordsStored, expected.size());
    // The APN record is untouched by all that.
    EXPECT_EQ(ReadBack(4), ApnRecord("zap.vivo.com.br", "vivo", "vivo"));
}

TEST_F(ResponderSettingsTest, RefusedWritesAreRejectedAndChangeNothing) {
    std::vector<Bytes> cases = {
        {},                              // no record at all
        ParseHex("03 01 0000"),          // unknown identifier
        ParseHex("00"),                  // unknown identifier
        ApnRecord("new.apn", "u", "p"),  // the APN record is not written by frame
    };
    // Each writable record one byte short and one byte long, the longer one repeating its last
    // byte, so only the length is wrong: 8 records add 16 cases, 20 in all.
    for (const auto& n : NewRecords()) {
        Bytes shorter = n.bytes;
        shorter.pop_back();
        Bytes longer = n.bytes;
        longer.push_back(n.bytes.back());
        cases.push_back(shorter);
        cases.push_back(longer);
    }
    for (const auto& payload : cases) {
        SCOPED_TRACE(testing::PrintToString(payload));
        EXPECT_EQ(Request(kWrite, payload), kRejectFrame);
    }
    // No refusal changed anything: every record still reads back as its default.
    ExpectDefaults();
    EXPECT_TRUE(observer_.stored.empty());
    // Each refused write counts once as a rejection.
    EXPECT_EQ(responder_.counters().rejections, cases.size());
    EXPECT_EQ(responder_.counters().recordsStored, 0u);
}

TEST_F(ResponderSettingsTest, ApnCommandUpdatesTheApnRecord) {
    const std::string thirty(30, 'w');
    struct Case {
        std::string line;
        Bytes record;
    };
    // The line carries apn, user and password, comma-separated, between "AT+CFG#apn," and a
    // closing #; user and password may be empty and a field of 30 characters is accepted.
    const std::vector<Case> cases = {
        {"AT+CFG#apn,a,,#", ApnRecord("a", "", "")},
        {"AT+CFG#apn,a,,p#", ApnRecord("a", "", "p")},
        {"AT+CFG#apn,a,u,#", ApnRecord("a", "u", "")},
        {"AT+CFG#apn,timbrasil.br,tim,tim#", ApnRecord("timbrasil.br", "tim", "tim")},
        {"AT+CFG#apn," + thirty + ",," + thirty + "#", ApnRecord(thirty, "", thirty)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Text(c.line), kAckFrame);
        EXPECT_EQ(ReadBack(4), c.record);
        // Guards the back() below, which would be undefined on an empty vector.
        ASSERT_FALSE(observer_.stored.empty());
        EXPECT_EQ(observer_.stored.back(), c.record);
    }
    // Each accepted command stores exactly one record and counts once.
    EXPECT_EQ(observer_.stored.size(), cases.size());
    EXPECT_EQ(responder_.counters().apnCommands, cases.size());
}

TEST_F(ResponderSettingsTest, MalformedApnCommandsAreRejectedAndChangeNothing) {
    // In turn: an empty APN, a 31-character APN, no closing #, a fourth field, and only two
    // fields.
    const std::vector<std::string> cases = {
        "AT+CFG#apn,,u,p#", "AT+CFG#apn," + std::string(31, 'a') + ",,#",
        "AT+CFG#apn,a,u,p", "AT+CFG#apn,a,u,p,q#",
        "AT+CFG#apn,a,u#",
    };
    for (const auto& line : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(Text(line), kRejectFrame);
    }
    ExpectDefaults();
    EXPECT_TRUE(observer_.stored.empty());
}

TEST_F(ResponderSettingsTest, OtherTextCommandsGetNoAnswer) {
    // Matching is case-sensitive and limited to the apn command: another argument, the upper-case
    // APN and a different command all get no reply at all, neither acknowledgement nor rejection.
    for (const std::string line : {"AT+CFG#1#", "AT+CFG#APN,a,,#", "AT+GPS?"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(Text(line).empty());
    }
    EXPECT_EQ(responder_.counters().apnCommands, 0u);
    // replies stays at zero, so an unanswered text command produces no frame.
    EXPECT_EQ(responder_.counters().replies, 0u);
    ExpectDefaults();
}

// SetRejectWrites turns frame writes and the APN command into rejections while reads are still
// answered.
TEST_F(ResponderSettingsTest, RejectWritesRefusesEveryWriteButStillReads) {
    responder_.SetRejectWrites(true);
    for (const auto& n : NewRecords()) {
        SCOPED_TRACE(int{n.id});
        EXPECT_EQ(Request(kWrite, n.bytes), kRejectFrame);
    }
    EXPECT_EQ(Text("AT+CFG#apn,a,u,p#"), kRejectFrame);
    // Reads are untouched by the switch and still give the exact default frame.
    EXPECT_EQ(Request(kRead, {7}), kSleepRecordFrame);
    ExpectDefaults();
    EXPECT_TRUE(observer_.stored.empty());
    EXPECT_EQ(responder_.counters().recordsStored, 0u);
}

TEST(ResponderSettingsFaultTest, DropAndCrcFaultsApplyToSettingsReplies) {
    const Bytes sleepOff = ParseHex("07 00 0000");
    {
        // A corrupted reply still carries out the write.
        TrackerModel model({}, 1, kStart);
        // A plan that corrupts everything and drops nothing: each reply is still produced but
        // fails its CRC when decoded.
        Responder responder(model, {0.0, 1.0}, 7);
        OutgoingFrame reply;
        const std::uint8_t read[] = {33};
        ASSERT_TRUE(responder.Answer(kRead, read, 1, kStart, reply));
        EXPECT_EQ(Decode(reply).fault, FrameFault::CrcMismatch);
        ASSERT_TRUE(responder.Answer(kWrite, sleepOff.data(), 4, kStart, reply));
        EXPECT_EQ(Decode(reply).fault, FrameFault::CrcMismatch);
        ASSERT_TRUE(responder.AnswerText("AT+CFG#apn,a,,#", reply));
        EXPECT_EQ(Decode(reply).fault, FrameFault::CrcMismatch);
        // The corrupted acknowledgement did not undo the write: record 7 holds the new bytes.
        EXPECT_EQ(Bytes(model.settings().Record(7).begin(), model.settings().Record(7).end()),
                  sleepOff);
        EXPECT_EQ(responder.counters().corrupted, 3u);
    }
    {
        // A dropped reply is lost on the way: the write has been carried out.
        TrackerModel model({}, 1, kStart);
        // Every reply dropped: Answer and AnswerText return false just as when there is no reply,
        // yet the requested work is done.
        Responder responder(model, {1.0, 0.0}, 7);
        OutgoingFrame reply;
        const std::uint8_t read[] = {33};
        EXPECT_FALSE(responder.Answer(kRead, read, 1, kStart, reply));
        EXPECT_FALSE(responder.Answer(kWrite, sleepOff.data(), 4, kStart, reply));
        EXPECT_FALSE(responder.AnswerText("AT+CFG#apn,a,,#", reply));
        EXPECT_EQ(Bytes(model.settings().Record(7).begin(), model.settings().Record(7).end()),
                  sleepOff);
        // The APN command also took effect although its reply was lost.
        EXPECT_EQ(Bytes(model.settings().Record(4).begin(), model.settings().Record(4).end()),
                  ApnRecord("a", "", ""));
        EXPECT_EQ(responder.counters().dropped, 3u);
    }
}

TEST(ResponderSettingsFaultTest, SilentTrackerNeitherAnswersNorStores) {
    TrackerModel model({}, 1, kStart);
    Responder responder(model, {}, 1);
    // A silent responder neither replies nor acts: the records below keep their defaults and each
    // of the three requests counts as silenced.
    responder.SetSilent(true);
    OutgoingFrame reply;
    const Bytes sleepOff = ParseHex("07 00 0000");
    const std::uint8_t read[] = {7};
    EXPECT_FALSE(responder.Answer(kRead, read, 1, kStart, reply));
    EXPECT_FALSE(responder.Answer(kWrite, sleepOff.data(), 4, kStart, reply));
    EXPECT_FALSE(responder.AnswerText("AT+CFG#apn,a,,#", reply));
    EXPECT_EQ(responder.counters().silenced, 3u);
    EXPECT_EQ(Bytes(model.settings().Record(7).begin(), model.settings().Record(7).end()),
              ParseHex("07 01 0000"));
    EXPECT_EQ(Bytes(model.settings().Record(4).begin(), model.settings().Record(4).end()),
              ApnRecord("zap.vivo.com.br", "vivo", "vivo"));
}

}  // namespace
}  // namespace travo::emu::test
