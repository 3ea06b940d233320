// Firmware updates through the real travo-emulator program over a real pseudo-terminal: the
// tool's requests as "AT+BIN:" lines, the bootloader's replies as frames, and the line the
// emulator prints when an update ends.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "emulator/Sha256.h"
#include "firmware/BootloaderProtocol.h"
#include "link/ByteOrder.h"
#include "link/FrameCodec.h"
#include "link/Protocol.h"

namespace travo::emu::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Millis kReplyDeadline(5000);
constexpr std::uint8_t kBootModel = 37;
constexpr std::uint8_t kImageVersion = 0x21;  // V2.01; the application starts as V1.02

std::string Line(std::uint8_t code, const Bytes& payload = {}) {
    return BuildFrameLine(payload.empty() ? nullptr : payload.data(),
                          static_cast<std::uint16_t>(payload.size()), code);
}

std::string StartLine(std::uint16_t packets) {
    const auto start = boot::EncodeStart({kImageVersion, packets, 0xBEEF});
    return Line(boot::kCmdStart, Bytes(start.begin(), start.end()));
}

std::string PacketLine(std::uint16_t number, const Bytes& data) {
    std::array<std::uint8_t, boot::kMaxPacketLength> payload{};
    const std::uint16_t length = boot::EncodePacket(
        number, data.data(), static_cast<std::uint16_t>(data.size()), payload.data());
    return Line(boot::kCmdPacket, Bytes(payload.begin(), payload.begin() + length));
}

// Three packets made here: a full one, an empty one, a short one.
std::vector<Bytes> SmallImage() {
    Bytes full(boot::kMaxPacketData);
    for (std::size_t k = 0; k < full.size(); ++k) {
        full[k] = static_cast<std::uint8_t>(0xA5 ^ (k * 13));
    }
    return {full, {}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70}};
}

std::string DigestHex(const std::vector<Bytes>& packets) {
    Sha256 hash;
    for (const Bytes& p : packets) {
        hash.Update(p.data(), p.size());
    }
    const Sha256::Digest digest = hash.Finish();
    return LowerHex(digest.data(), digest.size());
}

class EmulatorFirmwareProgramTest : public ProgramFixture {
protected:

    static RawFrame Next(ToolPort& port) {
        const std::vector<std::uint8_t> frame = port.ReadFrame(kReplyDeadline);
        EXPECT_FALSE(frame.empty()) << "no reply";
        return DecodeRawFrame(frame);
    }

    // Restarts the application into the bootloader and checks its identification.
    static void EnterBootloader(ToolPort& port) {
        ASSERT_TRUE(port.Write(Line(boot::kCmdEnter)));
        ASSERT_TRUE(port.Write(Line(boot::kCmdIdentify)));
        const RawFrame id = Next(port);
        EXPECT_EQ(id.code, boot::kReplyIdentification);
        EXPECT_EQ(id.payload, Bytes{kBootModel});
    }

};

TEST_F(EmulatorFirmwareProgramTest, UpdateReportsPacketCountSizeAndDigest) {
    struct Case {
        std::vector<std::string> extraArgs;
        std::vector<std::uint16_t> requests;
    };
    const std::vector<Case> cases = {
        {{}, {1, 2, 3}},
        {{"--bl-request-out-of-order"}, {2, 1, 3}},
        {{"--line-rate", "115200"}, {1, 2, 3}},
    };
    const std::vector<Bytes> image = SmallImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extraArgs));
        std::vector<std::string> args = {"--no-register", "--bootloader", "37", "--bl-write-time",
                                         "0"};
        args.insert(args.end(), c.extraArgs.begin(), c.extraArgs.end());
        EmulatorProcess& emulator = Start(args);
        ToolPort port(emulator.device());
        ASSERT_TRUE(port.ok());

        // Before the update the application answers, with its own model.
        ASSERT_TRUE(port.Write(Line(kCmdIdentificationRequest)));
        const RawFrame application = Next(port);
        EXPECT_EQ(application.code, 0x03);
        ASSERT_EQ(application.payload.size(), 6u);
        EXPECT_EQ(application.payload[0], 61);
        EXPECT_EQ(application.payload[1], 0x12);

        EnterBootloader(port);
        ASSERT_TRUE(port.Write(StartLine(3)));
        const RawFrame ack = Next(port);
        EXPECT_EQ(ack.code, boot::kReplyAck);
        EXPECT_EQ(ack.payload, Bytes{boot::kCmdStart});

        // Answer every request from the image until the transfer ends.
        std::vector<std::uint16_t> requests;
        RawFrame reply = Next(port);
        while (reply.code == boot::kReplyPacketRequest && requests.size() < 10) {
            ASSERT_EQ(reply.payload.size(), 2u);
            const std::uint16_t n = GetU16BE(reply.payload.data());
            requests.push_back(n);
            ASSERT_TRUE(n >= 1 && n <= image.size()) << n;
            ASSERT_TRUE(port.Write(PacketLine(n, image[n - 1])));
            reply = Next(port);
        }
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(reply.code, boot::kReplyTransferEnd) << emulator.StderrText();
        EXPECT_TRUE(reply.payload.empty());
        const RawFrame verdict = Next(port);
        EXPECT_EQ(verdict.code, boot::kReplyVerdict);
        EXPECT_EQ(verdict.payload, Bytes{boot::kVerdictOk});

        // The line is out before the verdict is sent.
        EXPECT_EQ(emulator.ReadLine(Millis(0)), "firmware 3 199 " + DigestHex(image));

        // The new application answers again, with the image's version.
        ASSERT_TRUE(port.Write(Line(kCmdIdentificationRequest)));
        const RawFrame updated = Next(port);
        EXPECT_EQ(updated.code, 0x03);
        ASSERT_EQ(updated.payload.size(), 6u);
        EXPECT_EQ(updated.payload[0], 61);
        EXPECT_EQ(updated.payload[1], kImageVersion);
    }
}

TEST_F(EmulatorFirmwareProgramTest, CancelledUpdateEndsWithItsOwnLine) {
    EmulatorProcess& emulator = Start({"--quiet", "--no-register", "--bootloader", "37"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    const std::vector<Bytes> image = SmallImage();
    EnterBootloader(port);
    ASSERT_TRUE(port.Write(StartLine(3)));
    EXPECT_EQ(Next(port).code, boot::kReplyAck);
    EXPECT_EQ(Next(port).payload, (Bytes{0x00, 0x01}));
    ASSERT_TRUE(port.Write(PacketLine(1, image[0])));
    EXPECT_EQ(Next(port).payload, (Bytes{0x00, 0x02}));
    ASSERT_TRUE(port.Write(Line(boot::kCmdCancel)));
    const RawFrame ack = Next(port);
    EXPECT_EQ(ack.code, boot::kReplyAck);
    EXPECT_EQ(ack.payload, Bytes{boot::kCmdCancel});
    EXPECT_EQ(emulator.ReadLine(Millis(0)), "firmware-end cancelled 1 192");
}

TEST_F(EmulatorFirmwareProgramTest, LineRateTakesAtLeastTheLinesTimeBothWays) {
    constexpr int kBaud = 2400;
    EmulatorProcess& emulator =
        Start({"--quiet", "--no-register", "--line-rate", std::to_string(kBaud)});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    const std::string request = Line(0x83);
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.Write(request));
    const std::vector<std::uint8_t> frame = port.ReadFrame(kReplyDeadline);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(frame.size(), 167u) << emulator.StderrText();
    EXPECT_EQ(DecodeRawFrame(frame).code, 0x02);
    // The request crosses the line before it is read, then the reply: 10 bits a byte. A lower
    // bound only: no line can be faster than its rate.
    const auto lineTime =
        std::chrono::microseconds((request.size() + frame.size()) * 10 * 1'000'000 / kBaud);
    EXPECT_GE(took, lineTime);
}

// The emulator is honest about rates: after choosing 921600 bit/s it hears a tool whose side
// is still at 115200 bit/s no more than a real line would, and goes back to 115200 bit/s,
// where the transfer goes on; a tool that switches is acknowledged at the new rate, and after
// the update its application is back at 115200 bit/s.
TEST_F(EmulatorFirmwareProgramTest, OnlyAToolThatSwitchesWithTheLineIsHeard) {
    const std::vector<Bytes> image = SmallImage();
    const Bytes proposal = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x07, 0x08, 0x00};
    const Bytes rate921600 = {0x00, 0x0E, 0x10, 0x00};
    for (const bool switches : {false, true}) {
        SCOPED_TRACE(switches ? "the tool switches" : "the tool stays at 115200 bit/s");
        EmulatorProcess& emulator = Start(
            {"--no-register", "--bootloader", "37", "--bl-write-time", "0", "--line-rate",
             "115200"});
        ToolPort port(emulator.device());
        ASSERT_TRUE(port.ok());
        EnterBootloader(port);
        ASSERT_TRUE(port.Write(StartLine(3)));
        EXPECT_EQ(Next(port).code, boot::kReplyAck);
        EXPECT_EQ(Next(port).payload, (Bytes{0x00, 0x01}));
        ASSERT_TRUE(port.Write(Line(boot::kCmdLineRate, proposal)));
        const RawFrame chosen = Next(port);
        EXPECT_EQ(chosen.code, boot::kReplyLineRate);
        EXPECT_EQ(chosen.payload, rate921600);
        if (switches) {
            ASSERT_TRUE(port.SetSpeed(921600));
        }
        const auto checked = std::chrono::steady_clock::now();
        ASSERT_TRUE(port.Write(Line(boot::kCmdLineRateCheck, rate921600)));
        if (!switches) {
            // Lost on the way; the bootloader asks again at 115200 once its wait is over.
            const RawFrame again = Next(port);
            EXPECT_GE(std::chrono::steady_clock::now() - checked,
                      std::chrono::milliseconds(boot::kRateCheckWindowMs - 50));
            EXPECT_EQ(again.code, boot::kReplyPacketRequest);
            EXPECT_EQ(again.payload, (Bytes{0x00, 0x01}));
        } else {
            const RawFrame ack = Next(port);
            EXPECT_EQ(ack.code, boot::kReplyAck);
            EXPECT_EQ(ack.payload, Bytes{boot::kCmdLineRateCheck});
            EXPECT_EQ(Next(port).payload, (Bytes{0x00, 0x01}));
        }
        for (std::uint16_t n = 1; n <= 3; ++n) {
            ASSERT_TRUE(port.Write(PacketLine(n, image[n - 1])));
            const RawFrame reply = Next(port);
            EXPECT_EQ(reply.code,
                      n < 3 ? boot::kReplyPacketRequest : boot::kReplyTransferEnd);
        }
        EXPECT_EQ(Next(port).payload, Bytes{boot::kVerdictOk});
        EXPECT_EQ(emulator.ReadLine(Millis(2000)), "firmware 3 199 " + DigestHex(image));
        // The application knows only 115200 bit/s: a request at 921600 bit/s is lost.
        ASSERT_TRUE(port.Write(Line(kCmdIdentificationRequest)));
        EXPECT_EQ(port.ReadFrame(Millis(switches ? 500 : 5000)).empty(), switches);
        if (switches) {
            ASSERT_TRUE(port.SetSpeed(115200));
            ASSERT_TRUE(port.Write(Line(kCmdIdentificationRequest)));
            EXPECT_EQ(Next(port).code, 0x03);
        }
        emulator.Stop();
        const std::string log = emulator.StderrText();
        // The check reached the bootloader only from the tool that switched.
        EXPECT_NE(log.find("line rate 921600 bit/s\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("<- 0xB7 line rate check (4 payload bytes), -> 0x32 B7") !=
                      std::string::npos,
                  switches)
            << log;
        EXPECT_NE(log.find("counters: line rate changes 2, now 115200 bit/s"), std::string::npos)
            << log;
    }
}

}  // namespace
}  // namespace travo::emu::test
