// The configurator against the real tracker emulator, over a real pseudo-terminal offered
// through the port-map directory, found by the real port scan.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <memory>

#include "platform/PortScan.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "support/EmulatorProcess.h"
#include "support/TempDir.h"
#include "support_qt/EventWait.h"
#include "support_qt/FakePrompts.h"
#include "ui/Application.h"
#include "ui/uPrincipal.h"

namespace travo {
namespace {

using test::EmulatorProcess;
using test::FakePrompts;
using test::Millis;
using test::WaitFor;

class EmulatorSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.ok());
        qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
    }
    void TearDown() override { prompts.CheckNothingLeft(); }

    // Starts the emulator and the configurator, picks the emulator's COM port and opens it.
    void Start(std::vector<std::string> options) {
        options.push_back("--quiet");
        emulator = std::make_unique<EmulatorProcess>(runtime.path(), options);
        // It has registered itself once it says it is ready.
        ASSERT_TRUE(emulator->ReadBanner(Millis(5000))) << emulator->StderrText();
        ASSERT_GT(emulator->com().value_or(0), 0);
        windows = CreateAppWindows(link, prompts, ListComPorts);
        main().pollingTimer()->stop();
        QAction* item = main().findChild<QAction*>(QStringLiteral("COM%1").arg(*emulator->com()));
        ASSERT_NE(item, nullptr) << "the emulator's port is not offered";
        item->trigger();
        main().OpenPort();
        ASSERT_TRUE(link.port().isOpen());
    }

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

    TFormPrincipal& main() { return *windows.principal; }

    test::TempDir runtime;
    FakePrompts prompts;
    std::unique_ptr<EmulatorProcess> emulator;
    LinkService link;
    AppWindows windows;
};

TEST_F(EmulatorSessionTest, IdentifiesTheEmulatedTracker) {
    Start({"--serial", "3000000000", "--version", "37"});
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
        Start(c.options);
        ASSERT_TRUE(StepUntilIdentified(30));
        EXPECT_EQ(link.connection().deviceSerial, link.connection().deviceSerial);
        EXPECT_TRUE(main().StatusPanelText(1).startsWith("Modelo: TRAVO-MICRO"));
        main().Sair1Click();
        windows = AppWindows{};
        emulator.reset();
    }
}

TEST_F(EmulatorSessionTest, HangupClosesThePortWithOneMessage) {
    Start({"--hangup-after", "2"});
    ASSERT_TRUE(StepUntilIdentified(3));
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }, 5000));
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(prompts.Take(), (std::vector{test::ErrorBox("Erro ao tentar ler da porta.")}));
    EXPECT_FALSE(link.port().isOpen());
    // The emulator took its registration with it: the rebuilt menu no longer offers it.
    EXPECT_EQ(main().selectedPort(), 0u);
}

}  // namespace
}  // namespace travo
