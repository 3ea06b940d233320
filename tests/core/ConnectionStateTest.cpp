/*
 * Checks the once-a-tick polling step over a ConnectionState. Each tick yields the clock text.
 * After StartPolling, a countdown asks for an identification request every fifth tick. A tracker
 * that stays silent for five ticks is forgotten. Also checks the identification panel text built
 * from model, version and serial, and which model counts as connected.
 */
#include "connection/ConnectionState.h"

#include <gtest/gtest.h>

namespace travo {
namespace {

// Every tick uses the same moment, 0x60000000, so the clock text is fixed. By default the link is
// ready and the diagnostics window closed.
PollingTickResult Tick(ConnectionState& state, bool linkReady = true, bool debugShown = false) {
    return PollingTick(state, {0x60000000, linkReady, debugShown});
}

// Without StartPolling the countdown stays at 0 and no request is asked for, even though the clock
// text still comes.
TEST(PollingTick, ClockTextEveryTickEvenWithThePortClosed) {
    ConnectionState state;
    const auto result = Tick(state, false);
    EXPECT_EQ(result.clockText, "Quinta 14 de Janeiro de 2021  -  08:25:36\n");
    EXPECT_FALSE(result.sendIdentificationRequest);
    EXPECT_EQ(state.pollCountdown, 0);
}

// Requests fall on ticks 5 and 10, so the countdown restarts after each.
TEST(PollingTick, IdentificationRequestEveryFifthTickAfterOpening) {
    ConnectionState state;
    StartPolling(state);  // the request at opening is sent by the window itself
    std::vector<bool> sent;
    for (int tick = 1; tick <= 11; ++tick) {
        sent.push_back(Tick(state).sendIdentificationRequest);
    }
    EXPECT_EQ(sent, (std::vector<bool>{false, false, false, false, true, false, false, false, false,
                                       true, false}));
}

// With the diagnostics window shown, tick 5 sends nothing, yet the countdown is reset to 5. The
// next request therefore still comes five ticks later.
TEST(PollingTick, DiagnosticsWindowSkipsTheRequestButKeepsCounting) {
    ConnectionState state;
    StartPolling(state);
    for (int tick = 1; tick <= 4; ++tick) {
        Tick(state, true, true);
    }
    EXPECT_FALSE(Tick(state, true, true).sendIdentificationRequest);
    EXPECT_EQ(state.pollCountdown, 5);
    for (int tick = 1; tick <= 4; ++tick) {
        Tick(state);
    }
    EXPECT_TRUE(Tick(state).sendIdentificationRequest);
}

// The fifth silent tick clears the identification once. Model and version drop to 0 but the serial
// stays.
TEST(PollingTick, SilenceForFiveTicksForgetsTheTracker) {
    ConnectionState state;
    ApplyIdentification(state, 0x3D, 0x12, 7);
    state.watch.Renew();
    for (int tick = 1; tick <= 4; ++tick) {
        EXPECT_FALSE(Tick(state).clearIdentification) << tick;
        EXPECT_TRUE(state.IsDeviceConnected());
    }
    EXPECT_TRUE(Tick(state).clearIdentification);
    EXPECT_EQ(state.deviceModel, 0);
    EXPECT_EQ(state.deviceVersion, 0);
    EXPECT_EQ(state.deviceSerial, 7u);  // only a reply changes the serial
    EXPECT_FALSE(state.IsDeviceConnected());
    EXPECT_FALSE(Tick(state).clearIdentification);  // once only
}

// Both happen in the same fifth tick: the clear and the next request.
TEST(PollingTick, WatchRunsOutInTheTickThatSendsTheNextRequest) {
    // A tracker that answers identification but not status requests.
    ConnectionState state;
    StartPolling(state);
    ApplyIdentification(state, 0x3D, 0x12, 7);
    state.watch.Renew();
    PollingTickResult result;
    for (int tick = 1; tick <= 5; ++tick) {
        result = Tick(state);
    }
    EXPECT_TRUE(result.clearIdentification);
    EXPECT_TRUE(result.sendIdentificationRequest);
}

// The serial is shown as a signed 32-bit number, so 0x80000000 reads -2147483648 and 0xFFFFFFFF
// reads -1. Only model 0x3D counts as connected. An unlisted model reads "Erro Modelo" and version
// 0xFF reads "Inválida".
TEST(Identification, PanelTextAndModel) {
    struct Case {
        std::uint8_t model;
        std::uint8_t version;
        std::uint32_t serial;
        const char* text;
        bool connected;
    };
    const Case cases[] = {
        {0x3D, 0x12, 123456, "Modelo: TRAVO-MICRO  -  Versão: V1.02 - (oficial)  -  Serial: 123456",
         true},
        {0x3D, 0x25, 0x80000000u,
         "Modelo: TRAVO-MICRO  -  Versão: V2.05 - (teste)  -  Serial: -2147483648", true},
        {0x3D, 0xFF, 0xFFFFFFFFu, "Modelo: TRAVO-MICRO  -  Versão: Inválida  -  Serial: -1", true},
        {0x05, 0x10, 0, "Modelo: TRAVO-FROTA  -  Versão: V1.00 - (oficial)  -  Serial: 0", false},
        {0x09, 0x10, 1, "Modelo: Erro Modelo  -  Versão: V1.00 - (oficial)  -  Serial: 1", false},
    };
    for (const Case& c : cases) {
        ConnectionState state;
        EXPECT_EQ(ApplyIdentification(state, c.model, c.version, c.serial), c.text);
        EXPECT_EQ(state.IsDeviceConnected(), c.connected);
        EXPECT_EQ(state.deviceModel, c.model);
        EXPECT_EQ(state.deviceSerial, c.serial);
    }
}

}  // namespace
}  // namespace travo
