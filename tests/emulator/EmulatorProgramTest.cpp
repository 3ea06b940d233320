// The real travo-emulator program over a real pseudo-terminal, seen from the tool's side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "link/ByteOrder.h"

namespace travo::emu::test {
namespace {

namespace fs = std::filesystem;

// Request lines written to the pty exactly as the tool would send them; the tests expect reply
// code 0x03 to the first and 0x02 to the second.
constexpr char kIdentificationRequest[] = "AT+BIN:BF0005840BC6FB:\r";
constexpr char kStatusRequest[] = "AT+BIN:BF0005837B21FB:\r";
constexpr Millis kReplyDeadline(5000);
// How long the emulator is given to prove it stays silent.
constexpr Millis kSilenceWindow(600);

// Adds paths under the fixture's runtime directory, where a registered emulator leaves a symlink
// named COMn in travo/ports pointing to its pty device.
class EmulatorProgramTest : public ProgramFixture {
protected:
    fs::path PortsDir() const { return runtime_.path() / "travo" / "ports"; }
    fs::path Link(int number) const { return PortsDir() / ("COM" + std::to_string(number)); }
    // The error_code overload of is_symlink does not throw; it returns false when the link or the
    // whole ports directory is absent, so it also serves after the emulator removed its link.
    bool LinkExists(int number) const {
        std::error_code ignored;
        return fs::is_symlink(Link(number), ignored);
    }
};

// Two emulators started one after another take COM200 and then COM201, each link resolving to that
// emulator's own distinct device.
TEST_F(EmulatorProgramTest, RegistersFirstFreeComFromTwoHundredPointingToItsDevice) {
    EmulatorProcess& first = Start({"--quiet"});
    EmulatorProcess& second = Start({"--quiet"});
    ASSERT_EQ(first.com(), 200);
    ASSERT_EQ(second.com(), 201);
    EXPECT_NE(first.device(), second.device());
    EXPECT_EQ(fs::read_symlink(Link(200)).string(), first.device());
    EXPECT_EQ(fs::read_symlink(Link(201)).string(), second.device());
    EXPECT_TRUE(fs::exists(first.device()));
}

// Each case starts its own emulator and decodes a six-byte identification payload: model in byte
// 0, version in byte 1, serial big-endian in bytes 2 to 5. The second case sets all three, using
// hex, '=' and the largest 32-bit serial; without options the serial is 1234567.
TEST_F(EmulatorProgramTest, AnswersIdentificationWithModelVersionAndSerial) {
    struct Case {
        std::vector<std::string> args;
        std::uint8_t model;
        std::uint8_t version;
        std::uint32_t serial;
    };
    const std::vector<Case> cases = {
        {{}, 61, 0x12, 1234567},
        {{"--model", "0x3A", "--version=37", "--serial", "4294967295"}, 0x3A, 37, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EmulatorProcess& emulator = Start(c.args);
        ToolPort port(emulator.device());
        ASSERT_TRUE(port.ok());
        ASSERT_TRUE(port.Write(kIdentificationRequest));
        const auto frame = port.ReadFrame(kReplyDeadline);
        // The emulator's stderr goes into the failure message, since an empty frame alone does not
        // show why no answer came.
        ASSERT_FALSE(frame.empty()) << emulator.StderrText();
        const RawFrame reply = DecodeRawFrame(frame);
        EXPECT_EQ(reply.code, 0x03);
        ASSERT_EQ(reply.payload.size(), 6u);
        EXPECT_EQ(reply.payload[0], c.model);
        EXPECT_EQ(reply.payload[1], c.version);
        EXPECT_EQ(GetU32BE(&reply.payload[2]), c.serial);
    }
}

// Compares the default reply byte for byte, so any change to the frame shows here even where
// DecodeRawFrame would still accept it.
TEST_F(EmulatorProgramTest, DefaultIdentificationReplyIsTheKnownFrame) {
    EmulatorProcess& emulator = Start({"--quiet"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Write(kIdentificationRequest));
    const std::vector<std::uint8_t> expected = {0xBF, 0x00, 0x0B, 0x03, 0x65, 0x33, 0xA0,
                                                0xDC, 0x8C, 0x50, 0x11, 0x95, 0xFB};
    EXPECT_EQ(port.ReadFrame(kReplyDeadline), expected);
}

// A 160-byte payload in a 167-byte frame, carrying the model in byte 0, the serial in bytes 2 to 5
// and a clock in bytes 6 to 9.
TEST_F(EmulatorProgramTest, AnswersStatusWithTheStatusRecord) {
    EmulatorProcess& emulator = Start({"--serial", "77", "--seed", "5"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    // The clock must fall between the time read before the request and the time read after the
    // reply, so it is the wall clock in seconds when the emulator answered.
    const auto before = static_cast<std::uint32_t>(::time(nullptr));
    ASSERT_TRUE(port.Write(kStatusRequest));
    const auto frame = port.ReadFrame(kReplyDeadline);
    const auto after = static_cast<std::uint32_t>(::time(nullptr));
    ASSERT_FALSE(frame.empty()) << emulator.StderrText();
    EXPECT_EQ(frame.size(), 167u);
    const RawFrame reply = DecodeRawFrame(frame);
    EXPECT_EQ(reply.code, 0x02);
    ASSERT_EQ(reply.payload.size(), 160u);
    EXPECT_EQ(reply.payload[0], 61);
    EXPECT_EQ(GetU32BE(&reply.payload[2]), 77u);
    const std::uint32_t clock = GetU32BE(&reply.payload[6]);
    EXPECT_GE(clock, before);
    EXPECT_LE(clock, after);
}

// Newline noise and another command line come before the request, which is split over three
// writes. The emulator must pass over the noise, assemble the request across its reads and answer
// with code 0x03.
TEST_F(EmulatorProgramTest, RequestsSplitAcrossWritesAndJunkBetweenThemAreHandled) {
    EmulatorProcess& emulator = Start({"--quiet"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Write("\nnoise\rAT+CFG#1#\rAT+BIN:BF00"));
    ASSERT_TRUE(port.Write("05840BC6FB:"));
    ASSERT_TRUE(port.Write("\r"));
    EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x03) << emulator.StderrText();
}

// Three requests written back to back must come back as whole frames in order: status,
// identification, status. The last status frame keeps its full 160-byte payload.
TEST_F(EmulatorProgramTest, PiecesStillDeliverWholeFrames) {
    EmulatorProcess& emulator = Start({"--pieces", "--seed", "11"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    for (const char* request : {kStatusRequest, kIdentificationRequest, kStatusRequest}) {
        ASSERT_TRUE(port.Write(request));
    }
    EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x02) << emulator.StderrText();
    EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x03);
    const RawFrame status = DecodeRawFrame(port.ReadFrame(kReplyDeadline));
    EXPECT_EQ(status.code, 0x02);
    EXPECT_EQ(status.payload.size(), 160u);
}

// With a corrupt fraction of 1, each reply still arrives, but every decoded frame reports a CRC
// mismatch.
TEST_F(EmulatorProgramTest, CorruptCrcOneMakesEveryReplyFailItsCheck) {
    EmulatorProcess& emulator = Start({"--corrupt-crc", "1"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    for (const char* request : {kIdentificationRequest, kStatusRequest}) {
        ASSERT_TRUE(port.Write(request));
        const auto frame = port.ReadFrame(kReplyDeadline);
        ASSERT_FALSE(frame.empty()) << emulator.StderrText();
        EXPECT_EQ(DecodeRawFrame(frame).fault, FrameFault::CrcMismatch);
    }
}

// With a drop fraction of 1, nothing arrives within the silence window. The drop count shows only
// in the stderr log written on a clean SIGTERM exit, here "dropped 2" for the two requests.
TEST_F(EmulatorProgramTest, DropOneSendsNothing) {
    EmulatorProcess& emulator = Start({"--drop", "1"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Write(kIdentificationRequest));
    ASSERT_TRUE(port.Write(kStatusRequest));
    EXPECT_TRUE(port.ReadAll(kSilenceWindow).empty());
    emulator.Signal(SIGTERM);
    ASSERT_EQ(emulator.WaitExit(kReplyDeadline), 0);
    EXPECT_NE(emulator.StderrText().find("dropped 2"), std::string::npos) << emulator.StderrText();
}

// The first reply shows the emulator answering at first. Requests are then repeated until one gets
// no frame within 400 ms, giving up after 10 s.
TEST_F(EmulatorProgramTest, GoesSilentAfterTheGivenTime) {
    EmulatorProcess& emulator = Start({"--silent-after", "2"});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    ASSERT_TRUE(port.Write(kIdentificationRequest));
    ASSERT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x03) << emulator.StderrText();
    // Keep asking until a request goes unanswered.
    const bool silenced = WaitFor(
        [&] { return port.Write(kIdentificationRequest) && port.ReadFrame(Millis(400)).empty(); },
        Millis(10000));
    EXPECT_TRUE(silenced) << emulator.StderrText();
}

// After one second the tool's open port sees a hangup, the COM200 link disappears and the process
// exits with 0; each step has its own wait because they follow one another.
TEST_F(EmulatorProgramTest, HangupAfterClosesThePtyRemovesTheLinkAndExits) {
    EmulatorProcess& emulator = Start({"--hangup-after", "1"});
    ASSERT_EQ(emulator.com(), 200);
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    EXPECT_TRUE(port.WaitHangup(Millis(10000))) << emulator.StderrText();
    EXPECT_TRUE(WaitFor([&] { return !LinkExists(200); }, Millis(5000)));
    EXPECT_EQ(emulator.WaitExit(Millis(5000)), 0) << emulator.StderrText();
}

// Each signal ends a fresh emulator with status 0 and removes its link. The link is looked up by
// the number the emulator reported rather than by an assumed 200.
TEST_F(EmulatorProgramTest, SignalsRemoveTheLinkAndExitCleanly) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        EmulatorProcess& emulator = Start({});
        ASSERT_TRUE(emulator.com().has_value());
        const int number = *emulator.com();
        ASSERT_TRUE(LinkExists(number));
        emulator.Signal(signal);
        EXPECT_EQ(emulator.WaitExit(kReplyDeadline), 0) << emulator.StderrText();
        EXPECT_FALSE(LinkExists(number));
    }
}

// Three open, ask and close rounds, then a check that the emulator has not exited while no one
// holds the device, then one more open that must still be answered.
TEST_F(EmulatorProgramTest, KeepsAnsweringWhenTheToolClosesAndReopens) {
    EmulatorProcess& emulator = Start({"--quiet"});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ToolPort port(emulator.device());
        ASSERT_TRUE(port.ok());
        ASSERT_TRUE(port.Write(kIdentificationRequest));
        EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x03);
    }
    // Nobody has the device open now; the emulator must still be there and answer later.
    ASSERT_FALSE(emulator.WaitExit(Millis(200)).has_value());
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.Write(kStatusRequest));
    EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x02);
}

// 3000 status requests are written without reading any reply. Each write must still be taken
// whole, which needs the emulator to keep reading requests while its replies back up.
TEST_F(EmulatorProgramTest, ToolThatDoesNotReadCannotBlockTheEmulator) {
    EmulatorProcess& emulator = Start({});
    ToolPort port(emulator.device());
    ASSERT_TRUE(port.ok());
    // Far more status replies than the pty can hold, none of them read yet.
    constexpr int kRequests = 3000;
    for (int k = 0; k < kRequests; ++k) {
        ASSERT_TRUE(port.Write(kStatusRequest))
            << "request " << k << " not taken: the emulator stopped reading";
    }
    // Drain what did fit, until the emulator has nothing more to say.
    while (!port.ReadAll(Millis(300)).empty()) {
    }
    // After the drain, a fresh identification request must still be answered, so the backlog did
    // not stall the emulator.
    ASSERT_TRUE(port.Write(kIdentificationRequest));
    EXPECT_EQ(DecodeRawFrame(port.ReadFrame(kReplyDeadline)).code, 0x03) << emulator.StderrText();
    emulator.Signal(SIGTERM);
    ASSERT_EQ(emulator.WaitExit(kReplyDeadline), 0);
    const std::string log = emulator.StderrText();
    // The trailing comma pins the exact count: "status requests 30000," would not match. Likewise
    // "bad prefix 0," means no request was counted with a bad prefix.
    EXPECT_NE(log.find("status requests 3000,"), std::string::npos) << log;
    EXPECT_NE(log.find("bad prefix 0,"), std::string::npos) << log;
    // Whether replies had to be discarded depends on how far the emulator got before the
    // drain above began reading, so the counter is not checked here; OutputQueueTest covers
    // the discarding itself.
}

// The tool's end of the line opened here rather than through ToolPort, to see each read.
class ReadByRead {
public:
    // Opens the device non-blocking and without making it the controlling terminal. It then sets
    // raw mode at 115200, so no byte of a frame is translated or held for a line. After a failed
    // open, fd_ stays negative, the settings are skipped and ok() reports false.
    explicit ReadByRead(const std::string& device)
        : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
        termios mode{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &mode) == 0) {
            ::cfmakeraw(&mode);
            ::cfsetispeed(&mode, B115200);
            ::cfsetospeed(&mode, B115200);
            ::tcsetattr(fd_, TCSANOW, &mode);
        }
    }
    ~ReadByRead() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    // True only when the whole text went in one write; on this non-blocking descriptor a partial
    // write counts as failure.
    bool Write(std::string_view text) {
        return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // The bytes of the first read that brings any, within the deadline.
    std::vector<std::uint8_t> FirstRead(Millis deadline) {
        // Each pass polls for the time left until the deadline and returns empty on timeout or
        // poll error. A read that brings nothing loops back to poll. The first read with bytes
        // returns at most 512 of them, so the caller sees how a reply was split across reads.
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, travo::test::RemainingMs(end)) <= 0) {
                return {};
            }
            std::array<std::uint8_t, 512> chunk{};
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n > 0) {
                return {chunk.begin(), chunk.begin() + n};
            }
        }
    }

private:
    int fd_;
};

// Through a USB-serial adapter with a latency timer the tracker's short replies wait in the
// adapter for the timer's next tick, then come whole, in one read. A request sent as soon as
// the reply before it has come is answered a tick later: one latency after that reply at the
// earliest. Without the adapter, the same exchange on the same line takes no such wait.
TEST_F(EmulatorProgramTest, AdapterLatencyHoldsShortRepliesUntilTheTimerTicks) {
    using std::chrono::steady_clock;
    // Three timed rounds; 13 bytes is the length of an identification reply, as in the byte-exact
    // frame above.
    constexpr int kRounds = 3;
    constexpr std::size_t kReplyBytes = 13;
    // The same exchange runs with a 250 ms latency and then with none as the contrast;
    // --no-register keeps these emulators out of the ports directory.
    for (const int latencyMs : {250, 0}) {
        SCOPED_TRACE(latencyMs);
        EmulatorProcess& emulator = Start({"--no-register", "--line-rate", "115200",
                                           "--adapter-latency", std::to_string(latencyMs)});
        ReadByRead port(emulator.device());
        ASSERT_TRUE(port.ok());
        // One identification reply, and how many reads it took.
        const auto exchange = [&port](std::vector<std::uint8_t>& reply) {
            reply.clear();
            int reads = 0;
            if (!port.Write(kIdentificationRequest)) {
                return 0;
            }
            while (reply.size() < kReplyBytes) {
                const auto bytes = port.FirstRead(kReplyDeadline);
                if (bytes.empty()) {
                    return 0;
                }
                reply.insert(reply.end(), bytes.begin(), bytes.end());
                ++reads;
            }
            return reads;
        };
        std::vector<std::uint8_t> reply;
        // An untimed first exchange, so each timed round starts just after a reply has arrived.
        ASSERT_GT(exchange(reply), 0) << emulator.StderrText();
        auto previous = steady_clock::now();
        steady_clock::duration fastest = steady_clock::duration::max();
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            const int reads = exchange(reply);
            const auto arrived = steady_clock::now();
            ASSERT_GT(reads, 0) << emulator.StderrText();
            if (latencyMs > 0) {
                // Held back, then the whole frame at once.
                EXPECT_GE(arrived - previous, Millis(latencyMs - 50));
                EXPECT_EQ(reads, 1);
            }
            EXPECT_EQ(reply.size(), kReplyBytes);
            const RawFrame frame = DecodeRawFrame(reply);
            EXPECT_EQ(frame.fault, FrameFault::None);
            EXPECT_EQ(frame.code, 0x03);
            // Only the zero-latency run uses the fastest gap.
            fastest = std::min(fastest, arrived - previous);
            previous = arrived;
        }
        if (latencyMs == 0) {
            // At 115200 baud, 13 bytes of about 10 bits each take roughly 1.1 ms on the line. A
            // round under 100 ms therefore shows the 250 ms wait came from the adapter setting,
            // not from the line rate.
            EXPECT_LT(fastest, Millis(100));
        }
    }
}

// An explicit --com 7 takes COM7. A second emulator asking for 7 is constructed directly so its
// exit can be waited on; it must exit with 1 and name COM7 on stderr.
TEST_F(EmulatorProgramTest, ExplicitComNumberAndNoRegister) {
    EmulatorProcess& chosen = Start({"--com", "7"});
    EXPECT_EQ(chosen.com(), 7);
    EXPECT_EQ(fs::read_symlink(Link(7)).string(), chosen.device());

    // The same number again is refused.
    EmulatorProcess taken(runtime_.path(), {"--com", "7"});
    EXPECT_EQ(taken.WaitExit(kReplyDeadline), 1);
    EXPECT_NE(taken.StderrText().find("COM7"), std::string::npos) << taken.StderrText();

    // --no-register still gives a device but no link, so the ports directory afterwards holds COM7
    // alone.
    EmulatorProcess& unregistered = Start({"--no-register"});
    EXPECT_FALSE(unregistered.com().has_value());
    EXPECT_FALSE(unregistered.device().empty());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(PortsDir())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"COM7"});
}

// Options the parser refuses make the program exit with 2, unlike the 1 of a taken COM number, and
// always write something to stderr.
TEST_F(EmulatorProgramTest, InvalidOptionsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--com", "0"},
        {"--com", "256"},
        {"--serial", "4294967296"},
        {"--model", "256"},
        {"--drop", "1.5"},
        {"--corrupt-crc", "-0.1"},
        {"--hangup-after", "x"},
        {"--adapter-latency", "256"},
        {"--seed"},
        {"--bogus"},
        {"stray"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EmulatorProcess emulator(runtime_.path(), args);
        EXPECT_EQ(emulator.WaitExit(kReplyDeadline), 2);
        EXPECT_FALSE(emulator.StderrText().empty());
    }
    std::error_code ignored;
    // No refused run created even the ports directory, so refusal comes before any registration.
    EXPECT_FALSE(fs::exists(PortsDir(), ignored));
}

}  // namespace
}  // namespace travo::emu::test
