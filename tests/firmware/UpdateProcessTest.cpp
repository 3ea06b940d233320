/*
 * Tests the firmware update state machine UpdateProcess in two ways. Some tests call Button3Click
 * and TimerMaquinaTimer directly and write its public fields to jump into a state. Others go
 * through FakeTimers, which steps simulated time, fires the 1-s timeout tick and the state-machine
 * timer, and records every UpdateStep and bootloader request with its time; an onRequest callback
 * plays the tracker by setting the flags the process reads on its next evaluation. Timed paths are
 * run at odd start offsets or several phases, so the bounds hold whatever the alignment. The last
 * test checks GaugeModel's clamping and percentage on its own.
 */
#include <gtest/gtest.h>

#include "FakeTimers.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/GaugeModel.h"
#include "firmware/UpdateProcess.h"
#include "link/Protocol.h"

namespace travo {
namespace {

using test::FakeTimers;
using test::kMs;
using test::kSecond;
using test::Micros;

// The start request encodes this image as version 0x12, packet count 2 and identifier 0xBEEF (see
// the byte check in the start-failure test). The tests answer identification with 37 to be
// accepted and with 61 to be refused as another model.
constexpr UpdateImage kImage{true, 37, 0x12, 2, 0xBEEF};

// Most expected statuses are blue; the failure and success statuses are compared with explicit red
// or green StatusText values instead.
StatusText Blue(std::string_view text) {
    return {text, StatusColour::Blue};
}

// A tracker that identifies itself with this model whenever asked.
void AnswerIdentification(FakeTimers& timers, UpdateProcess& process, std::uint8_t model) {
    // Runs for each request the process sends and answers only identification, setting the two
    // fields the process reads on its next evaluation. Capturing process by reference requires it
    // to outlive timers, which holds because both live in the same test scope.
    timers.onRequest = [&process, model](const BootRequest& request, Micros) {
        if (request.code == boot::kCmdIdentify) {
            process.deviceModel = model;
            process.identificationReceived = true;
        }
    };
}

TEST(UpdateProcessTest, StartSetsUpTheWindow) {
    UpdateProcess process;
    // With the port open and a valid image, the first press starts the update. Buttons 1 and 4 are
    // disabled, button 3 becomes the cancel button, the first packet is shown, the gauge maximum
    // becomes the packet count (2) and the state-machine timer starts.
    const UpdateStep step = process.Button3Click(true, kImage);
    EXPECT_EQ(step.button1Enabled, false);
    EXPECT_EQ(step.button4Enabled, false);
    EXPECT_EQ(step.button3Caption, kButton3Cancel);
    EXPECT_EQ(step.label3, Blue(""));
    EXPECT_EQ(step.label9, "");
    EXPECT_EQ(step.label8, "Pacote 1 de 2");
    EXPECT_EQ(step.gaugeProgress, 0);
    EXPECT_EQ(step.gaugeMaximum, 2);
    EXPECT_EQ(step.timerMaquinaEnabled, true);
    EXPECT_FALSE(step.message);
    EXPECT_TRUE(process.inProgress);
    EXPECT_EQ(process.state, 0);
    // The update begins in state 0 with five attempts and a one-tick timeout counter, so state 0
    // is left after the first 1-s tick.
    EXPECT_EQ(process.attemptCounter, 5);
    EXPECT_EQ(process.timeoutCounter, 1);
}

TEST(UpdateProcessTest, StartIsRefusedWithoutPortOrImage) {
    struct Case {
        bool portOpen;
        bool fileValid;
        std::string_view message;
    };
    // A closed port is reported before the image is checked, so it wins even when the image is
    // also invalid; only an open port with a bad image gives kImageNotValid.
    for (const Case& c : {Case{false, true, kPortNotOpen}, Case{false, false, kPortNotOpen},
                          Case{true, false, kImageNotValid}}) {
        UpdateProcess process;
        UpdateImage image = kImage;
        image.fileValid = c.fileValid;
        const UpdateStep step = process.Button3Click(c.portOpen, image);
        ASSERT_TRUE(step.message);
        EXPECT_EQ(step.message->text, c.message);
        EXPECT_EQ(step.message->caption(), "Erro");
        // A refused start leaves the caption, label and timer fields unset, so the window keeps
        // whatever it showed before.
        EXPECT_FALSE(step.button3Caption);
        EXPECT_FALSE(step.label8);
        EXPECT_FALSE(step.timerMaquinaEnabled);
        EXPECT_FALSE(process.inProgress);
    }
}

TEST(UpdateProcessTest, PacketCountZeroShowsPacket1Of0) {
    UpdateProcess process;
    UpdateImage image = kImage;
    image.packetCount = 0;
    // The label uses the count as given, so a zero count reads "Pacote 1 de 0" rather than being
    // corrected.
    const UpdateStep step = process.Button3Click(true, image);
    EXPECT_EQ(step.label8, "Pacote 1 de 0");
    // The gauge ignores a maximum of 0: it keeps the one it had.
    GaugeModel gauge;
    gauge.SetProgress(*step.gaugeProgress);
    // SetMaxValue(0) still returns true, but the maximum stays at the gauge's starting value of
    // 100.
    EXPECT_TRUE(gauge.SetMaxValue(*step.gaugeMaximum));
    EXPECT_EQ(gauge.maxValue(), 100);
}

// Without any reply the update ends 18 s after state 1 began, whatever the phase of the
// 1-s timer against the start: between 18 and 19 s after the start.
TEST(UpdateProcessTest, NoIdentificationEndsAfter18Seconds) {
    // The phases run from 1 µs to a full second, placing the 1-s tick at different points relative
    // to the press.
    for (const Micros phase : {Micros{1}, 333 * kMs + 333, 999 * kMs + 999, Micros{kSecond}}) {
        UpdateProcess process;
        FakeTimers timers(process, kImage, phase);
        timers.PressButton3();
        // Yields the first recorded event that carries a message before the limit, or nothing if
        // none comes.
        const auto failure = timers.RunUntilMessage(30 * kSecond);
        ASSERT_TRUE(failure) << phase;
        EXPECT_EQ(failure->step.message->text, kIdentificationFailed);
        EXPECT_EQ(failure->step.label3, Blue("Solicitando informação do equipamento"));
        EXPECT_TRUE(failure->step.finalized);
        EXPECT_EQ(failure->step.button3Caption, kButton3Start);
        EXPECT_EQ(failure->step.button1Enabled, true);

        // StatusShownAt gives the time a status text first appeared, which marks when the named
        // state began.
        const auto state1 = timers.StatusShownAt("Inicializando bootloader");
        ASSERT_TRUE(state1);
        // State 1 begins at the first 1-s tick, so it appears within a second of the press, plus
        // 50 ms of slack.
        EXPECT_LE(*state1, kSecond + 50 * kMs) << phase;
        // Exactly 18 s: identification requests go out 3, 6, 9, 12 and 15 s into state 1, and the
        // evaluation at 18 s finds the attempts used up.
        EXPECT_EQ(failure->at - *state1, 18 * kSecond) << phase;
        // Because state 1 begins up to a second after the press, the failure lands between 18 and
        // 19.05 s after the press.
        EXPECT_GT(failure->at, 18 * kSecond) << phase;
        EXPECT_LE(failure->at, 19 * kSecond + 50 * kMs) << phase;

        // One request to enter the bootloader, then five identification requests 3 s apart.
        EXPECT_EQ(timers.RequestTimes(boot::kCmdEnter), std::vector<Micros>{*state1});
        const auto asks = timers.RequestTimes(boot::kCmdIdentify);
        ASSERT_EQ(asks.size(), 5u);
        for (std::size_t i = 0; i < asks.size(); ++i) {
            // Worked: i = 0 gives 3 s and i = 4 gives 15 s after state 1.
            EXPECT_EQ(asks[i] - *state1, static_cast<Micros>(3 * (i + 1)) * kSecond);
        }
        EXPECT_FALSE(process.inProgress);
        EXPECT_EQ(process.state, 0);
        // Nothing more happens: the state machine's timer is off.
        const std::size_t events = timers.events().size();
        // Five more simulated seconds add no events, which shows the finalized step switched off
        // the state-machine timer.
        timers.RunUntil(timers.now() + 5 * kSecond);
        EXPECT_EQ(timers.events().size(), events);
    }
}

TEST(UpdateProcessTest, NoStartAcceptanceEndsAbout16SecondsIntoState2) {
    UpdateProcess process;
    // The offset (400 ms + 7 µs) keeps the 1-s tick away from round times.
    FakeTimers timers(process, kImage, 400 * kMs + 7);
    AnswerIdentification(timers, process, 37);
    timers.PressButton3();
    const auto failure = timers.RunUntilMessage(40 * kSecond);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step.message->text, kStartFailed);
    EXPECT_EQ(failure->step.label3, Blue("Iniciando processo de atualização"));

    const auto state2 = timers.StatusShownAt("Iniciando processo de atualização");
    ASSERT_TRUE(state2);
    // The first start request goes out within about a second of state 2, followed by two more 5 s
    // apart. The failure comes one more 5-s wait after the third, between 15 and 16.05 s into
    // state 2.
    EXPECT_GT(failure->at - *state2, 15 * kSecond);
    EXPECT_LE(failure->at - *state2, 16 * kSecond + 50 * kMs);

    const auto starts = timers.RequestTimes(boot::kCmdStart);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_LE(starts[0] - *state2, kSecond + 50 * kMs);
    EXPECT_EQ(starts[1] - starts[0], 5 * kSecond);
    EXPECT_EQ(starts[2] - starts[1], 5 * kSecond);
    // The start request: version, packet count and firmware identifier, high bytes first.
    for (const auto& event : timers.events()) {
        if (event.step.request && event.step.request->code == boot::kCmdStart) {
            const auto bytes = event.step.request->bytes();
            // Worked: 0x12 is the version; 0x00 0x02 is the count of 2 split high byte first; 0xBE
            // 0xEF is the identifier, also high byte first.
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                      (std::vector<std::uint8_t>{0x12, 0x00, 0x02, 0xBE, 0xEF}));
        }
    }
}

TEST(UpdateProcessTest, OtherModelEndsTheUpdate) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 500 * kMs + 1);
    AnswerIdentification(timers, process, 61);
    timers.PressButton3();
    // The mismatch is reported at the first identification reply, well within 10 s.
    const auto failure = timers.RunUntilMessage(10 * kSecond);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step.message->text, kModelMismatch);
    EXPECT_EQ(failure->step.label3, Blue("Solicitando informação do equipamento"));
    EXPECT_TRUE(failure->step.finalized);
    // A wrong model ends the update before any start request goes out.
    EXPECT_TRUE(timers.RequestTimes(boot::kCmdStart).empty());
}

TEST(UpdateProcessTest, IdentificationAsTheCounterReachesZeroIsDiscarded) {
    UpdateProcess process;
    // The state is then forced to the last second of an identification attempt, with a reply
    // already pending.
    process.Button3Click(true, kImage);
    process.state = UpdateProcess::kIdentifying;
    process.attemptCounter = 3;
    process.timeoutCounter = 0;
    process.deviceModel = 37;
    process.identificationReceived = true;

    // When the evaluation finds the timeout counter at 0, it begins a new attempt before looking
    // at the reply. It sends another identification, clears the pending reply and drops the
    // attempts from 3 to 2.
    UpdateStep step = process.TimerMaquinaTimer(kImage);
    ASSERT_TRUE(step.request);
    EXPECT_EQ(step.request->code, boot::kCmdIdentify);
    EXPECT_FALSE(process.identificationReceived);
    EXPECT_EQ(process.state, UpdateProcess::kIdentifying);
    EXPECT_EQ(process.attemptCounter, 2);

    // Asked again, the tracker answers in time.
    process.identificationReceived = true;
    process.TimerMaquinaTimer(kImage);
    EXPECT_EQ(process.state, UpdateProcess::kStarting);
}

// The same on the clock: the reply lands between the 1-s tick that empties the counter and the
// next evaluation, which starts a new attempt and drops it.
TEST(UpdateProcessTest, IdentificationBetweenTheLastSecondAndTheAttemptIsAskedAgain) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 600 * kMs + 13);
    int late = 0;
    // Injects the reply from the 1-s tick itself, and only the first time the tick sees
    // identification with the counter at 0 (late++ == 0). This makes the reply arrive between the
    // tick and the state machine's next evaluation.
    timers.onTimeoutTick = [&](Micros) {
        if (process.state == UpdateProcess::kIdentifying && process.timeoutCounter == 0 &&
            late++ == 0) {
            process.deviceModel = 37;
            process.identificationReceived = true;
        }
    };
    timers.PressButton3();
    timers.RunUntil(4 * kSecond);
    // The first attempt went out and the late reply was dropped.
    ASSERT_EQ(timers.RequestTimes(boot::kCmdIdentify).size(), 1u);
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(process.identificationReceived);
    EXPECT_EQ(process.state, UpdateProcess::kIdentifying);
    timers.RunUntil(7 * kSecond);
    // Through 7 s, state 2's status never appears, so the dropped reply did not move the update
    // on.
    EXPECT_FALSE(timers.StatusShownAt("Iniciando processo de atualização"));

    // Answered in time, the identification moves the update on.
    process.deviceModel = 37;
    process.identificationReceived = true;
    // A reply given while an attempt is still running takes effect within 60 ms of simulated time.
    timers.RunUntil(timers.now() + 60 * kMs);
    EXPECT_EQ(process.state, UpdateProcess::kStarting);
}

TEST(UpdateProcessTest, SecondPressCancelsAndAThirdChangesNothing) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 250 * kMs + 3);
    timers.PressButton3();
    timers.RunUntil(2 * kSecond);
    EXPECT_EQ(process.state, UpdateProcess::kIdentifying);

    // A press while identifying returns no message. It enters kCancelling with five attempts and
    // the counter at 0, so the first cancel request goes out at the next evaluation.
    const UpdateStep cancel = timers.PressButton3();
    EXPECT_FALSE(cancel.message);
    EXPECT_EQ(process.state, UpdateProcess::kCancelling);
    EXPECT_EQ(process.attemptCounter, 5);
    EXPECT_EQ(process.timeoutCounter, 0);

    timers.RunUntil(timers.now() + 3 * kSecond);
    const std::uint8_t attempts = process.attemptCounter;
    // Three seconds later some cancel attempts have been used. The third press then leaves both
    // the state and the counter unchanged.
    EXPECT_LT(attempts, 5);
    timers.PressButton3();
    EXPECT_EQ(process.state, UpdateProcess::kCancelling);
    EXPECT_EQ(process.attemptCounter, attempts);
}

TEST(UpdateProcessTest, UnansweredCancelEndsAbout10SecondsAfterTheRequest) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 700 * kMs + 11);
    timers.PressButton3();
    // At 5 s + 20 ms the update is identifying: state 1 began within about a second of the press.
    timers.RunUntil(5 * kSecond + 20 * kMs);
    const Micros pressed = timers.now();
    timers.PressButton3();
    const auto failure = timers.RunUntilMessage(20 * kSecond);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step.message->text, kNoAnswer);
    EXPECT_EQ(failure->step.label3, Blue("Cancelando atualização"));
    // Five cancel requests are sent, and the failure comes about 2 s after the last one, between 9
    // and 10.05 s after the press.
    EXPECT_GT(failure->at - pressed, 9 * kSecond);
    EXPECT_LE(failure->at - pressed, 10 * kSecond + 50 * kMs);

    const auto cancels = timers.RequestTimes(boot::kCmdCancel);
    ASSERT_EQ(cancels.size(), 5u);
    EXPECT_LE(cancels[0] - pressed, 50 * kMs);
    // Starting at i = 2 leaves the first gap unchecked; each later gap is exactly 2 s.
    for (std::size_t i = 2; i < cancels.size(); ++i) {
        EXPECT_EQ(cancels[i] - cancels[i - 1], 2 * kSecond);
    }
}

// Before the restart request nothing has reached the tracker, whose application would not
// acknowledge a cancellation: the update ends at the press, saying it was cancelled.
TEST(UpdateProcessTest, CancelDuringState0EndsAtOnce) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 900 * kMs + 5);
    timers.PressButton3();
    // At 20 ms the first 1-s tick has not come, so the update is still in state 0.
    timers.RunUntil(20 * kMs);
    const UpdateStep done = timers.PressButton3();
    // In state 0 the press ends the update at once. It shows the cancelled message as an error,
    // resets the gauge to 0 and clears the packet label.
    EXPECT_EQ(done.message, (UpdateMessage{kCancelledMessage, MessageKind::Error}));
    EXPECT_EQ(done.label3, Blue("Atualização cancelada"));
    EXPECT_EQ(done.gaugeProgress, 0);
    EXPECT_EQ(done.label8, "");
    EXPECT_TRUE(done.finalized);
    EXPECT_EQ(done.button3Caption, kButton3Start);
    EXPECT_FALSE(process.inProgress);

    timers.RunUntil(30 * kSecond);
    // Thirty seconds later, no bootloader entry and no cancel request has gone out.
    EXPECT_FALSE(timers.StatusShownAt("Inicializando bootloader"));
    EXPECT_TRUE(timers.RequestTimes(boot::kCmdEnter).empty());
    EXPECT_TRUE(timers.RequestTimes(boot::kCmdCancel).empty());
}

// Once the restart request is out, every end short of a new firmware tells the bootloader to
// abandon, once, with the step that ends the update; success and an acknowledged cancellation
// do not.
TEST(UpdateProcessTest, EveryWayOutAfterTheRestartRequestAbandonsTheBootloader) {
    // Each case describes how the tracker behaves, the message that should end the update, and
    // whether that end should send an abandon.
    struct Case {
        const char* what;
        std::optional<std::uint8_t> model;  // the bootloader's identification, if any
        bool acceptStart;
        std::optional<std::uint8_t> verdict;  // set once the transfer runs
        bool cancelAcknowledged;
        std::string_view message;
        bool abandons;
    };
    const Case cases[] = {
        {"no identification", std::nullopt, false, std::nullopt, false, kIdentificationFailed,
         true},
        {"another model", 61, false, std::nullopt, false, kModelMismatch, true},
        {"start refused", 37, false, std::nullopt, false, kStartFailed, true},
        {"silent transfer", 37, true, std::nullopt, false, "Erro de timeout serial.", true},
        {"verdict 5", 37, true, 5, false, "Erro gravação pacote recebido.", true},
        {"verdict 6", 37, true, 6, false, "Erro gravação versão antiga.", true},
        {"verdict 7", 37, true, 7, false, "Erro gravação versão nova (CRC).", true},
        {"verdict 9", 37, true, 9, false, "Erro restaure da versão anterior.", true},
        {"verdict 12", 37, true, 12, false, "Erro na assinatura do firmware novo.", true},
        {"new version", 37, true, 8, false, "Versão nova OK.", false},
        {"cancelled", 37, false, std::nullopt, true, kCancelledMessage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateProcess process;
        FakeTimers timers(process, kImage, 300 * kMs + 3);
        // The callback answers only the requests the case allows; everything else stays
        // unanswered.
        timers.onRequest = [&](const BootRequest& request, Micros) {
            if (request.code == boot::kCmdIdentify && c.model) {
                process.deviceModel = *c.model;
                process.identificationReceived = true;
            } else if (request.code == boot::kCmdStart && c.acceptStart) {
                process.startAccepted = true;
            } else if (request.code == boot::kCmdCancel && c.cancelAcknowledged) {
                process.cancelAccepted = true;
            }
        };
        timers.PressButton3();
        // The cancelling case presses at 6 s, while the start request goes unanswered, so its
        // cancel requests reach a bootloader that acknowledges them.
        if (c.cancelAcknowledged) {
            timers.RunUntil(6 * kSecond);
            timers.PressButton3();
        }
        // Verdict cases reach the transfer by 8 s. They then write the verdict code straight into
        // state, which the next evaluation reports.
        if (c.verdict) {
            timers.RunUntil(8 * kSecond);
            ASSERT_EQ(process.state, UpdateProcess::kTransferring);
            process.state = *c.verdict;
        }
        const auto end = timers.RunUntilMessage(60 * kSecond);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->step.message->text, c.message);
        const auto cancels = timers.RequestTimes(boot::kCmdCancel);
        if (c.abandons) {
            // The abandon is exactly one cancel request with no payload, sent in the same step
            // that shows the final message.
            EXPECT_EQ(cancels, std::vector<Micros>{end->at});
            EXPECT_EQ(end->step.request->code, boot::kCmdCancel);
            EXPECT_EQ(end->step.request->length, 0);
        } else if (!c.cancelAcknowledged) {
            EXPECT_TRUE(cancels.empty());
        } else {
            // An acknowledged cancellation ends after its own requests, with no extra abandon in
            // the final step.
            EXPECT_LT(cancels.back(), end->at);  // only the cancellation's own requests
        }
        // In every case the bootloader entry request was sent once.
        EXPECT_EQ(timers.RequestTimes(boot::kCmdEnter).size(), 1u);
        // Nothing more goes out afterwards.
        const std::size_t events = timers.events().size();
        // Thirty further seconds add no events, so the update is fully stopped after each kind of
        // end.
        timers.RunUntil(timers.now() + 30 * kSecond);
        EXPECT_EQ(timers.events().size(), events);
    }
}

TEST(UpdateProcessTest, ProgressIsRedrawnOnlyWhenThePacketChanges) {
    UpdateProcess process;
    process.Button3Click(true, kImage);
    process.state = UpdateProcess::kTransferring;
    // Forces the transfer state and renews its watchdog, so the evaluations below do not time out.
    process.RenewTransferWatch();

    struct Case {
        std::int32_t packet;
        std::optional<std::string> label8;
        std::optional<std::int32_t> gauge;
    };
    // A packet number that matches the previous evaluation leaves label8 and the gauge unset. A
    // number past the count is shown as it is, and GaugeModel clamps 3 to its maximum of 2, which
    // is 100 %.
    const Case cases[] = {
        {1, "Pacote 1 de 2", 1},
        {1, std::nullopt, std::nullopt},  // the same packet again: no redraw
        {2, "Pacote 2 de 2", 2},
        {3, "Pacote 3 de 2", 3},  // past the count: shown as it is, the gauge clamps
    };
    GaugeModel gauge;
    gauge.SetMaxValue(2);
    for (const Case& c : cases) {
        process.currentPacket = c.packet;
        const UpdateStep step = process.TimerMaquinaTimer(kImage);
        EXPECT_EQ(step.label3, Blue("Em processo de atualização"));
        EXPECT_EQ(step.label8, c.label8) << c.packet;
        EXPECT_EQ(step.gaugeProgress, c.gauge) << c.packet;
        if (step.gaugeProgress) {
            gauge.SetProgress(*step.gaugeProgress);
        }
    }
    EXPECT_EQ(gauge.progress(), 2);
    EXPECT_EQ(gauge.PercentDone(), 100);
    EXPECT_EQ(process.state, UpdateProcess::kTransferring);
}

TEST(UpdateProcessTest, TransferWithoutRequestsTimesOut) {
    UpdateProcess process;
    FakeTimers timers(process, kImage, 100 * kMs + 9);
    timers.onRequest = [&process](const BootRequest& request, Micros) {
        if (request.code == boot::kCmdIdentify) {
            process.deviceModel = 37;
            process.identificationReceived = true;
        } else if (request.code == boot::kCmdStart) {
            process.startAccepted = true;
        }
    };
    timers.PressButton3();
    // With identification and start both answered, the update reaches the transfer within 8 s.
    timers.RunUntil(8 * kSecond);
    ASSERT_EQ(process.state, UpdateProcess::kTransferring);
    const auto state3 = timers.StatusShownAt("Em processo de atualização");
    ASSERT_TRUE(state3);

    // Requests 5 s apart keep the transfer alive.
    for (int packet = 1; packet <= 3; ++packet) {
        // Each renewal comes 5 s after the last, which keeps the watchdog from running out.
        timers.RunUntil(timers.now() + 5 * kSecond);
        process.currentPacket = packet;
        process.RenewTransferWatch();
    }
    ASSERT_EQ(process.state, UpdateProcess::kTransferring);
    const Micros lastRequest = timers.now();

    // The watchdog outlasts the longest write of the new firmware (a verdict whose transfer ends
    // were all lost still ends the update), so a silent transfer times out only after it.
    const auto failure = timers.RunUntilMessage(40 * kSecond);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step.message->text, "Erro de timeout serial.");
    EXPECT_EQ(failure->step.label3, (StatusText{"Erro de timeout serial", StatusColour::Red}));
    // Measured from the last renewal, the time-out comes after the longest write plus one second
    // and after 24 s, and no later than 25.1 s.
    EXPECT_GT(failure->at - lastRequest, (boot::kLongestWriteSeconds + 1) * kSecond);
    EXPECT_GT(failure->at - lastRequest, 24 * kSecond);
    EXPECT_LE(failure->at - lastRequest, 25 * kSecond + 100 * kMs);
}

// An update on `timers` taken to the transfer, with every packet of the image answered.
void DeliverTheImage(FakeTimers& timers, UpdateProcess& process) {
    // Answers identification with the accepted model and accepts the start, so the update reaches
    // the transfer.
    timers.onRequest = [&process](const BootRequest& request, Micros) {
        if (request.code == boot::kCmdIdentify) {
            process.deviceModel = 37;
            process.identificationReceived = true;
        } else if (request.code == boot::kCmdStart) {
            process.startAccepted = true;
        }
    };
    timers.PressButton3();
    timers.RunUntil(8 * kSecond);
    ASSERT_EQ(process.state, UpdateProcess::kTransferring);
    // Marks every packet answered and puts the current packet at the last one, so the process
    // counts the whole image as sent.
    process.answered.assign(kImage.packetCount, true);
    process.currentPacket = kImage.packetCount;
    process.RenewTransferWatch();
}

// What the tracker does once the verdict is lost: its application answers identification
// (0x84) with a version; or its bootloader, still there, acknowledges the abandon (0xB3), and
// only then does its old application run and answer; or nothing answers.
struct TrackerAfterTheWrite {
    // The version the tracker's application reports when asked; if empty, no application ever
    // answers.
    std::optional<std::uint8_t> applicationVersion;
    // Whether a bootloader is still present to acknowledge the abandon (the cancel request).
    bool bootloaderAcknowledges = false;
};

void PlayTracker(FakeTimers& timers, UpdateProcess& process, const TrackerAfterTheWrite& tracker) {
    // The copy of abandoned is per callback and starts false. The application answers only while
    // abandoned equals bootloaderAcknowledges: without a bootloader it answers at once, and with
    // one it answers only after the cancel was acknowledged.
    timers.onRequest = [&process, tracker, abandoned = false](const BootRequest& request,
                                                              Micros) mutable {
        if (request.code == kCmdIdentificationRequest && tracker.applicationVersion &&
            abandoned == tracker.bootloaderAcknowledges) {
            process.ApplicationIdentified(*tracker.applicationVersion);
        } else if (request.code == boot::kCmdCancel && tracker.bootloaderAcknowledges) {
            process.cancelAccepted = true;
            abandoned = true;
        }
    };
}

// The verdict lost after the transfer end: once the bootloader stops repeating the transfer
// end, the tool asks the tracker, and says what it learnt. The image's version answering is
// the new firmware running; an abandon acknowledged, or another version, is the old one.
TEST(UpdateProcessTest, ALostVerdictIsAskedForAndTheTrackersAnswerDecides) {
    struct Case {
        const char* what;
        TrackerAfterTheWrite tracker;
        StatusText status;
        UpdateMessage message;
        bool abandons;  // the last step tells a bootloader to abandon
    };
    // Every outcome except the new version running shows the same red "verdict lost" status.
    const StatusText failed{kVerdictLostStatus, StatusColour::Red};
    // The third case shows that a matching version after an acknowledged abandon still counts as
    // the old firmware, because the bootloader was still there. The last two cases end with an
    // abandon because no application answer came.
    const Case cases[] = {
        {"the image's version answers",
         {kImage.version, false},
         {"Versão nova OK", StatusColour::Green},
         {"Versão nova OK.", MessageKind::Information},
         false},
        {"the old version answers",
         {0x11, false},
         failed,
         {kVerdictLostOldVersion, MessageKind::Error},
         false},
        {"the bootloader takes the abandon, then its old firmware of the same version answers",
         {kImage.version, true},
         failed,
         {kVerdictLostOldVersion, MessageKind::Error},
         false},
        {"the bootloader takes the abandon, and nothing else answers",
         {std::nullopt, true},
         failed,
         {kVerdictLostOldVersion, MessageKind::Error},
         true},
        {"nothing answers", {}, failed, {kVerdictLostUnknown, MessageKind::Error}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateProcess process;
        FakeTimers timers(process, kImage, 300 * kMs + 7);
        DeliverTheImage(timers, process);
        // Two more seconds let the transfer end come. TransferEnded returning true shows the
        // process took it.
        timers.RunUntil(timers.now() + 2 * kSecond);
        ASSERT_TRUE(process.TransferEnded());
        const Micros transferEnd = timers.now();
        PlayTracker(timers, process, c.tracker);

        const auto end = timers.RunUntilMessage(60 * kSecond);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->step.message, c.message);
        EXPECT_EQ(end->step.label3, c.status);
        EXPECT_TRUE(end->step.finalized);
        EXPECT_EQ(end->step.request.has_value() && end->step.request->code == boot::kCmdCancel,
                  c.abandons);
        EXPECT_FALSE(process.inProgress);
        // Bounded: the transfer end's silence, then the inquiry.
        EXPECT_LE(end->at - transferEnd,
                  (boot::kTransferEndSilenceSeconds + boot::kVerdictInquirySeconds + 1) * kSecond);
        // Asked at 115200 bit/s, the application first.
        const auto asks = timers.RequestTimes(kCmdIdentificationRequest);
        ASSERT_FALSE(asks.empty());
        // The first question goes out only after the transfer end has been silent for nearly its
        // full period.
        EXPECT_GT(asks.front() - transferEnd, (boot::kTransferEndSilenceSeconds - 1) * kSecond);
        // After the inquiry, the line rate is back at the base rate.
        EXPECT_EQ(process.lineRate.rate(), boot::kBaseLineRate);
    }
}

// The transfer end repeated every second holds the wait for the verdict, up to a bound beyond
// the longest write; without it the verdict is given up a few seconds after the last one.
TEST(UpdateProcessTest, TheWaitForTheVerdictIsBounded) {
    struct Case {
        const char* what;
        bool repeated;
        // after is a lower bound at which no question may have gone out yet; upTo is the time by
        // which exactly one must have.
        Micros after;  // the first question, from the first transfer end: above
        Micros upTo;   // and at most
    };
    const Case cases[] = {
        {"one transfer end", false, (boot::kTransferEndSilenceSeconds - 1) * kSecond,
         boot::kTransferEndSilenceSeconds * kSecond + 200 * kMs},
        {"repeated every second", true, (boot::kVerdictWaitSeconds - 1) * kSecond,
         boot::kVerdictWaitSeconds * kSecond + 200 * kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateProcess process;
        FakeTimers timers(process, kImage, 500 * kMs + 3);
        DeliverTheImage(timers, process);
        ASSERT_TRUE(process.TransferEnded());
        const Micros transferEnd = timers.now();
        PlayTracker(timers, process, {});
        if (c.repeated) {
            // Calling TransferEnded at every 1-s tick stands for a bootloader that repeats the
            // transfer end. This stretches the wait to kVerdictWaitSeconds instead of the silence
            // period.
            timers.onTimeoutTick = [&process](Micros) { process.TransferEnded(); };
        }
        timers.RunUntil(transferEnd + c.after);
        // Before the bound, nothing has been asked, the state is still kSendingDone and closing
        // the window is allowed.
        EXPECT_TRUE(timers.RequestTimes(kCmdIdentificationRequest).empty());
        EXPECT_EQ(process.state, UpdateProcess::kSendingDone);
        EXPECT_FALSE(process.CloseRefusal());
        timers.RunUntil(transferEnd + c.upTo);
        EXPECT_EQ(timers.RequestTimes(kCmdIdentificationRequest).size(), 1u);
        // Once the question is out, verdictInquiry is set and the asking text has appeared in
        // label9.
        EXPECT_TRUE(process.verdictInquiry);
        bool asking = false;
        for (const auto& event : timers.events()) {
            asking = asking || event.step.label9 == kVerdictLostAsking;
        }
        EXPECT_TRUE(asking);
        // A verdict that comes after all is still taken.
        process.state = boot::kVerdictOk;
        const UpdateStep done = process.TimerMaquinaTimer(kImage);
        ASSERT_TRUE(done.message);
        EXPECT_EQ(done.message->text, "Versão nova OK.");
    }
}

// The transfer ends and the verdict all lost: once the whole image went out, the transfer's
// watchdog leads to the question, not to a time-out; and a cancellation nobody answers after
// the whole image went out (the new firmware knows none) asks too. "Cancelar" while asking
// changes nothing.
TEST(UpdateProcessTest, AfterTheWholeImageSilenceAndCancellationAskTheTracker) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled in state 4" : "silent in state 3");
        UpdateProcess process;
        FakeTimers timers(process, kImage, 100 * kMs + 9);
        DeliverTheImage(timers, process);
        if (cancel) {
            // In the cancel variant, the press comes 1 s after the transfer end and puts the
            // process in kCancelling.
            ASSERT_TRUE(process.TransferEnded());
            timers.RunUntil(timers.now() + kSecond);
            timers.PressButton3();
            ASSERT_EQ(process.state, UpdateProcess::kCancelling);
        }
        bool pressed = false;
        timers.onRequest = [&](const BootRequest& request, Micros) {
            if (request.code == kCmdIdentificationRequest) {
                if (!pressed) {
                    pressed = true;
                    // A press made while the question is pending returns no caption change and
                    // leaves the inquiry running.
                    EXPECT_FALSE(timers.PressButton3().button3Caption);
                    EXPECT_TRUE(process.verdictInquiry);
                }
                // Every question is answered with the image's version, so both variants end with
                // the new-version message.
                process.ApplicationIdentified(kImage.version);
            }
        };
        const auto end = timers.RunUntilMessage(60 * kSecond);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->step.message, (UpdateMessage{"Versão nova OK.", MessageKind::Information}));
        EXPECT_EQ(end->step.label3, (StatusText{"Versão nova OK", StatusColour::Green}));
        EXPECT_TRUE(pressed);
    }
}

TEST(UpdateProcessTest, FinalStatesEndTheUpdateWithTheirMessage) {
    struct Case {
        std::uint8_t state;
        std::string_view status;
        std::string_view message;
        StatusColour colour;
        MessageKind kind;
    };
    // Each final state maps to a status text and a message that ends with a full stop. Only 8 is
    // green and informational; all the others are red errors.
    const Case cases[] = {
        {5, "Erro gravação pacote recebido", "Erro gravação pacote recebido.", StatusColour::Red,
         MessageKind::Error},
        {6, "Erro gravação versão antiga", "Erro gravação versão antiga.", StatusColour::Red,
         MessageKind::Error},
        {7, "Erro gravação versão nova (CRC)", "Erro gravação versão nova (CRC).",
         StatusColour::Red, MessageKind::Error},
        {8, "Versão nova OK", "Versão nova OK.", StatusColour::Green, MessageKind::Information},
        {9, "Erro restaure da versão anterior", "Erro restaure da versão anterior.",
         StatusColour::Red, MessageKind::Error},
        {10, "Erro de timeout serial", "Erro de timeout serial.", StatusColour::Red,
         MessageKind::Error},
        {12, "Erro na assinatura do firmware novo", "Erro na assinatura do firmware novo.",
         StatusColour::Red, MessageKind::Error},
    };
    for (const Case& c : cases) {
        UpdateProcess process;
        process.Button3Click(true, kImage);
        process.state = c.state;
        // Each final state finalizes the update: it stops the timer, resets the state to 0 and
        // leaves the gauge and packet label unset.
        const UpdateStep step = process.TimerMaquinaTimer(kImage);
        EXPECT_TRUE(step.finalized) << int(c.state);
        EXPECT_EQ(step.label3, (StatusText{c.status, c.colour})) << int(c.state);
        ASSERT_TRUE(step.message) << int(c.state);
        EXPECT_EQ(step.message->text, c.message);
        EXPECT_EQ(step.message->kind, c.kind);
        EXPECT_EQ(step.timerMaquinaEnabled, false);
        EXPECT_FALSE(step.gaugeProgress);
        EXPECT_FALSE(step.label8);
        EXPECT_FALSE(process.inProgress);
        EXPECT_EQ(process.state, 0);
    }
}

TEST(UpdateProcessTest, SuccessThenRestartBeginsAtState0) {
    UpdateProcess process;
    process.Button3Click(true, kImage);
    process.state = 8;
    const UpdateStep done = process.TimerMaquinaTimer(kImage);
    ASSERT_TRUE(done.message);
    EXPECT_EQ(done.message->caption(), "Informação");

    // A new FakeTimers on the same process shows that a finished update can be started again with
    // the same button.
    FakeTimers timers(process, kImage, 200 * kMs + 1);
    const UpdateStep again = timers.PressButton3();
    EXPECT_EQ(again.button3Caption, kButton3Cancel);
    EXPECT_EQ(again.label8, "Pacote 1 de 2");
    EXPECT_TRUE(process.inProgress);
    EXPECT_EQ(process.state, 0);
    // By about a second after the press, the tick has moved the update on to identification.
    timers.RunUntil(kSecond + 60 * kMs);
    EXPECT_TRUE(timers.StatusShownAt("Inicializando bootloader"));
    EXPECT_EQ(process.state, UpdateProcess::kIdentifying);
}

TEST(UpdateProcessTest, StateAbove12GoesBackTo0) {
    UpdateProcess process;
    process.Button3Click(true, kImage);
    process.state = 13;
    // An unknown state above 12 is put back to 0 without a message, and the update keeps running
    // from the start.
    const UpdateStep step = process.TimerMaquinaTimer(kImage);
    EXPECT_EQ(process.state, 0);
    EXPECT_FALSE(step.message);
    EXPECT_TRUE(process.inProgress);
}

TEST(UpdateProcessTest, CloseIsRefusedWhileAnUpdateRunsOutsideState4) {
    UpdateProcess process;
    EXPECT_FALSE(process.CloseRefusal());
    process.Button3Click(true, kImage);
    // Closing is refused in states 0 to 3 and 11 while an update runs. With no update running,
    // nothing is refused.
    for (const std::uint8_t state : {0, 1, 2, 3, 11}) {
        process.state = state;
        const auto refusal = process.CloseRefusal();
        ASSERT_TRUE(refusal) << int(state);
        EXPECT_EQ(refusal->text, kCloseRefused);
    }
    process.state = UpdateProcess::kSendingDone;
    EXPECT_FALSE(process.CloseRefusal());
    // Closing in kSendingDone stops the update and its timer. It returns no abandon because the
    // state was set by hand, so no restart request went out.
    const auto abandon = process.WindowClosed();
    // The restart request never went out in this process: nothing to abandon.
    EXPECT_FALSE(abandon);
    EXPECT_FALSE(process.inProgress);
    EXPECT_FALSE(process.timerMaquinaEnabled);
    // After the window closes, an evaluation leaves the status unset.
    EXPECT_TRUE(process.TimerMaquinaTimer(kImage).label3 == std::nullopt);
}

TEST(UpdateProcessTest, TimeoutCounterStopsAtZero) {
    UpdateProcess process;
    process.timeoutCounter = 1;
    // The second tick, already at 0, leaves the counter at 0 rather than wrapping.
    process.TimerTimeoutTimer();
    process.TimerTimeoutTimer();
    EXPECT_EQ(process.timeoutCounter, 0);
}

TEST(GaugeModelTest, PercentClampAndMaximum) {
    GaugeModel gauge;
    // Worked: with the maximum at 3, progress 1 gives floor(100 / 3) = 33. Progress 7 clamps to 3.
    // A maximum of -1 is refused. A maximum of 2 pulls progress down to 2. A maximum of 0 returns
    // true but keeps 2, and progress -5 clamps to 0.
    EXPECT_EQ(gauge.PercentDone(), 0);
    ASSERT_TRUE(gauge.SetMaxValue(3));
    EXPECT_TRUE(gauge.SetProgress(1));
    EXPECT_EQ(gauge.PercentDone(), 33);  // floor(100 / 3)
    EXPECT_FALSE(gauge.SetProgress(1));  // same percentage: no redraw
    EXPECT_TRUE(gauge.SetProgress(7));
    EXPECT_EQ(gauge.progress(), 3);
    EXPECT_FALSE(gauge.SetMaxValue(-1));
    EXPECT_EQ(gauge.maxValue(), 3);
    EXPECT_TRUE(gauge.SetMaxValue(2));
    EXPECT_EQ(gauge.progress(), 2);
    EXPECT_TRUE(gauge.SetMaxValue(0));
    EXPECT_EQ(gauge.maxValue(), 2);
    EXPECT_TRUE(gauge.SetProgress(-5));
    EXPECT_EQ(gauge.progress(), 0);
}

}  // namespace
}  // namespace travo
