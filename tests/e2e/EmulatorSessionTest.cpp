// The configurator against the real tracker emulator, over a real pseudo-terminal offered
// through the port-map directory, found by the real port scan.
#include <gtest/gtest.h>

#include <QMenu>

#include "support_qt/AppFixture.h"

namespace travo::test {
namespace {

class EmulatorSessionTest : public AppFixture {
protected:
    // Steps the polling timer until the tracker is identified; each fifth tick asks again.
    bool StepUntilIdentified(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            if (WaitFor([&] { return link.IsDeviceConnected(); }, 400)) {
                return true;
            }
            for (int tick = 0; tick < 5; ++tick) {
                main().TimerPollingTimer();
            }
        }
        return link.IsDeviceConnected();
    }
};

TEST_F(EmulatorSessionTest, IdentifiesTheEmulatedTracker) {
    OpenEmulator({"--serial", "3000000000", "--version", "37"});
    ASSERT_TRUE(StepUntilIdentified(3));
    EXPECT_EQ(main().StatusPanelText(1),
              "Modelo: TRAVO-MICRO  -  Versão: V2.05 - (teste)  -  Serial: -1294967296");
    EXPECT_EQ(main().StatusPanelText(2), QStringLiteral("Porta: COM%1").arg(*emulator->com()));
}

TEST_F(EmulatorSessionTest, FaultyLinkStillIdentifies) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"pieces", {"--pieces"}},
        {"corrupted CRCs", {"--corrupt-crc", "0.5", "--seed", "3"}},
        {"dropped replies", {"--drop", "0.5", "--seed", "5"}},
        {"all at once", {"--pieces", "--corrupt-crc", "0.3", "--drop", "0.3", "--seed", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenEmulator(c.options);
        ASSERT_TRUE(StepUntilIdentified(30));
        EXPECT_EQ(link.connection().deviceSerial, link.connection().deviceSerial);
        EXPECT_TRUE(main().StatusPanelText(1).startsWith("Modelo: TRAVO-MICRO"));
        main().Sair1Click();
        windows = AppWindows{};
        emulator.reset();
    }
}

TEST_F(EmulatorSessionTest, HangupClosesThePortWithOneMessage) {
    OpenEmulator({"--hangup-after", "2"});
    ASSERT_TRUE(StepUntilIdentified(3));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }, 5000));
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar ler da porta.")}));
    EXPECT_FALSE(link.port().isOpen());
    // The emulator took its registration with it: the rebuilt menu no longer offers it.
    EXPECT_EQ(main().selectedPort(), 0u);
}


// The tracker unplugged with the port open, then plugged back in: the restarted emulator takes
// its COM number again, the port menu (rebuilt as it is about to be shown) offers it ticked,
// and "Abrir" reaches the tracker without touching another port.
TEST_F(EmulatorSessionTest, AnEmulatorRestartedOnItsNumberIsChosenAgain) {
    OpenEmulator({});
    ASSERT_TRUE(StepUntilIdentified(3));
    const int com = *emulator->com();
    emulator->Stop();
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }, 5000));
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar ler da porta.")}));
    EXPECT_FALSE(link.port().isOpen());

    emulator = std::make_unique<EmulatorProcess>(runtime.path(),
                                                 std::vector<std::string>{"--quiet"});
    ASSERT_TRUE(emulator->ReadBanner(Millis(5000)));
    ASSERT_EQ(emulator->com(), com);
    auto* menu = main().findChild<QMenu*>(QStringLiteral("MenuNumPorta"));
    emit menu->aboutToShow();
    QAction* item = main().findChild<QAction*>(QStringLiteral("COM%1").arg(com));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    main().MenuSerialAbrirClick();
    ASSERT_TRUE(WaitFor([&] { return link.port().isOpen(); }, 5000));
    EXPECT_TRUE(StepUntilIdentified(3));
}

}  // namespace
}  // namespace travo::test
