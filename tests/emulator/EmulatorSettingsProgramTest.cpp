// The settings store of the real travo-emulator program, over a real pseudo-terminal: frame
// lines and the APN text command from the tool's side, "record" lines on standard output.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProgramFixture.h"
#include "SettingsVectors.h"
#include "emulator/SettingsStore.h"
#include "link/FrameCodec.h"

namespace travo::emu::test {
namespace {

// Every reply and every expected record line is awaited at most this long; checks that a line is
// absent use a zero deadline instead.
constexpr Millis kReplyDeadline(5000);
// kRead and kWrite are request codes the tool sends; kAck, kConfiguration and kReject are the
// reply codes the emulator answers with.
constexpr std::uint8_t kRead = 0x8D;
constexpr std::uint8_t kWrite = 0x8E;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kConfiguration = 0x07;
constexpr std::uint8_t kReject = 0x15;

// The payload length is passed as 16 bits, which the short payloads built here always fit.
std::string Line(std::uint8_t code, const Bytes& payload) {
    return BuildFrameLine(payload.data(), static_cast<std::uint16_t>(payload.size()), code);
}

// The line the emulator prints for a record, written out here rather than asked of the code.
std::string ExpectedRecordLine(const Bytes& record) {
    // The first record byte is printed in decimal as the identifier, then the whole record in hex
    // with no separator; for example bytes 0D 00 01 68 give "record 13 0D000168", as the
    // reply-fault test expects. The at(0) call throws on an empty record.
    return "record " + std::to_string(record.at(0)) + " " + travo::test::HexOf(record, "");
}

// Each test starts the emulator binary through Start, which returns the running process, then
// talks to its device as the tool would.
class EmulatorSettingsProgramTest : public ProgramFixture {
protected:
    // Sends one line and reads the one reply frame it brings.
    static RawFrame Ask(ToolPort& port, const std::string& line) {
        EXPECT_TRUE(port.Write(line));
        const std::vector<std::uint8_t> frame = port.ReadFrame(kReplyDeadline);
        // The failures here are non-fatal, so an empty frame is still decoded, and the caller's
        // check on the reply code fails as well.
        EXPECT_FALSE(frame.empty()) << "no reply to " << line;
        return DecodeRawFrame(frame);
    }
};

// Record lines must come among the banner lines printed before the emulator is ready, in
// DefaultRecords order, both with no arguments and with quiet and no-register set.
TEST_F(EmulatorSettingsProgramTest, PrintsEveryRecordBeforeReadyEvenWhenQuiet) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--quiet", "--no-register"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        EmulatorProcess& emulator = Start(args);
        std::vector<std::string> records;
        for (const std::string& line : emulator.bannerLines()) {
            // This is a prefix test: only lines beginning with "record " are kept, and other
            // banner lines are ignored.
            if (line.rfind("record ", 0) == 0) {
                records.push_back(line);
            }
        }
        std::vector<std::string> expected;
        for (const auto& d : DefaultRecords()) {
            expected.push_back(ExpectedRecordLine(d.bytes));
        }
        EXPECT_EQ(records, expected);
        // The fifth default line is pinned as literal text, so a change made both to the vectors
        // and to the store still fails here.
        EXPECT_EQ(expected[4], "record 7 07010000");
        EXPECT_FALSE(emulator.device().empty());
    }
}

TEST_F(EmulatorSettingsProgramTest, ReadsAndWritesRecordsOverThePty) {
    EmulatorProcess& emulator = Start({"--quiet"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());

    for (const auto& d : DefaultRecords()) {
        SCOPED_TRACE(int{d.id});
        // A read request carries only the identifier byte, and the reply returns the stored record
        // under kConfiguration.
        const RawFrame read = Ask(port, Line(kRead, {d.id}));
        EXPECT_EQ(read.code, kConfiguration);
        EXPECT_EQ(read.payload, d.bytes);
    }

    for (const auto& n : NewRecords()) {
        SCOPED_TRACE(int{n.id});
        EXPECT_EQ(Ask(port, Line(kWrite, n.bytes)).code, kAck);
        // The record line is printed on standard output by the time the acknowledgement arrives,
        // and the read that follows returns the new bytes.
        EXPECT_EQ(emulator.ReadLine(kReplyDeadline), ExpectedRecordLine(n.bytes));
        const RawFrame read = Ask(port, Line(kRead, {n.id}));
        EXPECT_EQ(read.code, kConfiguration);
        EXPECT_EQ(read.payload, n.bytes);
    }
}

TEST_F(EmulatorSettingsProgramTest, RefusedRequestsAreRejectedAndPrintNothing) {
    EmulatorProcess& emulator = Start({"--quiet"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    // The cases are a read of an unknown identifier, a read with two bytes, writes one byte short,
    // one byte long, with an unknown identifier, or carrying an APN record, and text commands with
    // five fields, an empty name, or a 31-character name.
    const std::vector<std::string> requests = {
        Line(kRead, {3}),
        Line(kRead, {7, 7}),
        Line(kWrite, ParseHex("07 00 00")),            // one byte short
        Line(kWrite, ParseHex("07 00 0000 00")),       // one byte long
        Line(kWrite, ParseHex("03 00 0000")),          // unknown identifier
        Line(kWrite, ApnRecord("frame.apn", "", "")),  // APN only by text command
        "AT+CFG#apn,a,u,p,x#\r",
        "AT+CFG#apn,,u,p#\r",
        "AT+CFG#apn," + std::string(31, 'n') + ",,#\r",
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request);
        EXPECT_EQ(Ask(port, request).code, kReject);
        // The store prints before the reply leaves, so a stored record would show by now.
        EXPECT_EQ(emulator.ReadLine(Millis(0)), std::nullopt);
    }
    // After every refusal, records 4 and 7 still hold their starting values.
    EXPECT_EQ(Ask(port, Line(kRead, {4})).payload, ApnRecord("zap.vivo.com.br", "vivo", "vivo"));
    EXPECT_EQ(Ask(port, Line(kRead, {7})).payload, ParseHex("07 01 0000"));
}

// The text command carries the name, user and password in that order. The user and the password
// may each be empty. Each case overwrites record 4, so each read shows only the latest command.
TEST_F(EmulatorSettingsProgramTest, ApnTextCommandIsAcknowledgedAndStored) {
    EmulatorProcess& emulator = Start({});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    struct Case {
        std::string command;
        Bytes record;
    };
    const std::vector<Case> cases = {
        {"AT+CFG#apn,a,,#\r", ApnRecord("a", "", "")},
        {"AT+CFG#apn,a,,p#\r", ApnRecord("a", "", "p")},
        {"AT+CFG#apn,a,u,#\r", ApnRecord("a", "u", "")},
        {"AT+CFG#apn,claro.com.br,claro,claro#\r", ApnRecord("claro.com.br", "claro", "claro")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The emulator's error output is attached to explain a refused command.
        EXPECT_EQ(Ask(port, c.command).code, kAck) << emulator.StderrText();
        EXPECT_EQ(emulator.ReadLine(kReplyDeadline), ExpectedRecordLine(c.record));
        const RawFrame read = Ask(port, Line(kRead, {4}));
        EXPECT_EQ(read.code, kConfiguration);
        EXPECT_EQ(read.payload, c.record);
    }
}

// With reject-writes set, frame writes and the APN text command are both refused, nothing is
// printed, and every default record reads back unchanged.
TEST_F(EmulatorSettingsProgramTest, RejectWritesRefusesWritesAndKeepsTheStore) {
    EmulatorProcess& emulator = Start({"--reject-writes", "--quiet"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    for (const std::string& request :
         {Line(kWrite, ParseHex("07 00 0000")), Line(kWrite, ParseHex("21 00")),
          std::string("AT+CFG#apn,a,u,p#\r")}) {
        SCOPED_TRACE(request);
        EXPECT_EQ(Ask(port, request).code, kReject);
        EXPECT_EQ(emulator.ReadLine(Millis(0)), std::nullopt);
    }
    for (const auto& d : DefaultRecords()) {
        const RawFrame read = Ask(port, Line(kRead, {d.id}));
        EXPECT_EQ(read.code, kConfiguration) << int{d.id};
        EXPECT_EQ(read.payload, d.bytes) << int{d.id};
    }
}

TEST_F(EmulatorSettingsProgramTest, ReplyFaultsApplyToSettingsReplies) {
    struct Case {
        std::vector<std::string> args;
        bool crcSpoiled;
    };
    const std::vector<Case> cases = {
        {{"--corrupt-crc", "1"}, true},
        {{"--pieces", "--seed", "3"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Corrupt-crc spoils the CRC of every reply. Pieces with a seed splits each reply, and
        // ReadFrame still gathers it into one whole frame.
        EmulatorProcess& emulator = Start(c.args);
        ToolPort port(emulator.device());
        ASSERT_TRUE(port.ok());
        // A reply carries its code, or is refused for its CRC when the emulator spoils it.
        using Outcome = std::pair<FrameFault, std::uint8_t>;
        const auto outcome = [](const RawFrame& reply) {
            return Outcome{reply.fault, reply.code};
        };
        const auto expect = [&](std::uint8_t code) {
            // When the CRC is spoiled, the decoded code is expected to be 0 alongside the
            // CRC-mismatch fault.
            return c.crcSpoiled ? Outcome{FrameFault::CrcMismatch, 0}
                                : Outcome{FrameFault::None, code};
        };
        const RawFrame read = Ask(port, Line(kRead, {4}));
        EXPECT_EQ(outcome(read), expect(kConfiguration));
        // A spoiled reply's payload is not compared.
        if (!c.crcSpoiled) {
            EXPECT_EQ(read.payload, ApnRecord("zap.vivo.com.br", "vivo", "vivo"));
        }
        // This writes record 13; its printed line is checked below, before the APN line, in the
        // order the requests were sent.
        EXPECT_EQ(outcome(Ask(port, Line(kWrite, ParseHex("0D 00 0168")))), expect(kAck));
        EXPECT_EQ(outcome(Ask(port, "AT+CFG#apn,x,,#\r")), expect(kAck));
        // The writes were carried out whatever became of their replies.
        EXPECT_EQ(emulator.ReadLine(kReplyDeadline), "record 13 0D000168");
        EXPECT_EQ(emulator.ReadLine(kReplyDeadline), ExpectedRecordLine(ApnRecord("x", "", "")));
    }
}

}  // namespace
}  // namespace travo::emu::test
