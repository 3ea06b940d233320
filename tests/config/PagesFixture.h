#pragma once

// The settings pages of the real main window, offscreen, talking over a real pseudo-terminal to a
// tracker played by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <stdexcept>

#include "../gui/FakePrompts.h"
#include "../gui/PtyPeer.h"
#include "PageDriver.h"
#include "serial/ComPort.h"
#include "serial/LinkService.h"
#include "ui/Application.h"
#include "ui/uPrincipal.h"

namespace travo::test {

inline const std::string kIdentificationLine = "AT+BIN:BF0005840BC6FB:\r";

struct PageInfo {
    int number;
    const char* tabSheet;
    const char* caption;
    std::vector<const char*> controls;  // every setting control, sub-tab "APN" first on page 3
};

inline const std::vector<PageInfo> kPages = {
    {2,
     "TabSheet2",
     "Intervalo de posição",
     {"CfgTimerMsgTrackingIgnOn", "CfgTimerMsgTrackingIgnOff", "CfgTimerInicioModoSleep",
      "CfgDistMsgTracking", "CfgTimerMsgTrackingSleep"}},
    {3,
     "TabSheet3",
     "Simcard APN",
     {"CfgAPN", "CfgUserName", "CfgPassword", "CfgSomenteApnConfigDesab",
      "CfgSomenteApnConfigHab"}},
    {4,
     "TabSheet4",
     "Hodômetro GPS",
     {"CfgHodometroGPS", "CfgHodometroGPSHab", "CfgHodometroGPSDesab"}},
    {5,
     "TabSheet5",
     "Excesso de velocidade",
     {"CfgExcessoVelHab", "CfgExcessoVelDesab", "CfgExcessoVelTempo", "CfgExcessoVelValor"}},
    {6, "TabSheet6", "Modo sleep", {"CfgModoSleepHab", "CfgModoSleepDesab"}},
    {9,
     "TabSheet24",
     "Aceleração e desaceleração GPS",
     {"CfgAceleracaoHab", "CfgDesaceleracaoHab", "CfgValorAceleracao", "CfgValorDesaceleracao"}},
    {10,
     "TabSheet26",
     "Detecção de curva",
     {"CfgDetectarCurvaHab", "CfgDetectarCurvaDesab", "CfgDetectarCurvaValor"}},
    {11,
     "TabSheet27",
     "Bloqueio progressivo",
     {"CfgTipoBloqueioSeco", "CfgTipoBloqueioProgressivo", "CfgBloquearAbaixoVelocidade",
      "CfgVelocidadeBloquear", "CfgTempoBloqueioProgressivo1", "CfgTempoBloqueioProgressivo2",
      "CfgTempoBloqueioProgressivo3", "CfgTempoBloqueioProgressivo4",
      "CfgTempoBloqueioProgressivo5", "CfgTempoBloqueioProgressivo6",
      "CfgTempoBloqueioProgressivo7"}},
};

inline const PageInfo& PageOf(int number) {
    for (const PageInfo& page : kPages) {
        if (page.number == number) {
            return page;
        }
    }
    throw std::out_of_range("page");
}

// The controls of a page that one sub-tab shows (all of them on other pages).
inline std::vector<const char*> ControlsOf(int number, int subTab) {
    std::vector<const char*> controls = PageOf(number).controls;
    if (number == 3) {
        controls = subTab == 0 ? std::vector<const char*>(controls.begin(), controls.begin() + 3)
                               : std::vector<const char*>(controls.begin() + 3, controls.end());
    }
    return controls;
}

class ConfigPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.ok());
        ports = {{200, peer.path(), "link:" + peer.path(), "", true}};
        windows = CreateAppWindows(link, prompts, [this] { return ports; });
        main().pollingTimer()->stop();  // the tests step time themselves
    }
    void TearDown() override {
        QCoreApplication::processEvents();
        prompts.CheckNothingLeft();
    }

    TFormPrincipal& main() { return *windows.principal; }

    void Open() {
        main().OpenPort();
        main().pollingTimer()->stop();
        ASSERT_TRUE(link.port().isOpen());
        ASSERT_EQ(NextLine(), kIdentificationLine);
    }
    void OpenAndIdentify() {
        Open();
        Reply(0x03, {0x3D, 0x12, 0x00, 0x01, 0xE2, 0x40});
        ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }));
    }
    // Closes the port; the tracker counts as connected until the reply watch runs out.
    void ClosePortKeepingTheDevice() {
        main().MenuSerialFecharClick();
        ASSERT_FALSE(link.port().isOpen());
        ASSERT_TRUE(link.IsDeviceConnected());
    }

    void Reply(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
        peer.Write(TrackerFrame(code, payload));
    }
    // Sends a configuration reply and waits until the tool has taken it.
    void ReplyRecord(const std::vector<std::uint8_t>& record) {
        const auto before = link.counters().framesDispatched;
        Reply(0x07, record);
        ASSERT_TRUE(WaitFor([&] { return link.counters().framesDispatched > before; }));
    }
    void ReplyAndWait(std::uint8_t code) {
        const auto before = link.counters().framesDispatched;
        Reply(code, {});
        ASSERT_TRUE(WaitFor([&] { return link.counters().framesDispatched > before; }));
    }

    // The next line the tool wrote to the tracker, '\r' included; empty after three seconds.
    // The diagnostics window's status requests run beside the pages and are passed over.
    std::string NextLine() {
        for (;;) {
            WaitFor([&] {
                inbox += peer.Take();
                return inbox.find('\r') != std::string::npos;
            });
            const auto end = inbox.find('\r');
            if (end == std::string::npos) {
                return {};
            }
            std::string line = inbox.substr(0, end + 1);
            inbox.erase(0, end + 1);
            const auto frame = ParseFrameLine(line);
            if (!frame || frame->code != 0x83) {
                return line;
            }
        }
    }
    SentFrame NextFrame() {
        const std::string line = NextLine();
        const auto frame = ParseFrameLine(line);
        EXPECT_TRUE(frame.has_value()) << line;
        return frame.value_or(SentFrame{});
    }
    // Proves nothing else went out: a request sent now is the next thing the tracker gets.
    void ExpectNothingSent() {
        link.SendFrame(0x84);
        EXPECT_EQ(NextLine(), kIdentificationLine);
    }

    // Shows the window and makes it active, so focus moves can be seen.
    void ShowActive() {
        main().show();
        main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    }
    QWidget* Focused() { return QApplication::focusWidget(); }

    void ExpectEnabled(const std::vector<const char*>& names, bool enabled) {
        for (const char* name : names) {
            EXPECT_EQ(page.Find(name)->isEnabled(), enabled) << name;
        }
    }

    PtyPeer peer;
    std::vector<ComPortEntry> ports;
    FakePrompts prompts;
    LinkService link;
    AppWindows windows;
    PageDriver page{windows};
    std::string inbox;
};

inline ShownPrompt GeneralError(const char* text) {
    return {QStringLiteral("Configurador TRAVO-MICRO"), QString::fromUtf8(text), PromptIcon::Error};
}

}  // namespace travo::test
