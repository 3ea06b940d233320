/*
 * Feeds text into LineParser and checks which frames, text commands and faults it hands to a
 * RecordingSink, and how its counters move. A frame line, AT+BIN: followed by hex and a closing
 * colon before the carriage return, comes out as a code and a deciphered payload. Other command
 * lines go out whole as text, without the carriage return. Each malformed line is counted under
 * exactly one LineFault and skipped, leaving the next line intact. Further tests show that
 * splitting the input into single bytes changes nothing, that overlong lines are dropped whole,
 * and that blanks are skipped only before a line starts.
 */
#include "emulator/LineParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSink.h"
#include "link/FrameCodec.h"

namespace travo::emu {
namespace {

using test::FeedText;
using test::RecordingSink;
using Bytes = std::vector<std::uint8_t>;

// Frame lines worked out independently of the code under test (CRC-16/XMODEM, link cipher).
constexpr char kIdentificationRequest[] = "AT+BIN:BF0005840BC6FB:\r";
// Fed after every bad line, this request shows that parsing resumes.
constexpr char kStatusRequest[] = "AT+BIN:BF0005837B21FB:\r";

// The name labels the trace, text is fed as is, and code and payload are what the sink must
// receive.
struct GoodLine {
    const char* name;
    std::string text;
    std::uint8_t code;
    Bytes payload;
};

// Hex may be lower case, and a line feed or blanks before a line are skipped. The write case shows
// that the sink receives the deciphered payload 1 2 3 4, not the bytes on the wire.
TEST(LineParserTest, GoodLinesGiveCodeAndDecipheredPayload) {
    const std::vector<GoodLine> cases = {
        {"identification", kIdentificationRequest, 0x84, {}},
        {"status", kStatusRequest, 0x83, {}},
        {"write with payload", "AT+BIN:BF00098E5923A3CAAEF4FB:\r", 0x8E, {1, 2, 3, 4}},
        {"one payload byte", "AT+BIN:BF00068D584F5EFB:\r", 0x8D, {0}},
        {"lower-case hex", "AT+BIN:bf0005840bc6fb:\r", 0x84, {}},
        {"after the line feed of a CRLF", "\nAT+BIN:BF0005840BC6FB:\r", 0x84, {}},
        {"after blanks", " \t\n\nAT+BIN:BF0005837B21FB:\r", 0x83, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineParser parser;
        RecordingSink sink;
        FeedText(parser, c.text, sink);
        ASSERT_EQ(sink.frames.size(), 1u);
        EXPECT_EQ(sink.frames[0].code, c.code);
        EXPECT_EQ(sink.frames[0].payload, c.payload);
        EXPECT_TRUE(sink.faults.empty());
        // Only well-formed frames raise the frames counter.
        EXPECT_EQ(parser.counters().frames, 1u);
        EXPECT_EQ(parser.counters().TotalFaults(), 0u);
    }
}

TEST(LineParserTest, FullSizePayloadRoundTrips) {
    // A pattern of k*7+3 rather than zeros makes a shifted or dropped byte show in the comparison.
    Bytes payload(kMaxPayload);
    for (std::size_t k = 0; k < payload.size(); ++k) {
        payload[k] = static_cast<std::uint8_t>(k * 7 + 3);
    }
    const std::string line = BuildFrameLine(payload.data(), kMaxPayload, 0x8E);
    // This pins the built line at exactly the parser's maximum frame-line length, so acceptance
    // here is acceptance at the limit.
    ASSERT_EQ(line.size(), kMaxFrameLineLength);
    LineParser parser;
    RecordingSink sink;
    FeedText(parser, line, sink);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].code, 0x8E);
    EXPECT_EQ(sink.frames[0].payload, payload);
}

struct BadLine {
    std::string text;
    LineFault fault;
};

// Lower-case "at+bin" and a leading NUL count as a bad prefix, since only the hex digits are
// case-free and only blanks are skipped. A line feed after the closing colon leaves no colon last,
// which is a missing colon. "AT+BIN::" has an even count of zero digits and fails as a bad frame.
// The last three cases are well formed but carry a changed CRC byte, code byte or payload byte.
TEST(LineParserTest, EachMalformedLineIsCountedUnderItsFaultAndSkipped) {
    const std::vector<BadLine> cases = {
        {"garbage\r", LineFault::BadPrefix},
        {"BIN:BF0005840BC6FB:\r", LineFault::BadPrefix},
        {"AT+:BF0005840BC6FB:\r", LineFault::BadPrefix},    // no command name
        {"AT+BINBF0005840BC6FB:\r", LineFault::BadPrefix},  // a frame line without its colon
        {"AT+BIN=BF0005840BC6FB:\r", LineFault::BadPrefix},
        {"at+bin:BF0005840BC6FB:\r", LineFault::BadPrefix},
        {std::string("\0AT+BIN:BF0005840BC6FB:\r", 24), LineFault::BadPrefix},
        {"AT+BIN:BF0005840BC6FB\r", LineFault::MissingColon},
        {"AT+BIN:\r", LineFault::MissingColon},
        {"AT+BIN:BF0005840BC6FB:\n\r", LineFault::MissingColon},
        {"AT+BIN:BF0005840BC6GB:\r", LineFault::NonHexChar},
        {"AT+BIN:BF00 05840BC6FB:\r", LineFault::NonHexChar},
        {"AT+BIN:BF0005840BC6FB::\r", LineFault::NonHexChar},
        {"AT+BIN:BF0005840BC6F:\r", LineFault::OddHexCount},
        {"AT+BIN:BF0005840BC6FB0:\r", LineFault::OddHexCount},
        {"AT+BIN::\r", LineFault::BadFrame},
        {"AT+BIN:BF0005840BC6:\r", LineFault::BadFrame},    // too short
        {"AT+BIN:AA0005840BC6FB:\r", LineFault::BadFrame},  // start marker
        {"AT+BIN:BF0005840BC6FA:\r", LineFault::BadFrame},  // end marker
        {"AT+BIN:BF0004840BC6FB:\r", LineFault::BadFrame},  // length below 5
        {"AT+BIN:BF0010840BC6FB:\r", LineFault::BadFrame},  // length beyond the frame
        {"AT+BIN:BF0005840BC7FB:\r", LineFault::CrcMismatch},
        {"AT+BIN:BF0005850BC6FB:\r", LineFault::CrcMismatch},  // code changed in transit
        {"AT+BIN:BF00098E5923A3CBAEF4FB:\r", LineFault::CrcMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        LineParser parser;
        RecordingSink sink;
        // The bad line, then a good one: the parser must carry on as if nothing happened.
        FeedText(parser, c.text + kStatusRequest, sink);
        ASSERT_EQ(sink.faults.size(), 1u);
        EXPECT_EQ(sink.faults[0], c.fault) << LineFaultName(sink.faults[0]);
        // The fault is counted in its own bucket and nowhere else.
        EXPECT_EQ(parser.counters().Fault(c.fault), 1u);
        EXPECT_EQ(parser.counters().TotalFaults(), 1u);
        ASSERT_EQ(sink.frames.size(), 1u);
        EXPECT_EQ(sink.frames[0].code, 0x83);
        // A bad line must not leak out as a text command either.
        EXPECT_TRUE(sink.textCommands.empty());
    }
}

TEST(LineParserTest, TextCommandsAreHandedOutWhole) {
    const std::vector<std::string> commands = {
        "AT+CFG#1#2#VIVO.COM.BR#\r",
        "AT+CFG?\r",
        "AT+RESET\r",
        "AT+VER\r",
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        LineParser parser;
        RecordingSink sink;
        // The leading line feed and the frame line after each command check that neither neighbour
        // merges into the command.
        FeedText(parser, "\n" + command + kIdentificationRequest, sink);
        ASSERT_EQ(sink.textCommands.size(), 1u);
        // The expected text is the command minus its carriage return.
        EXPECT_EQ(sink.textCommands[0], command.substr(0, command.size() - 1));
        EXPECT_EQ(parser.counters().textCommands, 1u);
        EXPECT_EQ(parser.counters().TotalFaults(), 0u);
        ASSERT_EQ(sink.frames.size(), 1u);
    }
}

TEST(LineParserTest, EmptyLinesAreNeitherFramesNorFaults) {
    LineParser parser;
    RecordingSink sink;
    // There are four carriage returns, so four empty lines. The line feed is skipped as a leading
    // blank, and the two spaces alone still make an empty line, not a fault.
    FeedText(parser, "\r\r\n\r  \r", sink);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_TRUE(sink.faults.empty());
    EXPECT_TRUE(sink.textCommands.empty());
    EXPECT_EQ(parser.counters().emptyLines, 4u);
}

TEST(LineParserTest, ByteByByteDeliveryGivesTheSameAsOneWrite) {
    // The stream holds a good frame, a text command ended by CRLF, a frame with a bad CRC byte,
    // the write frame, junk and the status request: three frames, one command and two faults in
    // total.
    const std::string stream = std::string(kIdentificationRequest) + "AT+CFG#9#\r\n" +
                               "AT+BIN:BF0005840BC7FB:\r" + "AT+BIN:BF00098E5923A3CAAEF4FB:\r" +
                               "junk\r" + kStatusRequest;
    LineParser whole;
    RecordingSink wholeSink;
    FeedText(whole, stream, wholeSink);

    LineParser split;
    RecordingSink splitSink;
    for (const char c : stream) {
        FeedText(split, std::string_view(&c, 1), splitSink);
    }

    ASSERT_EQ(wholeSink.frames.size(), 3u);
    ASSERT_EQ(splitSink.frames.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(splitSink.frames[k].code, wholeSink.frames[k].code);
        EXPECT_EQ(splitSink.frames[k].payload, wholeSink.frames[k].payload);
    }
    // The middle frame is the deciphered write, which shows that a payload split across single
    // bytes is put back together.
    EXPECT_EQ(splitSink.frames[1].payload, (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(splitSink.textCommands, wholeSink.textCommands);
    EXPECT_EQ(splitSink.faults,
              (std::vector<LineFault>{LineFault::CrcMismatch, LineFault::BadPrefix}));
    // The byte counter counts every fed byte, blanks and bad lines included.
    EXPECT_EQ(split.counters().bytes, stream.size());
}

TEST(LineParserTest, OverlongLineIsDroppedUpToItsCarriageReturn) {
    // At the limit a line is still read; one byte more and all of it is dropped.
    const std::string fits = "AT+CFG#" + std::string(LineParser::kLineCapacity - 7, 'x');
    // This line is seven characters over capacity; the huge one is over five times capacity, to
    // show that the excess is not wrapped into a new line.
    const std::string tooLong = "AT+BIN:" + std::string(LineParser::kLineCapacity, 'A');
    const std::string huge(5 * LineParser::kLineCapacity + 3, '7');

    LineParser parser;
    RecordingSink sink;
    FeedText(parser, fits + "\r", sink);
    ASSERT_EQ(sink.textCommands.size(), 1u);
    EXPECT_EQ(sink.textCommands[0], fits);

    for (const auto& line : {tooLong, huge}) {
        FeedText(parser, line, sink);
        // The carriage return comes in a separate call, so the parser must remember that it is
        // dropping across calls.
        FeedText(parser, "\r", sink);
    }
    // The excess must not turn into a line of its own.
    FeedText(parser, kIdentificationRequest, sink);

    // Each overlong line gives exactly one TooLong fault, however far it runs past capacity.
    EXPECT_EQ(sink.faults, (std::vector<LineFault>{LineFault::TooLong, LineFault::TooLong}));
    EXPECT_EQ(parser.counters().Fault(LineFault::TooLong), 2u);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(sink.frames[0].code, 0x84);
    EXPECT_EQ(sink.textCommands.size(), 1u);
}

TEST(LineParserTest, BlanksOnlyAtTheStartAreSkipped) {
    // A stream of line feeds never fills the buffer.
    LineParser parser;
    RecordingSink sink;
    // These ten capacities' worth of line feeds are all leading blanks, so no TooLong fault
    // arises.
    FeedText(parser, std::string(10 * LineParser::kLineCapacity, '\n'), sink);
    FeedText(parser, kIdentificationRequest, sink);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(parser.counters().TotalFaults(), 0u);
}

}  // namespace
}  // namespace travo::emu
