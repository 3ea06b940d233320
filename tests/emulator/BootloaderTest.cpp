// The bootloader's side of a firmware update, request by request, with a clock the test moves.

#include "emulator/Bootloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

namespace travo::emu {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = Bootloader::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint8_t kModel = 37;

// A reply as the test expects it: code and payload.
struct Msg {
    std::uint8_t code;
    Bytes payload;
    bool operator==(const Msg&) const = default;
};

void PrintTo(const Msg& msg, std::ostream* os) {
    *os << std::hex << "0x" << int{msg.code} << " [";
    for (const std::uint8_t b : msg.payload) {
        *os << " " << int{b};
    }
    *os << " ]" << std::dec;
}

using Msgs = std::vector<Msg>;

Msg Ack(std::uint8_t request) {
    return {0x32, {request}};
}
Msg Nack(std::uint8_t request, std::uint8_t reason, std::uint16_t packet = 0) {
    return {0x33,
            {request, reason, static_cast<std::uint8_t>(packet >> 8),
             static_cast<std::uint8_t>(packet)}};
}
Msg Request(std::uint16_t packet) {
    return {0x34, {static_cast<std::uint8_t>(packet >> 8), static_cast<std::uint8_t>(packet)}};
}
const Msg kTransferEnd{0x35, {}};
Bytes RateBytes(std::uint32_t rate) {
    const auto bytes = boot::EncodeLineRate(rate);
    return {bytes.begin(), bytes.end()};
}
// Not a frame: the line changes to this rate once the replies before it have left.
Msg RateTo(std::uint32_t rate) {
    return {0x00, RateBytes(rate)};
}
Msg Chosen(std::uint32_t rate) {
    return {0x37, RateBytes(rate)};
}
const Bytes kAllRaised = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00, 0x03, 0x84, 0x00};
Msg Verdict(std::uint8_t value) {
    return {0x36, {value}};
}

// Start payload: version 0x12, the packet count, firmware identifier (both high byte first).
Bytes StartPayload(std::uint16_t count, std::uint16_t id = 0xBEEF) {
    return {0x12, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

// The packet answer 0xB4: number, data length, data.
Bytes PacketPayload(std::uint16_t number, const Bytes& data) {
    Bytes payload(3 + data.size());
    payload[0] = static_cast<std::uint8_t>(number >> 8);
    payload[1] = static_cast<std::uint8_t>(number);
    payload[2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), payload.begin() + 3);
    return payload;
}

// A small image: a full packet, an empty one and a short one.
std::vector<Bytes> SmallImage() {
    Bytes first(192);
    for (std::size_t k = 0; k < first.size(); ++k) {
        first[k] = static_cast<std::uint8_t>(k * 7 + 1);
    }
    return {first, {}, {0xDE, 0xAD, 0xBE, 0xEF, 0x01}};
}

Sha256::Digest DigestOf(const std::vector<Bytes>& packets) {
    Sha256 hash;
    for (const Bytes& p : packets) {
        hash.Update(p.data(), p.size());
    }
    return hash.Finish();
}

// An image of `count` packets, each of its own length and bytes, so that a packet missing,
// repeated or out of place changes the digest.
std::vector<Bytes> ImageOf(std::uint16_t count) {
    std::vector<Bytes> image(count);
    for (std::size_t n = 0; n < image.size(); ++n) {
        image[n].resize((n * 53 + 17) % 193);
        for (std::size_t k = 0; k < image[n].size(); ++k) {
            image[n][k] = static_cast<std::uint8_t>(n * 31 + k * 7 + 3);
        }
    }
    return image;
}

Msgs Requests(std::initializer_list<std::uint16_t> numbers) {
    Msgs msgs;
    for (const std::uint16_t n : numbers) {
        msgs.push_back(Request(n));
    }
    return msgs;
}

std::uint16_t PacketOf(const Msg& msg) {
    const std::size_t at = msg.code == 0x33 ? 2 : 0;  // a refusal names it after two bytes
    return static_cast<std::uint16_t>(msg.payload.at(at) << 8 | msg.payload.at(at + 1));
}

Msg Window(std::uint8_t window) {
    return {0x38, {window}};
}

// The tool's side of a windowed transfer: the requests waiting for an answer, the packets the
// bootloader has taken. As each request comes it checks that the bootloader keeps within its
// window: never more than `window` packets asked for and not yet delivered, and (packets asked
// for in their order) none beyond the first undelivered one + window - 1.
struct Tool {
    Tool(std::vector<Bytes> data, std::size_t w, bool ordered = true)
        : image(std::move(data)), window(w), inOrder(ordered), delivered(image.size(), false) {}

    void Take(const Msgs& replies) {
        for (const Msg& reply : replies) {
            if (reply.code != 0x34) {
                others.push_back(reply);
                continue;
            }
            const std::uint16_t n = PacketOf(reply);
            requests.push_back(n);
            waiting.push_back(n);
            if (n >= 1 && n <= image.size()) {
                asked.push_back(n);
            }
            std::vector<std::uint16_t> out;
            for (const std::uint16_t a : asked) {
                if (!delivered[a - 1] && std::find(out.begin(), out.end(), a) == out.end()) {
                    out.push_back(a);
                }
            }
            EXPECT_LE(out.size(), window) << "asking for " << n;
            const auto first = std::find(delivered.begin(), delivered.end(), false);
            const std::size_t firstUndelivered = first - delivered.begin() + 1;
            if (inOrder) {
                EXPECT_LT(n, firstUndelivered + window) << "asking for " << n;
            }
        }
    }

    // The tool has answered a request for `n` outside Serve.
    void Answered(std::uint16_t n) {
        const auto at = std::find(waiting.begin(), waiting.end(), n);
        ASSERT_NE(at, waiting.end()) << n << " was not asked for";
        waiting.erase(at);
    }

    void Deliver(std::uint16_t n) {
        if (n >= 1 && n <= image.size()) {
            delivered[n - 1] = true;
        }
    }

    std::vector<Bytes> image;
    std::size_t window;
    bool inOrder;
    std::vector<bool> delivered;
    std::vector<std::uint16_t> asked;     // packets of the image asked for
    std::vector<std::uint16_t> waiting;   // requests not yet answered, as they came
    std::vector<std::uint16_t> requests;  // every request, as it came
    Msgs others;                          // every other reply, as it came
};

// Which of the requests waiting the tool answers next.
using Pick = std::function<std::size_t(const std::vector<std::uint16_t>&)>;
const Pick First = [](const std::vector<std::uint16_t>&) -> std::size_t { return 0; };
const Pick Last = [](const std::vector<std::uint16_t>& w) { return w.size() - 1; };
const Pick Second = [](const std::vector<std::uint16_t>& w) -> std::size_t {
    return w.size() > 1 ? 1 : 0;
};

struct RecordingUpdates final : UpdateObserver {
    std::vector<UpdateResult> ends;
    void OnUpdateEnded(const UpdateResult& result) override { ends.push_back(result); }
};

class BootloaderTest : public testing::Test {
protected:
    void Make(const BootloaderFaults& faults = {}, double writeSeconds = 0,
              std::uint32_t maxLineRate = 921600, std::uint8_t window = boot::kRequestWindow) {
        bootloader_.emplace(
            BootloaderSettings{kModel, writeSeconds, faults, maxLineRate, 1, window});
        bootloader_->SetObserver(&updates_);
    }

    // Makes a bootloader and restarts the application into it.
    void MakeRunning(const BootloaderFaults& faults = {}, double writeSeconds = 0,
                     std::uint32_t maxLineRate = 921600,
                     std::uint8_t window = boot::kRequestWindow) {
        Make(faults, writeSeconds, maxLineRate, window);
        ASSERT_TRUE(Taken(0xB0));
        ASSERT_TRUE(bootloader_->running());
    }

    // A running bootloader of window `window` that has taken the tool's offer of 8: it keeps
    // `window` requests out from the next start.
    void MakeWindowed(std::uint8_t window, const BootloaderFaults& faults = {},
                      double writeSeconds = 0, std::uint32_t maxLineRate = 921600) {
        MakeRunning(faults, writeSeconds, maxLineRate, window);
        ASSERT_EQ(Send(0xB8, {boot::kRequestWindow}), (Msgs{{0x38, {window}}}));
    }

    // The tool answers the request it picks among those waiting, until none waits. An answer
    // that is not refused delivers its packet.
    void Serve(Tool& tool, const Pick& pick = First) {
        for (int answers = 0; !tool.waiting.empty(); ++answers) {
            ASSERT_LT(answers, 20 * static_cast<int>(tool.image.size()) + 20) << "endless";
            const std::size_t at = pick(tool.waiting);
            const std::uint16_t n = tool.waiting[at];
            tool.waiting.erase(tool.waiting.begin() + static_cast<std::ptrdiff_t>(at));
            const Msgs replies = Answer(n, tool.image[n - 1]);
            if (std::find_if(replies.begin(), replies.end(), [n](const Msg& m) {
                    return m.code == 0x33 && m.payload[0] == 0xB4 && PacketOf(m) == n;
                }) == replies.end()) {
                tool.Deliver(n);
            }
            tool.Take(replies);
        }
    }

    bool Taken(std::uint8_t code, const Bytes& payload = {}) {
        Bootloader::Replies replies;
        const bool taken =
            bootloader_->Handle(code, payload.empty() ? nullptr : payload.data(),
                                static_cast<std::uint16_t>(payload.size()), now_, replies);
        EXPECT_TRUE(replies.empty());
        return taken;
    }

    Msgs Send(std::uint8_t code, const Bytes& payload = {}) {
        Bootloader::Replies replies;
        EXPECT_TRUE(bootloader_->Handle(code, payload.empty() ? nullptr : payload.data(),
                                        static_cast<std::uint16_t>(payload.size()), now_, replies));
        return Convert(replies);
    }

    Msgs Advance(Clock::duration by) {
        now_ += by;
        Bootloader::Replies replies;
        bootloader_->Tick(now_, replies);
        return Convert(replies);
    }

    Msgs Answer(std::uint16_t number, const Bytes& data) {
        return Send(0xB4, PacketPayload(number, data));
    }

    // A rate change shows as RateTo after the reply it follows (alone when it has none).
    static Msgs Convert(const Bootloader::Replies& replies) {
        Msgs msgs;
        for (const BootReply& r : replies) {
            if (r.code != 0) {
                msgs.push_back({r.code, Bytes(r.payload.begin(), r.payload.begin() + r.length)});
            }
            if (r.rateAfter) {
                msgs.push_back(RateTo(*r.rateAfter));
            }
        }
        return msgs;
    }

    std::optional<Bootloader> bootloader_;
    RecordingUpdates updates_;
    Clock::time_point now_ = Clock::time_point(seconds(500));
};

TEST_F(BootloaderTest, ApplicationLeavesAllButTheRestartCodesToTheResponder) {
    Make();
    for (const std::uint8_t code : {0x83, 0x84, 0x8D, 0x8E, 0xB2, 0xB3, 0xB4, 0xB5, 0x31, 0x00}) {
        EXPECT_FALSE(Taken(code, {0x07})) << int{code};
        EXPECT_FALSE(bootloader_->running());
    }
    // Either restart code starts the bootloader, without a reply.
    for (const std::uint8_t code : {0xB0, 0xB1}) {
        Make();
        EXPECT_TRUE(Taken(code));
        EXPECT_TRUE(bootloader_->running()) << int{code};
        EXPECT_EQ(bootloader_->mode(), Bootloader::Mode::Idle);
    }
}

TEST_F(BootloaderTest, RequestsToTheIdleBootloader) {
    struct Case {
        const char* what;
        std::uint8_t code;
        Bytes payload;
        Msgs replies;
    };
    const std::vector<Case> cases = {
        {"identification", 0xB1, {}, {{0x31, {kModel}}}},
        {"start, 3 packets", 0xB2, StartPayload(3), {Ack(0xB2), Request(1)}},
        {"start, the most packets", 0xB2, StartPayload(2614), {Ack(0xB2), Request(1)}},
        {"start, one packet too many", 0xB2, StartPayload(2615), {Nack(0xB2, 0x00)}},
        {"start, no packets", 0xB2, StartPayload(0), {Nack(0xB2, 0x00)}},
        {"start, 4 bytes", 0xB2, {0x12, 0x00, 0x03, 0xBE}, {Nack(0xB2, 0x00)}},
        {"start, 6 bytes", 0xB2, {0x12, 0x00, 0x03, 0xBE, 0xEF, 0x00}, {Nack(0xB2, 0x00)}},
        {"start, no payload", 0xB2, {}, {Nack(0xB2, 0x00)}},
        {"cancel without an update", 0xB3, {}, {Ack(0xB3)}},
        {"packet nobody asked for", 0xB4, PacketPayload(1, {0x11}), {}},
        {"packet refusal nobody asked for", 0xB5, {0x00, 0x01}, {}},
        {"line rate proposal outside a transfer", 0xB6, kAllRaised, {}},
        {"line rate check outside a transfer", 0xB7, RateBytes(921600), {}},
        {"enter bootloader again", 0xB0, {}, {}},
        {"status", 0x83, {}, {}},
        {"application identification", 0x84, {}, {}},
        {"read configuration", 0x8D, {0x07}, {}},
        {"write configuration", 0x8E, {0x07, 0x01, 0x00, 0x00}, {}},
        {"unknown", 0x42, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning();
        EXPECT_EQ(Send(c.code, c.payload), c.replies);
        EXPECT_TRUE(bootloader_->running());
    }
}

TEST_F(BootloaderTest, CompleteTransferEndsWithVerdictEightAndTheDigestOfTheData) {
    MakeRunning();
    const std::vector<Bytes> image = SmallImage();
    EXPECT_EQ(Send(0xB2, StartPayload(3)), (Msgs{Ack(0xB2), Request(1)}));
    EXPECT_EQ(bootloader_->requested(), 1);
    EXPECT_EQ(Answer(1, image[0]), Msgs{Request(2)});
    EXPECT_EQ(Answer(2, image[1]), Msgs{Request(3)});
    EXPECT_TRUE(updates_.ends.empty());
    // No write time here: the transfer end and the verdict come together.
    EXPECT_EQ(Answer(3, image[2]), (Msgs{kTransferEnd, Verdict(8)}));

    ASSERT_EQ(updates_.ends.size(), 1u);
    const UpdateResult& result = updates_.ends[0];
    EXPECT_EQ(result.end, UpdateEnd::Verdict);
    EXPECT_EQ(result.verdict, 8);
    EXPECT_EQ(result.packets, 3);
    EXPECT_EQ(result.bytes, 197u);
    EXPECT_EQ(result.digest, DigestOf(image));
    EXPECT_EQ(result.version, 0x12);
    // The new application runs and answers its own requests again.
    EXPECT_FALSE(bootloader_->running());
    EXPECT_FALSE(Taken(0x84));
    EXPECT_EQ(bootloader_->counters().packetsAccepted, 3u);
    EXPECT_EQ(bootloader_->counters().packetRequests, 3u);
}

TEST_F(BootloaderTest, VerdictComesAfterTheWriteTimeAndWritingCannotBeStopped) {
    MakeRunning({}, 1.0);
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    Answer(1, image[0]);
    Answer(2, image[1]);
    EXPECT_EQ(Answer(3, image[2]), Msgs{kTransferEnd});
    EXPECT_EQ(bootloader_->mode(), Bootloader::Mode::Writing);
    EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_), 1000);
    EXPECT_EQ(Advance(milliseconds(400)), Msgs{});
    EXPECT_EQ(Send(0xB3), Msgs{Nack(0xB3, 0x04)});
    EXPECT_EQ(Send(0xB2, StartPayload(3)), Msgs{Nack(0xB2, 0x00)});  // no reason for a start
    EXPECT_EQ(Send(0xB1), (Msgs{{0x31, {kModel}}}));
    EXPECT_EQ(Answer(3, image[2]), Msgs{});  // nothing is requested any more
    EXPECT_EQ(Advance(milliseconds(599)), Msgs{});
    EXPECT_TRUE(updates_.ends.empty());
    EXPECT_EQ(Advance(milliseconds(1)), Msgs{Verdict(8)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

TEST_F(BootloaderTest, WrongPacketAnswersAreRefusedAndRequestedAgain) {
    struct Case {
        const char* what;
        Bytes payload;
        Msg refusal;
    };
    Bytes tooMuchData = PacketPayload(1, Bytes(193, 0x55));
    const std::vector<Case> cases = {
        {"another packet's number", PacketPayload(2, {0xAA}), Nack(0xB4, 0x02, 2)},
        {"packet 0", PacketPayload(0, {0xAA}), Nack(0xB4, 0x02, 0)},
        {"fewer bytes than its length", {0x00, 0x01, 0x05, 0xAA, 0xBB}, Nack(0xB4, 0x03, 1)},
        {"more bytes than its length", {0x00, 0x01, 0x01, 0xAA, 0xBB}, Nack(0xB4, 0x03, 1)},
        {"193 data bytes", tooMuchData, Nack(0xB4, 0x03, 1)},
        {"only a number", {0x00, 0x01}, Nack(0xB4, 0x03, 1)},
        {"a wrong number, no length", {0x00, 0x09}, Nack(0xB4, 0x03, 9)},
        {"one byte", {0x07}, Nack(0xB4, 0x03, 1)},
        {"empty", {}, Nack(0xB4, 0x03, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning();
        Send(0xB2, StartPayload(3));
        EXPECT_EQ(Send(0xB4, c.payload), (Msgs{c.refusal, Request(1)}));
        // The right answer is still taken.
        EXPECT_EQ(Answer(1, {0x01}), Msgs{Request(2)});
    }
    EXPECT_TRUE(updates_.ends.empty());
}

TEST_F(BootloaderTest, ThirdRefusalOfOnePacketEndsTheUpdateWithVerdictFive) {
    MakeRunning();
    Send(0xB2, StartPayload(3));
    Answer(1, {0x01});
    EXPECT_EQ(Answer(3, {0x03}), (Msgs{Nack(0xB4, 0x02, 3), Request(2)}));
    EXPECT_EQ(Answer(3, {0x03}), (Msgs{Nack(0xB4, 0x02, 3), Request(2)}));
    EXPECT_EQ(Answer(3, {0x03}), (Msgs{Nack(0xB4, 0x02, 3), Verdict(5)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Verdict);
    EXPECT_EQ(updates_.ends[0].verdict, 5);
    EXPECT_EQ(updates_.ends[0].packets, 1);
    // The bootloader stays, ready for another try.
    EXPECT_EQ(bootloader_->mode(), Bootloader::Mode::Idle);
    EXPECT_EQ(Send(0xB2, StartPayload(3)), (Msgs{Ack(0xB2), Request(1)}));
}

TEST_F(BootloaderTest, UnansweredRequestIsRepeatedEverySecondThreeTimesThenAbandoned) {
    MakeRunning();
    Send(0xB2, StartPayload(3));
    Answer(1, {0x01});
    EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_), 1000);
    EXPECT_EQ(Advance(milliseconds(999)), Msgs{});
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(Advance(milliseconds(1)), Msgs{Request(2)}) << repeat;
        EXPECT_EQ(Advance(milliseconds(999)), Msgs{});
    }
    EXPECT_TRUE(updates_.ends.empty());
    EXPECT_EQ(Advance(milliseconds(1)), Msgs{});  // gives up without a word
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Abandoned);
    EXPECT_EQ(updates_.ends[0].packets, 1);
    EXPECT_EQ(bootloader_->mode(), Bootloader::Mode::Idle);
    // Next comes only the idle time-out, counted from the last answer 4 s ago.
    EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_),
              milliseconds(Bootloader::kIdleTimeout - seconds(4)).count());
    EXPECT_EQ(Answer(2, {0x02}), Msgs{});  // too late
}

TEST_F(BootloaderTest, AnAnswerAfterARepeatCountsAndTheRepeatsStartOver) {
    MakeRunning();
    Send(0xB2, StartPayload(3));
    EXPECT_EQ(Advance(seconds(1)), Msgs{Request(1)});
    EXPECT_EQ(Advance(seconds(1)), Msgs{Request(1)});
    EXPECT_EQ(Answer(1, {0x01}), Msgs{Request(2)});
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(Advance(seconds(1)), Msgs{Request(2)}) << repeat;
    }
    EXPECT_EQ(Answer(2, {0x02}), Msgs{Request(3)});
    EXPECT_TRUE(updates_.ends.empty());
}

TEST_F(BootloaderTest, CancelStopsTheTransferAndTheOldApplicationReturnsLater) {
    MakeRunning();
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    Answer(1, image[0]);
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Cancelled);
    EXPECT_EQ(updates_.ends[0].packets, 1);
    EXPECT_EQ(updates_.ends[0].bytes, 192u);
    EXPECT_EQ(Answer(2, image[1]), Msgs{});
    EXPECT_EQ(Advance(seconds(5)), Msgs{});  // no more requests

    // The tool did not get the acknowledgement and asks again: acknowledged again, and the
    // old application waits for the cancellations to stop.
    EXPECT_FALSE(bootloader_->running());  // 5 s after the only cancellation
    MakeRunning();
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    EXPECT_EQ(Advance(seconds(2)), Msgs{});
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    EXPECT_EQ(Advance(Bootloader::kRestartAfterCancel - milliseconds(1)), Msgs{});
    EXPECT_TRUE(bootloader_->running());
    EXPECT_EQ(Advance(milliseconds(1)), Msgs{});
    EXPECT_FALSE(bootloader_->running());
    EXPECT_FALSE(Taken(0xB3));  // the application does not know it
}

TEST_F(BootloaderTest, StartDuringTheTransferBeginsAgainFromPacketOne) {
    MakeRunning();
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    Answer(1, {0x99, 0x98});  // data that the new transfer replaces
    Answer(2, image[1]);
    EXPECT_EQ(Send(0xB2, StartPayload(3)), (Msgs{Ack(0xB2), Request(1)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Restarted);
    EXPECT_EQ(updates_.ends[0].packets, 2);
    Answer(1, image[0]);
    Answer(2, image[1]);
    EXPECT_EQ(Answer(3, image[2]), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 2u);
    EXPECT_EQ(updates_.ends[1].packets, 3);
    EXPECT_EQ(updates_.ends[1].digest, DigestOf(image));
}

TEST_F(BootloaderTest, ToolRefusingTheRequestedPacketEndsWithVerdictFive) {
    MakeRunning();
    Send(0xB2, StartPayload(3));
    EXPECT_EQ(Send(0xB5, {0x00, 0x02}), Msgs{});        // not the packet requested
    EXPECT_EQ(Send(0xB5, {0x00, 0x01, 0x00}), Msgs{});  // not a packet number
    EXPECT_EQ(Send(0xB5, {0x00, 0x01}), Msgs{Verdict(5)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].verdict, 5);
}

TEST_F(BootloaderTest, StartFaultsAndSilences) {
    struct Case {
        const char* what;
        BootloaderFaults faults;
        std::uint8_t code;
        Bytes payload;
        Msgs replies;
    };
    BootloaderFaults refuseStart;
    refuseStart.refuseStart = true;
    BootloaderFaults onlyBeef;
    onlyBeef.firmwareId = 0xBEEF;
    BootloaderFaults silentIdentification;
    silentIdentification.silentIdentification = true;
    BootloaderFaults ignoreCancel;
    ignoreCancel.ignoreCancel = true;
    const std::vector<Case> cases = {
        {"refuse start", refuseStart, 0xB2, StartPayload(3), {Nack(0xB2, 0x00)}},
        {"the identifier taken", onlyBeef, 0xB2, StartPayload(3), {Ack(0xB2), Request(1)}},
        {"another identifier", onlyBeef, 0xB2, StartPayload(3, 0xBEEE), {Nack(0xB2, 0x01)}},
        {"silent identification", silentIdentification, 0xB1, {}, {}},
        {"ignore cancel", ignoreCancel, 0xB3, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning(c.faults);
        EXPECT_EQ(Send(c.code, c.payload), c.replies);
    }
    // A cancellation that is ignored leaves the transfer running.
    MakeRunning(ignoreCancel);
    Send(0xB2, StartPayload(3));
    EXPECT_EQ(Send(0xB3), Msgs{});
    EXPECT_EQ(Answer(1, {0x01}), Msgs{Request(2)});
}

TEST_F(BootloaderTest, StopAfterEndsTheRequestsSilently) {
    struct Case {
        std::uint16_t stopAfter;
        Msgs afterStart;
        Msgs afterEachAnswer;  // of packets 1 to stopAfter, the last one's replies
    };
    const std::vector<Case> cases = {
        {0, {Ack(0xB2)}, {}},
        {1, {Ack(0xB2), Request(1)}, {}},
        {2, {Ack(0xB2), Request(1)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        BootloaderFaults faults;
        faults.stopAfter = c.stopAfter;
        updates_.ends.clear();
        MakeRunning(faults);
        EXPECT_EQ(Send(0xB2, StartPayload(3)), c.afterStart);
        for (std::uint16_t n = 1; n <= c.stopAfter; ++n) {
            const Msgs expected = n < c.stopAfter ? Msgs{Request(n + 1)} : c.afterEachAnswer;
            EXPECT_EQ(Answer(n, {static_cast<std::uint8_t>(n)}), expected) << n;
        }
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Stopped);
        EXPECT_EQ(updates_.ends[0].packets, c.stopAfter);
        EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_),
                  milliseconds(Bootloader::kIdleTimeout).count());
        EXPECT_EQ(Advance(seconds(30)), Msgs{});
    }
}

TEST_F(BootloaderTest, RefusePacketRefusesItsFirstAnswerOnly) {
    BootloaderFaults faults;
    faults.refusePacket = 2;
    MakeRunning(faults);
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    EXPECT_EQ(Answer(1, image[0]), Msgs{Request(2)});
    EXPECT_EQ(Answer(2, image[1]), (Msgs{Nack(0xB4, 0x03, 2), Request(2)}));
    EXPECT_EQ(Answer(2, image[1]), Msgs{Request(3)});
    EXPECT_EQ(Answer(3, image[2]), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

// The late-answer fault: the first answer for packet 2 arrives after the request was repeated
// and answered again.
TEST_F(BootloaderTest, LateAnswerFaultTakesTheFirstAnswerAfterTheRepeat) {
    BootloaderFaults faults;
    faults.lateAnswer = 2;
    MakeRunning(faults);
    Send(0xB2, StartPayload(3));
    EXPECT_EQ(Answer(1, {0x01}), Msgs{Request(2)});
    EXPECT_EQ(Answer(2, {0x02}), Msgs{});  // on its way
    EXPECT_EQ(Advance(seconds(1)), Msgs{Request(2)});
    EXPECT_EQ(Answer(2, {0x02}), Msgs{Request(3)});
    EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_), 500);
    EXPECT_EQ(Advance(milliseconds(500)), Msgs{});  // the first answer, late: ignored
    EXPECT_EQ(bootloader_->counters().staleAnswers, 1u);
    EXPECT_EQ(Answer(3, {0x03}), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].packets, 3);
}

TEST_F(BootloaderTest, OutOfOrderRequestsStillGiveTheDigestInPacketOrder) {
    BootloaderFaults faults;
    faults.outOfOrder = true;
    MakeRunning(faults);
    const std::vector<Bytes> image = {{0x01}, {0x02, 0x02}, {0x03}, {0x04, 0x04, 0x04}, {0x05}};
    EXPECT_EQ(Send(0xB2, StartPayload(5)), (Msgs{Ack(0xB2), Request(2)}));
    for (const std::uint16_t n : {2, 1, 4, 3}) {
        const Msgs replies = Answer(n, image[n - 1]);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0].code, 0x34);
    }
    EXPECT_EQ(bootloader_->requested(), 5);
    EXPECT_EQ(Answer(5, image[4]), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

TEST_F(BootloaderTest, RequestPastTheEndIsEndedByTheToolsRefusal) {
    BootloaderFaults faults;
    faults.pastEnd = true;
    MakeRunning(faults);
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    Answer(1, image[0]);
    Answer(2, image[1]);
    EXPECT_EQ(Answer(3, image[2]), Msgs{Request(4)});
    // Data for a packet the image does not have is not taken.
    EXPECT_EQ(Answer(4, {0x44}), (Msgs{Nack(0xB4, 0x03, 4), Request(4)}));
    EXPECT_EQ(Send(0xB5, {0x00, 0x04}), Msgs{Verdict(5)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].verdict, 5);
    EXPECT_EQ(updates_.ends[0].packets, 3);
}

TEST_F(BootloaderTest, FailingVerdictKeepsTheBootloader) {
    for (const std::uint8_t verdict : {5, 6, 7, 9, 12}) {
        SCOPED_TRACE(int{verdict});
        BootloaderFaults faults;
        faults.verdict = verdict;
        updates_.ends.clear();
        MakeRunning(faults);
        const std::vector<Bytes> image = SmallImage();
        Send(0xB2, StartPayload(3));
        Answer(1, image[0]);
        Answer(2, image[1]);
        EXPECT_EQ(Answer(3, image[2]), (Msgs{kTransferEnd, Verdict(verdict)}));
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Verdict);
        EXPECT_EQ(updates_.ends[0].verdict, verdict);
        EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
        EXPECT_EQ(bootloader_->mode(), Bootloader::Mode::Idle);
        EXPECT_EQ(Send(0xB1), (Msgs{{0x31, {kModel}}}));
    }
}

// The tool answers every packet request it gets, in order; its answer to the first one is late,
// so the bootloader has repeated that request. The late copy costs one answer and nothing else.
TEST_F(BootloaderTest, ALateAnswerCostsOneAnswerNotOneForEveryLaterPacket) {
    MakeRunning();
    std::vector<std::uint16_t> toAnswer;
    int refusals = 0;
    auto take = [&](const Msgs& replies) {
        for (const Msg& reply : replies) {
            if (reply.code == 0x34) {
                toAnswer.push_back(
                    static_cast<std::uint16_t>(reply.payload[0] << 8 | reply.payload[1]));
            } else if (reply.code == 0x33) {
                ++refusals;
            }
        }
    };
    take(Send(0xB2, StartPayload(6)));
    take(Advance(seconds(1)));  // no answer yet: packet 1 is asked for again
    ASSERT_EQ(toAnswer, (std::vector<std::uint16_t>{1, 1}));
    int answers = 0;
    while (!toAnswer.empty() && answers < 30) {
        const std::uint16_t n = toAnswer.front();
        toAnswer.erase(toAnswer.begin());
        ++answers;
        take(Answer(n, {static_cast<std::uint8_t>(n)}));
    }
    EXPECT_EQ(answers, 7);  // six packets and the late copy
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(bootloader_->counters().staleAnswers, 1u);
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].verdict, 8);
    EXPECT_EQ(updates_.ends[0].packets, 6);
}

// An answer for a packet not yet asked for is still refused: only copies of packets already
// taken are stale.
TEST_F(BootloaderTest, OnlyCopiesOfPacketsAlreadyTakenAreIgnored) {
    MakeRunning();
    Send(0xB2, StartPayload(4));
    Answer(1, {0x01});
    Answer(2, {0x02});
    EXPECT_EQ(Answer(1, {0x01}), Msgs{});
    EXPECT_EQ(Answer(2, {0x02}), Msgs{});
    EXPECT_EQ(Answer(4, {0x04}), (Msgs{Nack(0xB4, 0x02, 4), Request(3)}));
    EXPECT_EQ(Send(0xB4, {0x00, 0x01, 0x05}), (Msgs{Nack(0xB4, 0x03, 1), Request(3)}));
    EXPECT_EQ(Answer(3, {0x03}), Msgs{Request(4)});
}

TEST_F(BootloaderTest, TheTransferEndIsRepeatedEverySecondUntilTheVerdict) {
    MakeRunning({}, 3.0);
    const std::vector<Bytes> image = SmallImage();
    Send(0xB2, StartPayload(3));
    Answer(1, image[0]);
    Answer(2, image[1]);
    EXPECT_EQ(Answer(3, image[2]), Msgs{kTransferEnd});
    EXPECT_EQ(bootloader_->MillisecondsUntilDue(now_), 1000);
    EXPECT_EQ(Advance(milliseconds(999)), Msgs{});
    EXPECT_EQ(Advance(milliseconds(1)), Msgs{kTransferEnd});
    EXPECT_EQ(Advance(seconds(1)), Msgs{kTransferEnd});
    EXPECT_EQ(Advance(seconds(1)), Msgs{Verdict(8)});
    EXPECT_EQ(Advance(seconds(5)), Msgs{});
}

// The lose-verdict faults: the tool hears nothing of what they drop, while the update ends on
// the tracker as it would have: verdict 8 starts the new application, a failing verdict keeps
// the bootloader, which acknowledges the abandon.
TEST_F(BootloaderTest, LostVerdictsAndTransferEndsEndTheUpdateAllTheSame) {
    struct Case {
        const char* what;
        bool loseTransferEnd;
        std::uint8_t verdict;
        Msgs heard;  // from the last answer to the end of the write
    };
    const Case cases[] = {
        {"the verdict lost", false, 8, {kTransferEnd, kTransferEnd, kTransferEnd}},
        {"a failing verdict lost", false, 7, {kTransferEnd, kTransferEnd, kTransferEnd}},
        {"the transfer ends lost too", true, 8, {}},
    };
    const std::vector<Bytes> image = SmallImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootloaderFaults faults;
        faults.loseVerdict = !c.loseTransferEnd;
        faults.loseTransferEnd = c.loseTransferEnd;
        faults.verdict = c.verdict;
        updates_.ends.clear();
        MakeRunning(faults, 3.0);
        Send(0xB2, StartPayload(3));
        Answer(1, image[0]);
        Answer(2, image[1]);
        Msgs heard = Answer(3, image[2]);
        for (int second = 0; second < 5; ++second) {
            const Msgs more = Advance(seconds(1));
            heard.insert(heard.end(), more.begin(), more.end());
        }
        EXPECT_EQ(heard, c.heard);
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Verdict);
        EXPECT_EQ(updates_.ends[0].verdict, c.verdict);
        EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
        if (c.verdict == boot::kVerdictOk) {
            EXPECT_FALSE(bootloader_->running());
        } else {
            EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
        }
    }
}

// However the bootloader was reached and however the update ended short of a new firmware, the
// old application runs again once no update request has come for the idle time-out; the tool's
// identification polling every 5 s does not keep it in the bootloader.
TEST_F(BootloaderTest, WithoutUpdateRequestsTheOldApplicationReturns) {
    struct Case {
        const char* what;
        BootloaderFaults faults;
        // Brings the bootloader to its state; returns the time of the last update request.
        std::function<Clock::time_point()> before;
    };
    BootloaderFaults refuseStart;
    refuseStart.refuseStart = true;
    BootloaderFaults badVerdict;
    badVerdict.verdict = 7;
    const std::vector<Case> cases = {
        {"entered, nothing more", {}, [&] { return now_; }},
        {"identified 30 s later",
         {},
         [&] {
             Advance(seconds(30));
             Send(0xB1);
             return now_;
         }},
        {"start refused", refuseStart,
         [&] {
             Send(0xB1);
             Send(0xB2, StartPayload(3));
             return now_;
         }},
        {"the tool went away in the transfer",
         {},
         [&] {
             Send(0xB2, StartPayload(3));
             Answer(1, {0x01});
             const Clock::time_point last = now_;
             for (int k = 0; k < 4; ++k) {
                 Advance(seconds(1));  // three repeats, then the transfer is abandoned
             }
             return last;
         }},
        {"a failing verdict", badVerdict,
         [&] {
             Send(0xB2, StartPayload(1));
             Answer(1, {0x01});
             return now_;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning(c.faults);
        const Clock::time_point last = c.before();
        const Clock::time_point due = last + Bootloader::kIdleTimeout;
        // Identification and status requests every 5 s, as the configurator sends them.
        while (now_ + seconds(5) < due) {
            Advance(seconds(5));
            Send(0x84);
            Send(0x83);
            Send(0xB0);
            ASSERT_TRUE(bootloader_->running());
        }
        EXPECT_LE(bootloader_->MillisecondsUntilDue(now_),
                  std::chrono::ceil<milliseconds>(due - now_).count());
        Advance(due - now_ - milliseconds(1));
        EXPECT_TRUE(bootloader_->running());
        Advance(milliseconds(1));
        EXPECT_FALSE(bootloader_->running());
        EXPECT_FALSE(Taken(0x84));  // the application answers it
    }
}

// A transfer of the small image at a raised rate: the proposal answered with the highest rate
// supported, no packet asked for until the check at the new rate, then the transfer as ever.
TEST_F(BootloaderTest, TheRateProposedIsTakenAndCheckedBeforeTheTransferGoesOn) {
    struct Case {
        const char* what;
        std::uint32_t maxLineRate;
        Bytes proposal;
        Msgs answer;  // to the proposal
        std::uint32_t rate;
    };
    const Bytes lowOnly = {0x00, 0x03, 0x84, 0x00};
    const std::vector<Case> cases = {
        {"the highest", 921600, kAllRaised, {Chosen(921600), RateTo(921600)}, 921600},
        {"up to 460800", 460800, kAllRaised, {Chosen(460800), RateTo(460800)}, 460800},
        {"up to 500000: the highest supported below it",
         500000,
         kAllRaised,
         {Chosen(460800), RateTo(460800)},
         460800},
        {"only 230400 proposed", 921600, lowOnly, {Chosen(230400), RateTo(230400)}, 230400},
        {"none supported", 115200, kAllRaised, {Chosen(115200), Request(1)}, 115200},
        {"only unknown rates", 921600, RateBytes(1000000), {Chosen(115200), Request(1)}, 115200},
        {"a malformed proposal", 921600, {0x00, 0x0E, 0x10}, {Nack(0xB6, 0x00)}, 115200},
    };
    const std::vector<Bytes> image = SmallImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning({}, 0, c.maxLineRate);
        EXPECT_EQ(Send(0xB2, StartPayload(3)), (Msgs{Ack(0xB2), Request(1)}));
        EXPECT_EQ(Send(0xB6, c.proposal), c.answer);
        EXPECT_EQ(bootloader_->lineRate(), c.rate);
        if (c.rate != 115200) {
            // Switching: a packet answer is not taken, nothing is asked for, until the check.
            EXPECT_EQ(Answer(1, image[0]), Msgs{});
            EXPECT_EQ(Advance(milliseconds(900)), Msgs{});
            EXPECT_EQ(Send(0xB7, RateBytes(c.rate == 921600 ? 460800 : 921600)), Msgs{});
            EXPECT_FALSE(bootloader_->rateChecked());
            EXPECT_EQ(Send(0xB7, RateBytes(c.rate)), (Msgs{Ack(0xB7), Request(1)}));
            EXPECT_TRUE(bootloader_->rateChecked());
            // A repeated check is acknowledged again, and changes nothing.
            EXPECT_EQ(Send(0xB7, RateBytes(c.rate)), Msgs{Ack(0xB7)});
        } else if (c.answer.back() != Request(1)) {
            continue;  // refused: nothing more to see
        }
        EXPECT_EQ(Answer(1, image[0]), Msgs{Request(2)});
        EXPECT_EQ(Answer(2, image[1]), Msgs{Request(3)});
        // The verdict goes at the rate in force; the application after it knows only 115200.
        Msgs end = {kTransferEnd, Verdict(8)};
        if (c.rate != 115200) {
            end.push_back(RateTo(115200));
        }
        EXPECT_EQ(Answer(3, image[2]), end);
        EXPECT_EQ(bootloader_->lineRate(), 115200u);
        EXPECT_FALSE(bootloader_->running());
    }
}

// Back to 115200 bit/s, with the packet needed asked for there: no check within its window,
// silence or too many bad lines at the raised rate, the tool saying so, leaving for the
// application.
TEST_F(BootloaderTest, TheRaisedRateIsGivenUpWhenTheLineDoesNotCarryIt) {
    struct Case {
        const char* what;
        BootloaderFaults faults;
        bool check;
        std::function<Msgs()> after;  // from the check (or the proposal) on
        Msgs expected;
    };
    BootloaderFaults loseCheck;
    loseCheck.loseRateCheck = true;
    const auto badLines = [this](int count) {
        Bootloader::Replies replies;
        for (int k = 0; k < count; ++k) {
            bootloader_->NoteBadLine(now_, replies);
        }
        return Convert(replies);
    };
    const std::vector<Case> cases = {
        {"no check within the window",
         {},
         false,
         [&] {
             Msgs before = Advance(Bootloader::kRateCheckWindow - milliseconds(1));
             EXPECT_EQ(before, Msgs{});
             return Advance(milliseconds(1));
         },
         {RateTo(115200), Request(2)}},
        {"every check lost on its way",
         loseCheck,
         true,
         [&] { return Advance(Bootloader::kRateCheckWindow); },
         {RateTo(115200), Request(2)}},
        {"silence at the raised rate",
         {},
         true,
         [&] {
             // The request is repeated after a second, at the raised rate, then given up on.
             EXPECT_EQ(Advance(seconds(1)), Msgs{Request(2)});
             return Advance(seconds(1));
         },
         {RateTo(115200), Request(2)}},
        {"six bad lines are borne", {}, true, [&] { return badLines(6); }, {}},
        {"seven bad lines are not",
         {},
         true,
         [&] { return badLines(7); },
         {RateTo(115200), Request(2)}},
        {"the tool going back",
         {},
         true,
         [&] { return Send(0xB6, RateBytes(115200)); },
         {Chosen(115200), RateTo(115200), Request(2)}},
    };
    const std::vector<Bytes> image = SmallImage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning(c.faults);
        Send(0xB2, StartPayload(3));
        EXPECT_EQ(Answer(1, image[0]), Msgs{Request(2)});
        EXPECT_EQ(Send(0xB6, kAllRaised), (Msgs{Chosen(921600), RateTo(921600)}));
        if (c.check) {
            const Msgs checked = Send(0xB7, RateBytes(921600));
            EXPECT_EQ(checked.empty(), c.faults.loseRateCheck);
        }
        EXPECT_EQ(c.after(), c.expected);
        EXPECT_EQ(bootloader_->lineRate(), c.expected.empty() ? 921600u : 115200u);
        // Wherever it ended, the transfer goes on.
        EXPECT_EQ(Answer(2, image[1]), Msgs{Request(3)});
    }
}

// Cancelled at a raised rate, the bootloader acknowledges at that rate and keeps it (a
// repeated cancellation must still be heard) until the old application runs again.
TEST_F(BootloaderTest, ACancellationAtTheRaisedRateLeavesItWithTheApplication) {
    MakeRunning();
    Send(0xB2, StartPayload(3));
    Send(0xB6, kAllRaised);
    Send(0xB7, RateBytes(921600));
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    EXPECT_EQ(bootloader_->lineRate(), 921600u);
    EXPECT_EQ(Advance(seconds(1)), Msgs{});
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    EXPECT_EQ(Advance(Bootloader::kRestartAfterCancel), Msgs{RateTo(115200)});
    EXPECT_FALSE(bootloader_->running());
}

// The raised-corrupt fault spoils replies only at a checked raised rate, never the check's
// acknowledgement.
TEST_F(BootloaderTest, RaisedCorruptSpoilsOnlyRepliesAtTheCheckedRaisedRate) {
    BootloaderFaults faults;
    faults.raisedCorruptFraction = 1;
    MakeRunning(faults);
    Send(0xB2, StartPayload(3));
    EXPECT_FALSE(bootloader_->CorruptsReply(0x34));
    Send(0xB6, kAllRaised);
    EXPECT_FALSE(bootloader_->CorruptsReply(0x34));
    Send(0xB7, RateBytes(921600));
    EXPECT_TRUE(bootloader_->CorruptsReply(0x34));
    EXPECT_FALSE(bootloader_->CorruptsReply(0x32));
}

// The request window.

// The bootloader takes the tool's offer up to its own window and keeps that many requests out
// from the next start; a bootloader without a window, or an offer it cannot read, leaves it at
// one request at a time.
TEST_F(BootloaderTest, TheWindowOfferedIsTakenUpToTheBootloadersOwn) {
    struct Case {
        const char* what;
        std::uint8_t window;  // the bootloader's
        std::optional<Bytes> offer;
        Msgs reply;
        std::uint16_t agreed;
    };
    const std::vector<Case> cases = {
        {"8 offered to 8", 8, Bytes{8}, {Window(8)}, 8},
        {"8 offered to 4", 4, Bytes{8}, {Window(4)}, 4},
        {"8 offered to 16", 16, Bytes{8}, {Window(8)}, 8},
        {"3 offered to 8", 8, Bytes{3}, {Window(3)}, 3},
        {"offered to a bootloader without a window", 1, Bytes{8}, {}, 1},
        {"no window in the offer", 8, Bytes{}, {}, 1},
        {"two bytes", 8, Bytes{8, 0}, {}, 1},
        {"a window of 0", 8, Bytes{0}, {}, 1},
        {"no offer", 8, std::nullopt, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeRunning({}, 0, 921600, c.window);
        if (c.offer) {
            const std::uint64_t ignored = bootloader_->counters().ignored;
            EXPECT_EQ(Send(0xB8, *c.offer), c.reply);
            if (c.window == 1) {
                EXPECT_EQ(bootloader_->counters().ignored, ignored + 1);
            }
        }
        Msgs started = {Ack(0xB2)};
        for (std::uint16_t n = 1; n <= c.agreed; ++n) {
            started.push_back(Request(n));
        }
        EXPECT_EQ(Send(0xB2, StartPayload(20)), started);
        EXPECT_EQ(bootloader_->requested(), 1);
    }
}

// The offer is an update request only to a bootloader that knows the window.
TEST_F(BootloaderTest, AnOfferHoldsOffTheIdleTimeOutOnlyWhereItIsUnderstood) {
    for (const std::uint8_t window : {1, 8}) {
        SCOPED_TRACE(int{window});
        MakeRunning({}, 0, 921600, window);
        Advance(Bootloader::kIdleTimeout - seconds(1));
        Send(0xB8, {8});
        Advance(seconds(1));
        EXPECT_EQ(bootloader_->running(), window > 1);
    }
}

// However the bootloader leaves for an application, the window it agreed is gone: the next
// start asks one packet at a time until the tool offers it again. Staying in the bootloader
// keeps it.
TEST_F(BootloaderTest, TheWindowIsForgottenWhenAnApplicationRuns) {
    struct Case {
        const char* what;
        BootloaderFaults faults;
        std::function<void()> leave;
        bool left;  // an application runs
        Msgs nextStart;
    };
    BootloaderFaults badVerdict;
    badVerdict.verdict = 7;
    const std::vector<Case> cases = {
        {"the new application after verdict 8",
         {},
         [&] {
             Send(0xB2, StartPayload(1));
             EXPECT_EQ(Answer(1, {0x01}), (Msgs{kTransferEnd, Verdict(8)}));
         },
         true,
         {Ack(0xB2), Request(1)}},
        {"the old application after a cancellation",
         {},
         [&] {
             Send(0xB2, StartPayload(6));
             Send(0xB3);
             Advance(Bootloader::kRestartAfterCancel);
         },
         true,
         {Ack(0xB2), Request(1)}},
        {"the old application after the idle time-out",
         {},
         [&] { Advance(Bootloader::kIdleTimeout); },
         true,
         {Ack(0xB2), Request(1)}},
        {"still the bootloader after a failing verdict",
         badVerdict,
         [&] {
             Send(0xB2, StartPayload(1));
             EXPECT_EQ(Answer(1, {0x01}), (Msgs{kTransferEnd, Verdict(7)}));
         },
         false,
         {Ack(0xB2), Request(1), Request(2), Request(3), Request(4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeWindowed(4, c.faults);
        c.leave();
        EXPECT_EQ(bootloader_->running(), !c.left);
        EXPECT_TRUE(Taken(0xB0));  // back into the bootloader if it had left
        EXPECT_EQ(Send(0xB2, StartPayload(6)), c.nextStart);
    }
}

// Whatever order the tool answers the requests of the window in, every packet is asked for once,
// none beyond the window, and the digest is of the data in packet order.
TEST_F(BootloaderTest, AWindowedTransferGivesTheDigestInPacketOrder) {
    struct Case {
        const char* what;
        Pick pick;
    };
    const std::vector<Case> cases = {
        {"answered as asked", First},
        {"the latest request answered first", Last},
        {"the second request waiting answered first", Second},
    };
    const std::uint16_t count = 21;
    for (const std::uint8_t window : {2, 4, 8}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "window " << int{window} << ", " << c.what);
            updates_.ends.clear();
            MakeWindowed(window);
            Tool tool(ImageOf(count), window);
            tool.Take(Send(0xB2, StartPayload(count)));
            Serve(tool, c.pick);
            EXPECT_EQ(tool.others, (Msgs{Ack(0xB2), kTransferEnd, Verdict(8)}));
            ASSERT_EQ(updates_.ends.size(), 1u);
            EXPECT_EQ(updates_.ends[0].verdict, 8);
            EXPECT_EQ(updates_.ends[0].packets, count);
            EXPECT_EQ(updates_.ends[0].digest, DigestOf(tool.image));
            EXPECT_EQ(bootloader_->counters().packetRequests, count);
            EXPECT_EQ(bootloader_->counters().refusals, 0u);
            EXPECT_FALSE(bootloader_->running());
        }
    }
}

// Answers ahead of the one awaited are kept without a word; the window moves when the awaited
// one comes. A copy of an answer already taken, kept or passed, is stale: ignored, not refused.
TEST_F(BootloaderTest, AnswersAheadOfTheAwaitedOneAreKept) {
    MakeWindowed(4);
    const std::vector<Bytes> image = ImageOf(6);
    EXPECT_EQ(Send(0xB2, StartPayload(6)),
              (Msgs{Ack(0xB2), Request(1), Request(2), Request(3), Request(4)}));
    EXPECT_EQ(Answer(3, image[2]), Msgs{});
    EXPECT_EQ(Answer(3, image[2]), Msgs{});  // a copy of one kept
    EXPECT_EQ(Answer(4, image[3]), Msgs{});
    EXPECT_EQ(Answer(2, image[1]), Msgs{});
    EXPECT_EQ(bootloader_->requested(), 1);
    EXPECT_EQ(Answer(1, image[0]), Requests({5, 6}));
    EXPECT_EQ(bootloader_->requested(), 5);
    EXPECT_EQ(Answer(1, image[0]), Msgs{});  // a copy of one passed
    EXPECT_EQ(Answer(6, image[5]), Msgs{});
    EXPECT_EQ(Answer(5, image[4]), (Msgs{kTransferEnd, Verdict(8)}));
    EXPECT_EQ(bootloader_->counters().staleAnswers, 2u);
    EXPECT_EQ(bootloader_->counters().refusals, 0u);
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].packets, 6);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

// Requests the tool never got: a second after the last request, every packet of the window
// still unanswered is asked for again at once (answers ahead coming meanwhile do not put it
// off), and the transfer goes on.
TEST_F(BootloaderTest, LostRequestsOfTheWindowAreAskedForAgainTogether) {
    MakeWindowed(4);
    const std::vector<Bytes> image = ImageOf(8);
    Send(0xB2, StartPayload(8));
    EXPECT_EQ(Answer(1, image[0]), Requests({5}));
    EXPECT_EQ(Answer(2, image[1]), Requests({6}));
    // The requests for 3 and 5 are lost.
    EXPECT_EQ(Advance(milliseconds(300)), Msgs{});
    EXPECT_EQ(Answer(4, image[3]), Msgs{});
    EXPECT_EQ(Advance(milliseconds(300)), Msgs{});
    EXPECT_EQ(Answer(6, image[5]), Msgs{});
    EXPECT_EQ(Advance(milliseconds(399)), Msgs{});
    EXPECT_EQ(Advance(milliseconds(1)), Requests({3, 5}));
    EXPECT_EQ(Answer(5, image[4]), Msgs{});
    EXPECT_EQ(Answer(3, image[2]), Requests({7, 8}));
    EXPECT_EQ(Answer(7, image[6]), Msgs{});
    EXPECT_EQ(Answer(8, image[7]), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

TEST_F(BootloaderTest, AnUnansweredWindowIsAskedThreeTimesThenAbandoned) {
    MakeWindowed(4);
    Send(0xB2, StartPayload(8));
    EXPECT_EQ(Answer(1, {0x01}), Requests({5}));
    EXPECT_EQ(Answer(3, {0x03}), Msgs{});
    for (int repeat = 0; repeat < 3; ++repeat) {
        EXPECT_EQ(Advance(seconds(1)), Requests({2, 4, 5})) << repeat;
    }
    EXPECT_TRUE(updates_.ends.empty());
    EXPECT_EQ(Advance(seconds(1)), Msgs{});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Abandoned);
    EXPECT_EQ(updates_.ends[0].packets, 2);
    EXPECT_EQ(Answer(2, {0x02}), Msgs{});
}

// An answer that cannot be read but names a packet of the window is refused and that packet
// asked for again at once, whether it is the one awaited or one ahead of it; the transfer then
// completes without waiting for a repeat.
TEST_F(BootloaderTest, AnUnreadableAnswerInTheWindowHasItsOwnPacketAskedForAgain) {
    for (const std::uint16_t bad : {1, 3}) {
        SCOPED_TRACE(bad);
        updates_.ends.clear();
        MakeWindowed(4);
        Tool tool(ImageOf(6), 4);
        tool.Take(Send(0xB2, StartPayload(6)));
        // The answer to the request for `bad` arrives with five data bytes announced, one sent.
        tool.Answered(bad);
        const Msgs refused = Send(0xB4, {0x00, static_cast<std::uint8_t>(bad), 0x05, 0xAA});
        EXPECT_EQ(refused, (Msgs{Nack(0xB4, 0x03, bad), Request(bad)}));
        tool.Take(refused);
        Serve(tool);  // no time passes
        ASSERT_EQ(updates_.ends.size(), 1u);
        ASSERT_EQ(updates_.ends[0].verdict, 8);
        EXPECT_EQ(updates_.ends[0].digest, DigestOf(tool.image));
        EXPECT_EQ(bootloader_->counters().packetRequests, 7u);  // 6 and the one refused
    }
}

// The limit of three refusals is of one packet: one refusal each for three packets of the
// window does not fail the update, while a third refusal of one packet still does.
TEST_F(BootloaderTest, RefusalsAddUpForOnePacketNotAcrossTheWindow) {
    const auto unreadable = [](std::uint16_t n) {
        return Bytes{0x00, static_cast<std::uint8_t>(n), 0x05, 0xAA};
    };
    MakeWindowed(4);
    Tool tool(ImageOf(6), 4);
    tool.Take(Send(0xB2, StartPayload(6)));
    for (const std::uint16_t n : {1, 2, 3}) {
        tool.Answered(n);
        const Msgs replies = Send(0xB4, unreadable(n));
        EXPECT_EQ(replies.front(), Nack(0xB4, 0x03, n));
        EXPECT_EQ(std::count(replies.begin(), replies.end(), Verdict(5)), 0) << n;
        tool.Take(replies);
    }
    Serve(tool);
    // Whatever was not asked for again at once is asked for after a second.
    tool.Take(Advance(seconds(1)));
    Serve(tool);
    ASSERT_EQ(updates_.ends.size(), 1u);
    ASSERT_EQ(updates_.ends[0].verdict, 8);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(tool.image));

    updates_.ends.clear();
    MakeWindowed(4);
    Send(0xB2, StartPayload(6));
    EXPECT_EQ(Send(0xB4, unreadable(2)).front(), Nack(0xB4, 0x03, 2));
    EXPECT_EQ(Send(0xB4, unreadable(2)).front(), Nack(0xB4, 0x03, 2));
    EXPECT_EQ(Send(0xB4, unreadable(2)), (Msgs{Nack(0xB4, 0x03, 2), Verdict(5)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].verdict, 5);
}

// The refused packet is asked for again at once; the answers around it are kept meanwhile.
TEST_F(BootloaderTest, WithTheWindowARefusedPacketIsAskedForAgain) {
    BootloaderFaults faults;
    faults.refusePacket = 2;
    MakeWindowed(4, faults);
    const std::vector<Bytes> image = ImageOf(6);
    Send(0xB2, StartPayload(6));
    EXPECT_EQ(Answer(1, image[0]), Requests({5}));
    EXPECT_EQ(Answer(2, image[1]), (Msgs{Nack(0xB4, 0x03, 2), Request(2)}));
    EXPECT_EQ(Answer(3, image[2]), Msgs{});
    EXPECT_EQ(Answer(4, image[3]), Msgs{});
    EXPECT_EQ(Answer(5, image[4]), Msgs{});
    EXPECT_EQ(Answer(2, image[1]), Requests({6}));
    EXPECT_EQ(Answer(6, image[5]), (Msgs{kTransferEnd, Verdict(8)}));
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

// The first answer for packet 2 comes after the bootloader has asked again and taken the
// second: the late one is stale and costs nothing but itself.
TEST_F(BootloaderTest, WithTheWindowALateAnswerIsStale) {
    BootloaderFaults faults;
    faults.lateAnswer = 2;
    MakeWindowed(4, faults);
    const std::vector<Bytes> image = ImageOf(8);
    Send(0xB2, StartPayload(8));
    EXPECT_EQ(Answer(1, image[0]), Requests({5}));
    EXPECT_EQ(Answer(2, image[1]), Msgs{});  // on its way
    for (const std::uint16_t n : {3, 4, 5}) {
        EXPECT_EQ(Answer(n, image[n - 1]), Msgs{}) << n;
    }
    EXPECT_EQ(Advance(seconds(1)), Requests({2}));
    EXPECT_EQ(Answer(2, image[1]), Requests({6, 7, 8}));
    EXPECT_EQ(Advance(milliseconds(500)), Msgs{});  // the first answer, late
    EXPECT_EQ(bootloader_->counters().staleAnswers, 1u);
    EXPECT_EQ(Answer(6, image[5]), Msgs{});
    EXPECT_EQ(Answer(7, image[6]), Msgs{});
    EXPECT_EQ(Answer(8, image[7]), (Msgs{kTransferEnd, Verdict(8)}));
    EXPECT_EQ(bootloader_->counters().refusals, 0u);
    EXPECT_EQ(bootloader_->counters().packetRequests, 9u);  // 8 and the one asked again
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].packets, 8);
    EXPECT_EQ(updates_.ends[0].digest, DigestOf(image));
}

TEST_F(BootloaderTest, WithTheWindowOutOfOrderRequestsStillGiveTheDigestInPacketOrder) {
    BootloaderFaults faults;
    faults.outOfOrder = true;
    for (const std::uint8_t window : {2, 4, 8}) {
        SCOPED_TRACE(int{window});
        updates_.ends.clear();
        MakeWindowed(window, faults);
        Tool tool(ImageOf(7), window, false);
        tool.Take(Send(0xB2, StartPayload(7)));
        Serve(tool);
        EXPECT_EQ(tool.requests, (std::vector<std::uint16_t>{2, 1, 4, 3, 6, 5, 7}));
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].verdict, 8);
        EXPECT_EQ(updates_.ends[0].digest, DigestOf(tool.image));
    }
}

// The request past the end comes only once every packet of the image is in, and the tool's
// refusal of it ends the update with verdict 5.
TEST_F(BootloaderTest, WithTheWindowTheRequestPastTheEndComesLast) {
    BootloaderFaults faults;
    faults.pastEnd = true;
    MakeWindowed(4, faults);
    const std::vector<Bytes> image = ImageOf(6);
    EXPECT_EQ(Send(0xB2, StartPayload(6)),
              (Msgs{Ack(0xB2), Request(1), Request(2), Request(3), Request(4)}));
    EXPECT_EQ(Answer(1, image[0]), Requests({5}));
    EXPECT_EQ(Answer(2, image[1]), Requests({6}));
    for (const std::uint16_t n : {3, 5, 4}) {
        EXPECT_EQ(Answer(n, image[n - 1]), Msgs{}) << n;
    }
    EXPECT_EQ(Answer(6, image[5]), Requests({7}));
    EXPECT_EQ(Send(0xB5, {0x00, 0x07}), Msgs{Verdict(5)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].verdict, 5);
    EXPECT_EQ(updates_.ends[0].packets, 6);

    // With the window wider than the image, too.
    updates_.ends.clear();
    MakeWindowed(8, faults);
    EXPECT_EQ(Send(0xB2, StartPayload(3)), (Msgs{Ack(0xB2), Request(1), Request(2), Request(3)}));
    EXPECT_EQ(Answer(3, image[2]), Msgs{});
    EXPECT_EQ(Answer(2, image[1]), Msgs{});
    EXPECT_EQ(Answer(1, image[0]), Requests({4}));
    EXPECT_EQ(Send(0xB5, {0x00, 0x04}), Msgs{Verdict(5)});
}

TEST_F(BootloaderTest, WithTheWindowStopAfterNeverAsksBeyondItsLimit) {
    for (const std::uint16_t stopAfter : {0, 2, 4, 6}) {
        SCOPED_TRACE(stopAfter);
        BootloaderFaults faults;
        faults.stopAfter = stopAfter;
        updates_.ends.clear();
        MakeWindowed(4, faults);
        Tool tool(ImageOf(8), 4);
        tool.Take(Send(0xB2, StartPayload(8)));
        Serve(tool);
        std::vector<std::uint16_t> expected(stopAfter);
        for (std::uint16_t n = 1; n <= stopAfter; ++n) {
            expected[n - 1] = n;
        }
        EXPECT_EQ(tool.requests, expected);
        EXPECT_EQ(tool.others, Msgs{Ack(0xB2)});
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Stopped);
        EXPECT_EQ(updates_.ends[0].packets, stopAfter);
        EXPECT_EQ(Advance(seconds(5)), Msgs{});
    }
}

// A raised line rate in the middle of a windowed transfer: answers that come while the line
// changes are not taken; once the line is settled, checked or not, every packet of the window
// not yet in is asked for again, and the transfer completes.
TEST_F(BootloaderTest, WithTheWindowTheRateChangeAsksAgainForEveryPacketNotIn) {
    struct Case {
        const char* what;
        std::function<Msgs()> settle;
        Msgs expected;
    };
    const std::vector<Case> cases = {
        {"checked at 921600",
         [&] { return Send(0xB7, RateBytes(921600)); },
         {Ack(0xB7), Request(2), Request(4), Request(5)}},
        {"no check within its window",
         [&] { return Advance(Bootloader::kRateCheckWindow); },
         {RateTo(115200), Request(2), Request(4), Request(5)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        updates_.ends.clear();
        MakeWindowed(4);
        Tool tool(ImageOf(12), 4);
        Send(0xB2, StartPayload(12));
        EXPECT_EQ(Answer(1, tool.image[0]), Requests({5}));
        EXPECT_EQ(Answer(3, tool.image[2]), Msgs{});
        tool.Deliver(1);
        tool.Deliver(3);
        EXPECT_EQ(Send(0xB6, kAllRaised), (Msgs{Chosen(921600), RateTo(921600)}));
        EXPECT_EQ(Answer(2, tool.image[1]), Msgs{});
        EXPECT_EQ(Answer(4, tool.image[3]), Msgs{});
        EXPECT_EQ(Advance(milliseconds(900)), Msgs{});
        EXPECT_EQ(bootloader_->counters().packetsAccepted, 2u);
        const Msgs settled = c.settle();
        EXPECT_EQ(settled, c.expected);
        tool.Take(settled);
        Serve(tool);
        ASSERT_EQ(updates_.ends.size(), 1u);
        EXPECT_EQ(updates_.ends[0].verdict, 8);
        EXPECT_EQ(updates_.ends[0].packets, 12);
        EXPECT_EQ(updates_.ends[0].digest, DigestOf(tool.image));
    }
}

TEST_F(BootloaderTest, ACancellationEndsAWindowedTransfer) {
    MakeWindowed(4);
    Send(0xB2, StartPayload(8));
    EXPECT_EQ(Answer(1, {0x01}), Requests({5}));
    EXPECT_EQ(Answer(3, {0x03, 0x03}), Msgs{});
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    ASSERT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(updates_.ends[0].end, UpdateEnd::Cancelled);
    EXPECT_EQ(updates_.ends[0].packets, 2);
    EXPECT_EQ(updates_.ends[0].bytes, 3u);
    // The answers still on their way change nothing, and nothing more is asked for.
    EXPECT_EQ(Answer(2, {0x02}), Msgs{});
    EXPECT_EQ(Answer(4, {0x04}), Msgs{});
    EXPECT_EQ(bootloader_->counters().packetsAccepted, 2u);
    EXPECT_EQ(Advance(seconds(1)), Msgs{});
    EXPECT_EQ(Send(0xB3), Msgs{Ack(0xB3)});
    EXPECT_EQ(updates_.ends.size(), 1u);
    EXPECT_EQ(Advance(Bootloader::kRestartAfterCancel), Msgs{});
    EXPECT_FALSE(bootloader_->running());
}

}  // namespace
}  // namespace travo::emu
