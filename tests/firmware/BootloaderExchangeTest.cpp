/*
 * Tests the bootloader payload encoders and decoders, and HandleBootloaderReply. That function
 * takes one reply code and payload from the tracker, updates an UpdateProcess and may return an
 * answer request and a Label9 text. Before each fixture test a two-packet image is loaded and
 * Button3Click starts an update; most tests then set process_.state by hand, feed one reply, and
 * check the state, flags, currentPacket and transferWatch. A separate test uses a twelve-packet
 * image to check in-order progress and how a refusal is held in Label9 while requests run ahead.
 * The last test drives a whole update through FakeTimers, with a lambda playing the bootloader
 * that answers each outgoing request by feeding replies back through the exchange.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakeTimers.h"
#include "ImageVectors.h"
#include "firmware/BootloaderExchange.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/FirmwareImage.h"
#include "firmware/ImageLoader.h"
#include "firmware/ImageWriter.h"
#include "link/FrameCodec.h"
#include "link/Protocol.h"

namespace travo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::BytesOf;
using test::FakeTimers;
using test::kMs;
using test::kSecond;
using test::Micros;

// Every bootloader code must differ from each link-protocol command and reply code and from 0x00
// and 0xFF. In the other direction, IsBootloaderReply must reject every one of those taken codes.
TEST(BootloaderProtocolTest, CodesAreNotUsedByAnythingElse) {
    const std::uint8_t taken[] = {kCmdStatusRequest, kCmdIdentificationRequest,
                                  kCmdReadConfiguration, kCmdWriteConfiguration, kReplyStatus,
                                  kReplyIdentification, kReplyAck, kReplyAckAlt,
                                  kReplyConfiguration, kReplyReject, kReplyRejectAlt,
                                  // 0x00 and 0xFF cannot be told from a refused frame.
                                  0x00, 0xFF};
    const std::uint8_t ours[] = {
        boot::kCmdEnter,         boot::kCmdIdentify,      boot::kCmdStart,
        boot::kCmdCancel,        boot::kCmdPacket,        boot::kCmdPacketRefused,
        boot::kCmdLineRate,      boot::kCmdLineRateCheck, boot::kReplyIdentification,
        boot::kReplyAck,         boot::kReplyNack,        boot::kReplyPacketRequest,
        boot::kReplyTransferEnd, boot::kReplyVerdict,     boot::kReplyLineRate,
        boot::kCmdWindow,        boot::kReplyWindow};
    for (const std::uint8_t code : ours) {
        for (const std::uint8_t other : taken) {
            EXPECT_NE(code, other);
        }
    }
    for (const std::uint8_t other : taken) {
        EXPECT_FALSE(IsBootloaderReply(other)) << int(other);
    }
}

// Layouts as the design note gives them.
TEST(BootloaderProtocolTest, PayloadVectors) {
    // The start payload is a version byte, then a 16-bit packet count, then a 16-bit firmware id,
    // each high byte first; 2614 is 0x0A36.
    EXPECT_EQ(boot::EncodeStart({0x12, 2614, 0xBEEF}),
              (std::array<std::uint8_t, 5>{0x12, 0x0A, 0x36, 0xBE, 0xEF}));
    const Bytes start = {0x21, 0x00, 0x02, 0x12, 0x34};
    // The decoder wants the whole 5 bytes; the 4-byte call below shows that one byte short is
    // refused.
    const auto decoded = boot::DecodeStart(start.data(), 5);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 0x21);
    EXPECT_EQ(decoded->packetCount, 2);
    EXPECT_EQ(decoded->firmwareId, 0x1234);
    EXPECT_FALSE(boot::DecodeStart(start.data(), 4));

    std::array<std::uint8_t, boot::kMaxPacketLength> packet{};
    const std::uint8_t data[] = {0x11, 0x22, 0x33};
    // A packet payload is a 2-byte number, a 1-byte data length and the data, so 3 data bytes make
    // 6 bytes in all.
    ASSERT_EQ(boot::EncodePacket(2, data, 3, packet.data()), 6);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 6),
              (Bytes{0x00, 0x02, 0x03, 0x11, 0x22, 0x33}));
    const auto view = boot::DecodePacket(packet.data(), 6);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->number, 2);
    EXPECT_EQ(view->dataLength, 3);
    EXPECT_EQ(view->data[2], 0x33);
    EXPECT_FALSE(boot::DecodePacket(packet.data(), 5));  // one byte short of its length
    EXPECT_FALSE(boot::DecodePacket(packet.data(), 7));  // one byte too many
    // A length byte of 193 is refused, and EncodePacket returns 0 for 193 data bytes; 192 is
    // accepted in the next test.
    const Bytes tooLong = {0x00, 0x01, 193};
    EXPECT_FALSE(boot::DecodePacket(tooLong.data(), 3));
    EXPECT_EQ(boot::EncodePacket(1, data, 193, packet.data()), 0);

    // A nack payload is the code of the refused request, a reason byte and a 16-bit packet number;
    // 0xB4 decodes as kCmdPacket.
    const Bytes nack = {0xB4, 0x03, 0x00, 0x07};
    const auto refused = boot::DecodeNack(nack.data(), 4);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->request, boot::kCmdPacket);
    EXPECT_EQ(refused->reason, boot::kReasonPacketData);
    EXPECT_EQ(refused->packet, 7);
    EXPECT_EQ(boot::EncodeNack(*refused), (std::array<std::uint8_t, 4>{0xB4, 0x03, 0x00, 0x07}));
    EXPECT_EQ(boot::EncodePacketNumber(0x0A36), (std::array<std::uint8_t, 2>{0x0A, 0x36}));

    // Line rates, 4 bytes each, high byte first.
    EXPECT_EQ(boot::EncodeLineRate(115200), (std::array<std::uint8_t, 4>{0x00, 0x01, 0xC2, 0x00}));
    // Three 4-byte rates: 0x000E1000 = 921600, 0x00070800 = 460800, 0x00038400 = 230400.
    // Re-encoding must give back the same 12 bytes.
    const Bytes proposal = {0x00, 0x0E, 0x10, 0x00, 0x00, 0x07, 0x08, 0x00, 0x00, 0x03, 0x84, 0x00};
    const auto rates = boot::DecodeLineRateProposal(proposal.data(), 12);
    ASSERT_TRUE(rates);
    EXPECT_EQ(rates->count, 3);
    EXPECT_EQ(rates->rates[0], 921600u);
    EXPECT_EQ(rates->rates[1], 460800u);
    EXPECT_EQ(rates->rates[2], 230400u);
    std::array<std::uint8_t, 4 * boot::kMaxProposedRates> encoded{};
    ASSERT_EQ(boot::EncodeLineRateProposal(*rates, encoded.data()), 12);
    EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 12), proposal);
    EXPECT_FALSE(boot::DecodeLineRateProposal(proposal.data(), 11));  // not whole rates
    EXPECT_FALSE(boot::DecodeLineRateProposal(proposal.data(), 0));
    // 36 bytes hold 36 / 4 = 9 rates.
    const Bytes nine(36, 0x01);  // one rate too many
    EXPECT_FALSE(boot::DecodeLineRateProposal(nine.data(), 36));
    // DecodeLineRate reads a single rate from exactly 4 bytes; 3 bytes fail.
    EXPECT_EQ(boot::DecodeLineRate(proposal.data(), 4), 921600u);
    EXPECT_FALSE(boot::DecodeLineRate(proposal.data(), 3));
}

// The largest packet answer still fits a frame line.
TEST(BootloaderProtocolTest, LargestPacketFitsAFrame) {
    std::array<std::uint8_t, boot::kMaxPacketLength> payload{};
    const std::uint8_t data[192] = {};
    // 192 data bytes plus the 3-byte header make 195.
    ASSERT_EQ(boot::EncodePacket(2614, data, 192, payload.data()), 195);
    const std::string line = BuildFrameLine(payload.data(), 195, boot::kCmdPacket);
    // 2 × (195 + 7) + 9 = 413 characters. The prefix ends in B4, the kCmdPacket code in hex.
    EXPECT_EQ(line.size(), 2u * (195 + 7) + 9);
    EXPECT_EQ(line.substr(0, 15), "AT+BIN:BF00C8B4");
}

// Holds the loaded image and the update process shared by each test's replies.
class BootloaderExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image must be accepted before Button3Click(true, ...) starts an update with it.
        // Tests then move process_.state by hand.
        ASSERT_TRUE(LoadImage(test::TwoPacketImage(), *image_).accepted);
        process_.Button3Click(true, UpdateImageOf(*image_));
    }

    // Sends one reply through the exchange, with the payload size narrowed to 16 bits.
    ExchangeResult Reply(std::uint8_t code, const Bytes& payload) {
        return HandleBootloaderReply(process_, *image_, code, payload.data(),
                                     static_cast<std::uint16_t>(payload.size()));
    }

    std::unique_ptr<FirmwareImage> image_ = std::make_unique<FirmwareImage>();
    UpdateProcess process_;
};

// The answer carries the EncodePacket layout. transferWatch is reset from 1 to
// kTransferSilenceSeconds, and currentPacket follows the packet sent.
TEST_F(BootloaderExchangeTest, PacketRequestIsAnsweredAtOnceWithTheDescrambledData) {
    process_.state = UpdateProcess::kTransferring;
    process_.transferWatch = 1;

    // Packet 1 is record 0: 3 bytes, 15 89 19; packet 2 is record 1: the key, and 4E again.
    const auto first = Reply(boot::kReplyPacketRequest, {0x00, 0x01});
    ASSERT_TRUE(first.answer);
    EXPECT_EQ(first.answer->code, boot::kCmdPacket);
    EXPECT_EQ(BytesOf(*first.answer), (Bytes{0x00, 0x01, 0x03, 0x15, 0x89, 0x19}));
    EXPECT_EQ(process_.currentPacket, 1);
    EXPECT_EQ(process_.transferWatch, boot::kTransferSilenceSeconds);

    const auto second = Reply(boot::kReplyPacketRequest, {0x00, 0x02});
    ASSERT_TRUE(second.answer);
    EXPECT_EQ(BytesOf(*second.answer),
              (Bytes{0x00, 0x02, 0x09, 0x4E, 0xD3, 0x19, 0xA6, 0x72, 0x05, 0xC8, 0x3B, 0x4E}));
    EXPECT_EQ(process_.currentPacket, 2);
    EXPECT_FALSE(second.label9);
}

TEST_F(BootloaderExchangeTest, RequestOutsideTheImageIsRefused) {
    process_.state = UpdateProcess::kTransferring;
    process_.currentPacket = 1;
    process_.transferWatch = 4;
    // The image has packets 1 and 2 only, so 0, 3, 2614 and 0xFFFF each get kCmdPacketRefused
    // echoing the number. currentPacket and transferWatch stay where they were.
    for (const std::uint16_t number : {0, 3, 2614, 0xFFFF}) {
        const auto result =
            Reply(boot::kReplyPacketRequest,
                  {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
        ASSERT_TRUE(result.answer) << number;
        EXPECT_EQ(result.answer->code, boot::kCmdPacketRefused);
        EXPECT_EQ(BytesOf(*result.answer), (Bytes{static_cast<std::uint8_t>(number >> 8),
                                                  static_cast<std::uint8_t>(number)}));
        EXPECT_EQ(process_.currentPacket, 1);
        EXPECT_EQ(process_.transferWatch, 4);  // not a sign of life
    }
}

TEST_F(BootloaderExchangeTest, PacketRequestsOnlyDuringStartAndTransfer) {
    // A request of the wrong length is ignored.
    process_.state = UpdateProcess::kTransferring;
    EXPECT_FALSE(Reply(boot::kReplyPacketRequest, {0x01}).answer);
    EXPECT_FALSE(Reply(boot::kReplyPacketRequest, {0x00, 0x01, 0x00}).answer);

    // Apart from the length check, a packet request is answered only in kStarting and
    // kTransferring; states 0, 1, 4 and 11 neither answer nor take it.
    for (const std::uint8_t state : {0, 1, 4, 11}) {
        process_.state = state;
        const auto result = Reply(boot::kReplyPacketRequest, {0x00, 0x01});
        EXPECT_FALSE(result.answer) << int(state);
        EXPECT_FALSE(result.taken) << int(state);
    }
    // In state 2 the request also stands for the start's acknowledgement.
    process_.state = UpdateProcess::kStarting;
    // startAccepted is cleared first so that the request alone can be seen to set it.
    process_.startAccepted = false;
    EXPECT_TRUE(Reply(boot::kReplyPacketRequest, {0x00, 0x01}).answer);
    EXPECT_TRUE(process_.startAccepted);
}

// After WindowClosed, nothing is taken even with the state set by hand, and identificationReceived
// stays false.
TEST_F(BootloaderExchangeTest, NothingIsTakenWhenNoUpdateRuns) {
    process_.WindowClosed();
    process_.state = UpdateProcess::kTransferring;
    EXPECT_FALSE(Reply(boot::kReplyPacketRequest, {0x00, 0x01}).answer);
    process_.state = UpdateProcess::kIdentifying;
    EXPECT_FALSE(Reply(boot::kReplyIdentification, {37}).taken);
    EXPECT_FALSE(process_.identificationReceived);
}

TEST_F(BootloaderExchangeTest, IdentificationOfAnotherModelEndsTheUpdate) {
    process_.state = UpdateProcess::kIdentifying;
    process_.timeoutCounter = 2;
    // An identification must be exactly one byte. Model 51 is stored, and the next
    // TimerMaquinaTimer evaluation reports kModelMismatch.
    EXPECT_FALSE(Reply(boot::kReplyIdentification, {51, 0}).taken);  // wrong length
    ASSERT_TRUE(Reply(boot::kReplyIdentification, {51}).taken);
    EXPECT_EQ(process_.deviceModel, 51);
    const UpdateStep step = process_.TimerMaquinaTimer(UpdateImageOf(*image_));
    ASSERT_TRUE(step.message);
    EXPECT_EQ(step.message->text, kModelMismatch);
}

TEST_F(BootloaderExchangeTest, AcknowledgementsCountOnlyForWhatIsAwaited) {
    struct Case {
        std::uint8_t state;
        std::uint8_t acknowledged;
        bool start;
        bool cancel;
    };
    // An acknowledgement sets a flag only when it names the command the state is waiting on:
    // kCmdStart in kStarting, kCmdCancel in kCancelling. Any other pairing sets neither.
    const Case cases[] = {
        {UpdateProcess::kStarting, boot::kCmdStart, true, false},
        {UpdateProcess::kCancelling, boot::kCmdCancel, false, true},
        {UpdateProcess::kStarting, boot::kCmdCancel, false, false},
        {UpdateProcess::kCancelling, boot::kCmdStart, false, false},
        {UpdateProcess::kIdentifying, boot::kCmdStart, false, false},
    };
    for (const Case& c : cases) {
        process_.state = c.state;
        process_.startAccepted = false;
        process_.cancelAccepted = false;
        Reply(boot::kReplyAck, {c.acknowledged});
        EXPECT_EQ(process_.startAccepted, c.start) << int(c.state);
        EXPECT_EQ(process_.cancelAccepted, c.cancel) << int(c.state);
    }
}

TEST_F(BootloaderExchangeTest, RefusalsShowTheirReasonInLabel9) {
    struct Case {
        Bytes payload;
        std::string_view text;
    };
    // Reasons 1, 2 and 3, with the requests paired here, give their own text. Reasons 0, 4 and
    // 0x7F give the generic text. A nack never answers, never moves the state and never accepts
    // the start.
    const Case cases[] = {
        {{0xB2, 0x01, 0x00, 0x00}, "Erro no ID de firmware."},
        {{0xB4, 0x02, 0x00, 0x07}, "Erro no numero do pacote atual."},
        {{0xB4, 0x03, 0x00, 0x07}, "Erro no pacote de dados."},
        {{0xB2, 0x00, 0x00, 0x00}, "Mensagem de nack do equipamento"},
        {{0xB3, 0x04, 0x00, 0x00}, "Mensagem de nack do equipamento"},
        {{0xB2, 0x7F, 0x00, 0x00}, "Mensagem de nack do equipamento"},
    };
    process_.state = UpdateProcess::kStarting;
    for (const Case& c : cases) {
        const auto result = Reply(boot::kReplyNack, c.payload);
        EXPECT_EQ(result.label9, c.text);
        EXPECT_FALSE(result.answer);
        EXPECT_EQ(process_.state, UpdateProcess::kStarting);
        EXPECT_FALSE(process_.startAccepted);
    }
    // A nack shorter than 4 bytes leaves Label9 untouched.
    EXPECT_FALSE(Reply(boot::kReplyNack, {0xB2, 0x01}).label9);
}

// A bootloader with a request window asks for packets ahead of the one it needs, and asks again
// for one it refused while later requests are still on their way. The progress is the highest
// packet delivered in order, never going backwards; a refusal stays in Label9 until the refused
// packet has been asked for again and the tracker moves on.
TEST(BootloaderExchangeWindowTest, ProgressAndRefusalsWithRequestsAhead) {
    // 12 × 192 bytes of data fill exactly 12 full packets.
    const auto bytes =
        BuildImage({37, 0x21, 0x1234, 1700000000}, std::vector<std::uint8_t>(12 * 192, 0x5A));
    ASSERT_TRUE(bytes);
    FirmwareImage image;
    ASSERT_TRUE(LoadImage(*bytes, image).accepted);
    ASSERT_EQ(image.packetCount(), 12);
    UpdateProcess process;
    process.Button3Click(true, UpdateImageOf(image));
    process.state = UpdateProcess::kStarting;
    const auto reply = [&](std::uint8_t code, const Bytes& payload) {
        return HandleBootloaderReply(process, image, code, payload.data(),
                                     static_cast<std::uint16_t>(payload.size()));
    };
    // The window taken: 1 to the offer; anything else is ignored.
    for (const Bytes& wrong : {Bytes{0}, Bytes{boot::kRequestWindow + 1}, Bytes{4, 0}, Bytes{}}) {
        EXPECT_FALSE(reply(boot::kReplyWindow, wrong).taken);
    }
    EXPECT_EQ(process.requestWindow, 1);
    EXPECT_TRUE(reply(boot::kReplyWindow, {4}).taken);
    EXPECT_EQ(process.requestWindow, 4);
    process.startAccepted = true;
    process.state = UpdateProcess::kTransferring;

    struct Step {
        std::uint8_t code;
        Bytes payload;
        std::int32_t progress;
        std::optional<std::string_view> label9;
    };
    // Each step lists the reply, the currentPacket expected after it, and Label9: nullopt leaves
    // it as it is, "" clears it. Progress 6 stays at 6 when 3 is asked again. It stays at 7 while
    // 9 waits for 8, then jumps to 9.
    const Step steps[] = {
        // Four requests at once; the answers go out as they come.
        {boot::kReplyPacketRequest, {0, 1}, 1, {}},
        {boot::kReplyPacketRequest, {0, 2}, 2, {}},
        {boot::kReplyPacketRequest, {0, 3}, 3, {}},
        {boot::kReplyPacketRequest, {0, 4}, 4, {}},
        // Packet 3 refused while the requests for 5 to 7 are on their way.
        {boot::kReplyNack, {0xB4, 0x03, 0x00, 0x03}, 4, "Erro no pacote de dados."},
        {boot::kReplyPacketRequest, {0, 5}, 5, {}},
        {boot::kReplyPacketRequest, {0, 6}, 6, {}},
        {boot::kReplyPacketRequest, {0, 3}, 6, {}},  // asked again: the gauge stays
        {boot::kReplyPacketRequest, {0, 7}, 7, ""},  // moved on: the refusal is over
        // Out of order: 9 before 8.
        {boot::kReplyPacketRequest, {0, 9}, 7, {}},
        {boot::kReplyPacketRequest, {0, 8}, 9, {}},
        // Past the image: refused, no progress.
        {boot::kReplyPacketRequest, {0, 13}, 9, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "reply " << int(step.code) << " " << int(step.payload.back()));
        const ExchangeResult result = reply(step.code, step.payload);
        EXPECT_TRUE(result.taken);
        EXPECT_EQ(process.currentPacket, step.progress);
        EXPECT_EQ(result.label9, step.label9);
        if (step.code == boot::kReplyPacketRequest) {
            ASSERT_TRUE(result.answer);
            const std::uint16_t number = GetU16BE(step.payload.data());
            // Packets up to 12 are sent and 13 is refused; either way the answer starts with the
            // number asked for.
            EXPECT_EQ(result.answer->code,
                      number <= 12 ? boot::kCmdPacket : boot::kCmdPacketRefused);
            EXPECT_EQ(GetU16BE(result.answer->payload.data()), number);  // the packet asked for
        }
    }
}

TEST_F(BootloaderExchangeTest, VerdictsAndTransferEndSetTheState) {
    struct Case {
        std::uint8_t state;
        std::uint8_t code;
        Bytes payload;
        std::uint8_t expected;
    };
    // Each case gives the starting state, the reply, its payload and the state expected after it.
    // An empty transfer end moves 3 to 4, and a one-byte verdict of 5 to 9 or 12 is stored as the
    // state from 3, 4 or 11. A verdict of 10, 4, 0 or 13, or any payload of the wrong length,
    // changes nothing, nor do states 1 and 2 here.
    const Case cases[] = {
        {3, boot::kReplyTransferEnd, {}, 4},
        {2, boot::kReplyTransferEnd, {}, 2},
        {3, boot::kReplyTransferEnd, {0x00}, 3},
        {4, boot::kReplyVerdict, {8}, 8},
        {4, boot::kReplyVerdict, {5}, 5},
        {3, boot::kReplyVerdict, {6}, 6},
        {4, boot::kReplyVerdict, {7}, 7},
        {4, boot::kReplyVerdict, {9}, 9},
        {4, boot::kReplyVerdict, {12}, 12},
        {11, boot::kReplyVerdict, {8}, 8},  // the tracker finished before it saw the cancel
        {4, boot::kReplyVerdict, {10}, 4},  // the time-out is the tool's own
        {4, boot::kReplyVerdict, {4}, 4},
        {4, boot::kReplyVerdict, {0}, 4},
        {4, boot::kReplyVerdict, {13}, 4},
        {4, boot::kReplyVerdict, {8, 0}, 4},
        {1, boot::kReplyVerdict, {8}, 1},
        {2, boot::kReplyVerdict, {8}, 2},
    };
    for (const Case& c : cases) {
        process_.state = c.state;
        Reply(c.code, c.payload);
        EXPECT_EQ(process_.state, c.expected) << int(c.state) << " code " << int(c.code);
    }
}

// A short image can be sent in full before the next evaluation moves state 2 to 3.
TEST_F(BootloaderExchangeTest, TransferMayRunAheadOfTheStateMachine) {
    // Once the start is accepted, state 2 takes a transfer end straight to kSendingDone and takes
    // a verdict too, unlike the table above.
    process_.state = UpdateProcess::kStarting;
    process_.startAccepted = true;
    Reply(boot::kReplyTransferEnd, {});
    EXPECT_EQ(process_.state, UpdateProcess::kSendingDone);

    process_.state = UpdateProcess::kStarting;
    Reply(boot::kReplyVerdict, {boot::kVerdictSignatureError});
    EXPECT_EQ(process_.state, 12);
}

// A whole update against a scripted bootloader that follows the design note: the tool's
// requests go to it at once, its replies come back through the exchange.
TEST_F(BootloaderExchangeTest, WholeUpdateDeliversEveryPacketInOrder) {
    // A fresh process, so that the fixture's Button3Click does not carry over and FakeTimers
    // starts the update from the beginning.
    process_ = UpdateProcess{};
    const UpdateImage image = UpdateImageOf(*image_);
    FakeTimers timers(process_, image, 321 * kMs);
    bool inBootloader = false;
    Bytes received;
    std::vector<std::uint16_t> requested;

    // Declared ahead so the two lambdas can call each other. reply passes each answer to tracker,
    // which may call reply again, so a whole request-and-reply chain runs inside one call.
    std::function<void(const BootRequest&, Micros)> tracker;
    auto reply = [&](std::uint8_t code, const Bytes& payload) {
        const auto result = Reply(code, payload);
        if (result.answer) {
            tracker(*result.answer, timers.now());
        }
    };
    tracker = [&](const BootRequest& request, Micros) {
        const Bytes bytes = BytesOf(request);
        switch (request.code) {
            case boot::kCmdEnter:
                inBootloader = true;
                break;
            case boot::kCmdIdentify:
                if (inBootloader) {
                    reply(boot::kReplyIdentification, {37});
                }
                break;
            case boot::kCmdWindow:
                break;  // a bootloader that asks one packet at a time
            case boot::kCmdStart:
                // The start must carry version 0x12, a count of 2 packets and firmware id 0xBEEF.
                EXPECT_EQ(bytes, (Bytes{0x12, 0x00, 0x02, 0xBE, 0xEF}));
                // The ack comes first and then the first request, as the exchange would see them.
                // requested records each number asked for, so the packet that answers it can be
                // checked.
                reply(boot::kReplyAck, {boot::kCmdStart});
                requested.push_back(1);
                reply(boot::kReplyPacketRequest, {0x00, 0x01});
                break;
            case boot::kCmdPacket: {
                const auto packet = boot::DecodePacket(bytes.data(), request.length);
                ASSERT_TRUE(packet);
                ASSERT_EQ(packet->number, requested.back());
                received.insert(received.end(), packet->data, packet->data + packet->dataLength);
                if (packet->number < 2) {
                    const auto next = static_cast<std::uint16_t>(packet->number + 1);
                    requested.push_back(next);
                    const auto number = boot::EncodePacketNumber(next);
                    reply(boot::kReplyPacketRequest, {number[0], number[1]});
                } else {
                    // After the last packet comes the transfer end, then an OK verdict, which
                    // should lead to the final message.
                    reply(boot::kReplyTransferEnd, {});
                    reply(boot::kReplyVerdict, {boot::kVerdictOk});
                }
                break;
            }
            default:
                ADD_FAILURE() << "unexpected request " << int(request.code);
        }
    };
    timers.onRequest = tracker;

    // The button starts the update; the run stops at the first message, or after 30 simulated
    // seconds with none.
    timers.PressButton3();
    const auto done = timers.RunUntilMessage(30 * kSecond);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->step.message->text, "Versão nova OK.");
    EXPECT_EQ(done->step.label3, (StatusText{"Versão nova OK", StatusColour::Green}));

    // The data received must be both packets' plaintext in order, showing that each packet was
    // unscrambled and none was skipped or repeated.
    Bytes plain(std::begin(test::kPacket1Plain), std::end(test::kPacket1Plain));
    plain.insert(plain.end(), std::begin(test::kPacket2Plain), std::end(test::kPacket2Plain));
    EXPECT_EQ(received, plain);
    EXPECT_EQ(requested, (std::vector<std::uint16_t>{1, 2}));
    // Identification 3 s after entering the bootloader, then the start within a second.
    EXPECT_LT(done->at, 6 * kSecond);
}

}  // namespace
}  // namespace travo
