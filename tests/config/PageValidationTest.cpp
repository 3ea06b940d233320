// What "Gravar Config" refuses before anything is sent, and what the fields accept.
#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace travo::test {
namespace {

// For each page: edit it, fill it with valid values, close the port while keeping the device, then
// press "Gravar Config". The write must be refused with an error box, leaving the page editable
// and nothing pending. After reopening the port, the same page must send its write.
TEST_F(ConfigPagesTest, WriteWithThePortClosedKeepsThePageInEditMode) {
    struct Case {
        int page;
        const char* tabSheet;
        int subTab;
        std::vector<Input> inputs;
    };
    // Page numbers and tab sheet names only match up to page 6, so each case gives both. Page 3
    // appears twice, once per sub-tab, and page 6 has no inputs at all.
    const Case cases[] = {
        {2,
         "TabSheet2",
         -1,
         {{"CfgTimerMsgTrackingIgnOn", "1"},
          {"CfgTimerMsgTrackingIgnOff", "1"},
          {"CfgTimerInicioModoSleep", "1"},
          {"CfgDistMsgTracking", "1"},
          {"CfgTimerMsgTrackingSleep", "1"}}},
        {3, "TabSheet3", 0, {{"CfgAPN", "internet"}}},
        {3, "TabSheet3", 1, {{"CfgSomenteApnConfigHab", kClick}}},
        {4, "TabSheet4", -1, {{"CfgHodometroGPS", "5"}}},
        {5, "TabSheet5", -1, {{"CfgExcessoVelTempo", "5"}, {"CfgExcessoVelValor", "5"}}},
        {6, "TabSheet6", -1, {}},
        {9, "TabSheet24", -1, {{"CfgValorAceleracao", "5"}, {"CfgValorDesaceleracao", "5"}}},
        {10, "TabSheet26", -1, {{"CfgDetectarCurvaValor", "5"}}},
        {11,
         "TabSheet27",
         -1,
         {{"CfgVelocidadeBloquear", "5"},
          {"CfgTempoBloqueioProgressivo1", "5"},
          {"CfgTempoBloqueioProgressivo2", "5"},
          {"CfgTempoBloqueioProgressivo3", "5"},
          {"CfgTempoBloqueioProgressivo4", "5"},
          {"CfgTempoBloqueioProgressivo5", "5"},
          {"CfgTempoBloqueioProgressivo6", "5"},
          {"CfgTempoBloqueioProgressivo7", "5"}}},
    };
    for (const Case& c : cases) {
        // The sub-tab is part of the label because page 3 occurs twice, e.g. "TabSheet3 0" and
        // "TabSheet3 1".
        SCOPED_TRACE(std::string(c.tabSheet) + " " + std::to_string(c.subTab));
        // This opens the port at the start of every case because the previous case ends by closing
        // it.
        OpenAndIdentify();
        page.Show(c.tabSheet, c.subTab);
        page.Click("BtnEditar", c.page);
        page.Set(c.inputs);
        // The port is closed only after the inputs are set, so the refusal comes from the write
        // and not from editing.
        ClosePortKeepingTheDevice();
        page.Click("BtnGravar", c.page);
        EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Porta serial não está aberta.")}));
        EXPECT_TRUE(page.InEditMode(c.page));
        // Pages without sub-tabs pass -1, which is mapped to control group 0; page 3 uses its
        // sub-tab index as the group.
        ExpectEnabled(ControlsOf(c.page, c.subTab < 0 ? 0 : c.subTab), true);
        EXPECT_FALSE(main().writePending());
        // Once the port is open again, the write goes out from the same page.
        OpenAndIdentify();
        // Only the case that clicked CfgSomenteApnConfigHab queues a "yes" answer before writing.
        if (c.page == 3 && c.subTab == 1) {
            prompts.answers.push_back(QStringLiteral("yes"));
        }
        page.Click("BtnGravar", c.page);
        // The prompts of the successful write are taken without being checked, so they do not
        // carry over into the next case.
        prompts.Take();
        const std::string line = NextLine();
        // rfind with position 0 is a starts-with test: the APN sub-tab sends a line beginning
        // "AT+CFG#", and every other case a line beginning "AT+BIN:".
        EXPECT_TRUE(line.rfind(c.page == 3 && c.subTab == 0 ? "AT+CFG#" : "AT+BIN:", 0) == 0)
            << line;
        EXPECT_FALSE(page.InEditMode(c.page));
        EXPECT_TRUE(main().writePending());
        // A 0x06 frame with no payload is delivered while the write is pending, then the port is
        // closed for the next case.
        Deliver(0x06, {});
        main().MenuSerialFecharClick();
    }
}

// readFirst, when not empty, is delivered as a 0x07 frame before editing. box is the single prompt
// expected. focused is the control that must hold focus after the refusal.
struct ValidationCase {
    const char* what;
    int page;
    const char* tabSheet;
    std::vector<std::uint8_t> readFirst;
    std::vector<Input> inputs;
    ShownPrompt box;
    const char* focused;
};

TEST_F(ConfigPagesTest, ValidationStopsAtTheFirstBadField) {
    const ShownPrompt outOfRange = ErrorBox("Valor fora da faixa especificada.");
    // The cases show that fields are checked in page order. With IgnOff and Sleep both "0", IgnOff
    // is reported. With time 65536 and speed 0, the time field is reported.
    const ValidationCase cases[] = {
        {"two fields out of range: the first is reported",
         2,
         "TabSheet2",
         {},
         {{"CfgTimerMsgTrackingIgnOn", "1"},
          {"CfgTimerMsgTrackingIgnOff", "0"},
          {"CfgTimerInicioModoSleep", "1"},
          {"CfgDistMsgTracking", "1"},
          {"CfgTimerMsgTrackingSleep", "0"}},
         outOfRange,
         "CfgTimerMsgTrackingIgnOff"},
        {"4294967296 in a four-byte field",
         2,
         "TabSheet2",
         {},
         {{"CfgTimerMsgTrackingIgnOn", "1"},
          {"CfgTimerMsgTrackingIgnOff", "1"},
          {"CfgTimerInicioModoSleep", "1"},
          {"CfgDistMsgTracking", "4294967296"},
          {"CfgTimerMsgTrackingSleep", "1"}},
         outOfRange,
         "CfgDistMsgTracking"},
        {"an empty field is no integer",
         2,
         "TabSheet2",
         {},
         {{"CfgTimerMsgTrackingIgnOn", "1"}, {"CfgTimerMsgTrackingIgnOff", ""}},
         GeneralError("'' is not a valid integer value."),
         "CfgTimerMsgTrackingIgnOff"},
        {"a text is no integer",
         4,
         "TabSheet4",
         {},
         {{"CfgHodometroGPS", "12 km"}},
         GeneralError("'12 km' is not a valid integer value."),
         "CfgHodometroGPS"},
        {"nor is a number with a character beyond Latin-1",
         4,
         "TabSheet4",
         {},
         {{"CfgHodometroGPS", "12€"}},
         GeneralError("'12€' is not a valid integer value."),
         "CfgHodometroGPS"},
        {"speed 256",
         5,
         "TabSheet5",
         {},
         {{"CfgExcessoVelTempo", "65535"}, {"CfgExcessoVelValor", "256"}},
         outOfRange,
         "CfgExcessoVelValor"},
        {"speed 0",
         5,
         "TabSheet5",
         {},
         {{"CfgExcessoVelTempo", "0"}, {"CfgExcessoVelValor", "0"}},
         outOfRange,
         "CfgExcessoVelValor"},
        {"time 65536 before speed 0",
         5,
         "TabSheet5",
         {},
         {{"CfgExcessoVelTempo", "65536"}, {"CfgExcessoVelValor", "0"}},
         outOfRange,
         "CfgExcessoVelTempo"},
        {"thresholds with both boxes clear",
         9,
         "TabSheet24",
         {},
         {{"CfgValorAceleracao", "0"}, {"CfgValorDesaceleracao", "1"}},
         outOfRange,
         "CfgValorAceleracao"},
        {"an angle read as 1000 cannot be written back",
         10,
         "TabSheet26",
         ParseHex("0D 01 03 E8"),
         {},
         outOfRange,
         "CfgDetectarCurvaValor"},
        {"361 degrees",
         10,
         "TabSheet26",
         {},
         {{"CfgDetectarCurvaValor", "361"}},
         outOfRange,
         "CfgDetectarCurvaValor"},
        {"-1 degrees",
         10,
         "TabSheet26",
         {},
         {{"CfgDetectarCurvaValor", "-1"}},
         outOfRange,
         "CfgDetectarCurvaValor"},
        {"a speed limit read as 300 cannot be written back",
         11,
         "TabSheet27",
         ParseHex("0C 01 00 01 2C 00 00 00 00 00 00 00"),
         {},
         outOfRange,
         "CfgVelocidadeBloquear"},
        {"phases are checked for Seco as well",
         11,
         "TabSheet27",
         {},
         {{"CfgTipoBloqueioSeco", kClick}, {"CfgVelocidadeBloquear", "60"}},
         GeneralError("'' is not a valid integer value."),
         "CfgTempoBloqueioProgressivo1"},
    };
    // The focus checks below depend on the window being shown and active.
    ShowActive();
    // The port is opened once for all cases; because no case may send anything, the check after
    // the loop covers them all.
    OpenAndIdentify();
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(c.what);
        page.Show(c.tabSheet);
        // Clearing first stops values from the previous case leaking into this one.
        page.Click("BtnLimpar", c.page);
        if (!c.readFirst.empty()) {
            Deliver(0x07, c.readFirst);
        }
        // Cases that deliver a read click Editar only after the read.
        page.Click("BtnEditar", c.page);  // a page already in edit mode stays so
        page.Set(c.inputs);
        // Focus is moved away from the fields, so a pass proves the refused write moved it to the
        // bad field.
        page.Find<QPushButton>(QStringLiteral("BtnLimpar%1").arg(c.page))->setFocus();
        page.Click("BtnGravar", c.page);
        EXPECT_EQ(prompts.Take(), (std::vector{c.box}));
        // Focus is polled rather than read once. The failure message names whichever widget holds
        // focus, or "nothing".
        EXPECT_TRUE(WaitFor([&] { return Focused() == page.Find(c.focused); }))
            << "focus on " << (Focused() ? Focused()->objectName().toStdString() : "nothing");
        EXPECT_TRUE(page.InEditMode(c.page));
        EXPECT_FALSE(main().writePending());
    }
    ExpectNothingSent();
}

// A filled page 11 in edit mode is cleared. Every control ends empty or unchecked, the page stays
// editable, and writing fails on the first empty integer.
TEST_F(ConfigPagesTest, ClearEmptiesThePageAndTheNextWriteStopsAtItsFirstField) {
    OpenAndIdentify();
    page.Show("TabSheet27");
    Deliver(0x07, ParseHex("0C 01 01 00 50 05 0A 0F 14 19 1E FF"));
    page.Click("BtnEditar", 11);
    page.Click("BtnLimpar", 11);
    // State gives "" for an empty edit and "[ ]" for an unchecked button, so either counts as
    // cleared.
    for (const char* name : PageOf(11).controls) {
        EXPECT_TRUE(page.State(name) == "" || page.State(name) == "[ ]") << name;
    }
    EXPECT_TRUE(page.InEditMode(11));
    page.Click("BtnGravar", 11);
    EXPECT_EQ(prompts.Take(), (std::vector{GeneralError("'' is not a valid integer value.")}));
    EXPECT_TRUE(page.InEditMode(11));
    // Clearing asks nothing of the port or the tracker and leaves a viewing page viewing.
    page.Show("TabSheet26");
    Deliver(0x07, ParseHex("0D 01 00 5A"));
    main().MenuSerialFecharClick();
    page.Click("BtnLimpar", 10);
    page.ExpectShown({{"CfgDetectarCurvaHab", "[ ]"},
                      {"CfgDetectarCurvaDesab", "[ ]"},
                      {"CfgDetectarCurvaValor", ""}});
    EXPECT_FALSE(page.InEditMode(10));
}

// Typing is capped at each field's limit, but values delivered by a read may be longer and are
// shown and written back whole.
TEST_F(ConfigPagesTest, TypedLengthIsLimitedButValuesReadAreShownWhole) {
    ShowActive();
    OpenAndIdentify();
    struct Case {
        const char* tabSheet;
        int page;
        int subTab;
        const char* field;
        int limit;
    };
    const Case cases[] = {
        {"TabSheet2", 2, -1, "CfgTimerMsgTrackingIgnOn", 5},
        {"TabSheet3", 3, 0, "CfgAPN", 30},
        {"TabSheet3", 3, 0, "CfgUserName", 30},
        {"TabSheet3", 3, 0, "CfgPassword", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        page.Show(c.tabSheet, c.subTab);
        // The three page 3 cases share one page, which the first of them leaves in edit mode, so
        // Editar is clicked only when needed.
        if (!page.InEditMode(c.page)) {
            page.Click("BtnEditar", c.page);
        }
        auto* edit = page.Find<QLineEdit>(c.field);
        edit->clear();
        edit->setFocus();
        // limit + 3 sevens are typed and only limit are kept; for example, 8 typed into the
        // five-character field leaves "77777".
        QTest::keyClicks(edit, QString(c.limit + 3, QLatin1Char('7')));
        EXPECT_EQ(edit->text(), QString(c.limit, QLatin1Char('7')));
        // Deleting and retyping inside the limit works.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QStringLiteral("12"));
        // After Backspace one place is free, so of "12" only the '1' is accepted; with limit 5 the
        // text becomes "77771".
        EXPECT_EQ(edit->text(), QString(c.limit - 1, QLatin1Char('7')) + QLatin1Char('1'));
    }

    // Values from the tracker are shown whole: ten digits, and a 31-character APN.
    page.Show("TabSheet2");
    // The read puts ten digits into a field whose typed limit is five.
    Deliver(0x07, ParseHex("02 FF FF FF FF 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01"));
    auto* ignOn = page.Find<QLineEdit>("CfgTimerMsgTrackingIgnOn");
    EXPECT_EQ(ignOn->text(), "4294967295");
    // Typed characters are still refused, deleting is not.
    ignOn->setFocus();
    // The cursor goes to the end so that the '9' would be appended.
    ignOn->end(false);
    QTest::keyClicks(ignOn, QStringLiteral("9"));
    EXPECT_EQ(ignOn->text(), "4294967295");
    QTest::keyClick(ignOn, Qt::Key_Backspace);
    EXPECT_EQ(ignOn->text(), "429496729");
    // The same read is delivered again to restore the digit removed by Backspace before writing.
    Deliver(0x07, ParseHex("02 FF FF FF FF 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01"));
    // Written back unchanged.
    page.Click("BtnGravar", 2);
    // The written payload equals the bytes that were read, so the ten-digit value survives
    // unchanged.
    EXPECT_EQ(HexOf(NextFrame().payload),
              "02 FF FF FF FF 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01");

    // 31 characters is one more than the 30 that can be typed into CfgAPN.
    const std::string apn31(31, 'q');
    page.Show("TabSheet3", 0);
    Deliver(0x07, ApnRecord(apn31, "", ""));
    EXPECT_EQ(page.State("CfgAPN"), apn31);
}

}  // namespace
}  // namespace travo::test
