#pragma once

// The settings pages of the real main window, offscreen, talking over a real pseudo-terminal to a
// tracker played by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>
#include <stdexcept>

#include "PageDriver.h"
#include "support/Frames.h"
#include "support_qt/AppFixture.h"

namespace travo::test {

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

// The settings pages of the tool's windows, with the page driver.
class ConfigPagesTest : public AppFixture {
protected:
    // Closes the port; the tracker counts as connected until the reply watch runs out.
    void ClosePortKeepingTheDevice() {
        main().MenuSerialFecharClick();
        ASSERT_FALSE(link.port().isOpen());
        ASSERT_TRUE(link.IsDeviceConnected());
    }

    RawFrame NextFrame() {
        const std::string line = NextLine();
        const auto frame = ParseFrameLine(line);
        EXPECT_TRUE(frame.has_value()) << line;
        return frame.value_or(RawFrame{});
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

    PageDriver page{windows};
};

}  // namespace travo::test
