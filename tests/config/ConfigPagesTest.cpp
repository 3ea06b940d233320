// The common workflow of the settings pages: layout, reading, writing, the answers.
#include <gtest/gtest.h>

#include "PagesFixture.h"
#include "ui/config/ConfigPages.h"

namespace travo::test {
namespace {

// The main tab widget holds the eight pages in kPages order and opens on the first. Each page has
// four buttons named with the page number appended, such as BtnLer2, and only Gravar starts
// disabled. Every control listed for a page starts disabled and either empty or unchecked.
TEST_F(ConfigPagesTest, EightPagesInTabOrderStartViewingAndEmpty) {
    auto* tabs = page.Find<QTabWidget>("PageControlPrincipal");
    ASSERT_EQ(tabs->count(), 8);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "TabSheet2");
    for (int index = 0; index < 8; ++index) {
        // kPages is indexed in step with the tab indices, so its order is the tab order.
        const PageInfo& info = kPages[static_cast<std::size_t>(index)];
        SCOPED_TRACE(info.tabSheet);
        EXPECT_EQ(tabs->widget(index)->objectName(), info.tabSheet);
        EXPECT_EQ(tabs->tabText(index), QString::fromUtf8(info.caption));
        const struct {
            const char* name;
            const char* caption;
            bool enabled;
        } buttons[] = {{"BtnLer", "Ler Config", true},
                       {"BtnEditar", "Editar Config", true},
                       {"BtnGravar", "Gravar Config", false},
                       {"BtnLimpar", "Limpar Campos", true}};
        for (const auto& b : buttons) {
            // Button names are the base name followed by the page number.
            auto* button =
                page.Find<QPushButton>(QString::fromLatin1(b.name) + QString::number(info.number));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), b.caption);
            EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
            // The button must sit on its own page, not merely exist somewhere in the window.
            EXPECT_TRUE(tabs->widget(index)->isAncestorOf(button));
        }
        for (const char* name : info.controls) {
            QWidget* control = page.Find(name);
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(tabs->widget(index)->isAncestorOf(control)) << name;
            EXPECT_FALSE(control->isEnabled()) << name;
            // State gives "" for an empty field and "[ ]" for a clear box.
            EXPECT_TRUE(page.State(name) == "" || page.State(name) == "[ ]") << name;
        }
    }
    // Page 3 splits into two sub-tabs, with the APN texts on the first and the APN mode pair on
    // the second, and it opens on the first.
    auto* simcard = page.Find<QTabWidget>("TabSimcard");
    ASSERT_EQ(simcard->count(), 2);
    EXPECT_EQ(simcard->currentIndex(), 0);
    EXPECT_EQ(simcard->tabText(0), "APN");
    EXPECT_EQ(simcard->tabText(1), QString::fromUtf8("Configuração"));
    EXPECT_TRUE(simcard->widget(0)->isAncestorOf(page.Find("CfgAPN")));
    EXPECT_TRUE(simcard->widget(1)->isAncestorOf(page.Find("CfgSomenteApnConfigHab")));
    // Before any request no write is waiting, and the status line is empty and blue.
    EXPECT_FALSE(main().writePending());
    EXPECT_EQ(page.StatusText(), "");
    EXPECT_EQ(page.StatusColour(), kBlue);
}

// Each control has a caption label, named "Label" plus its object name, to its left. Controls with
// a range hint also have a bold blue "Hint" label just right of the field, within 40 pixels, with
// the two centres at most 3 pixels apart vertically.
TEST_F(ConfigPagesTest, CaptionsAndBlueBoldHintsBesideTheirFields) {
    struct Case {
        const char* control;
        const char* caption;
        const char* hint;  // "" for none
    };
    const Case cases[] = {
        {"CfgTimerMsgTrackingIgnOn", "Intervalo de envio msg de posição com ign lig:", ""},
        {"CfgTimerMsgTrackingIgnOff", "Intervalo de envio msg de posição com ign deslig:", ""},
        {"CfgTimerInicioModoSleep", "Tempo para inicio do modo sleep:", ""},
        {"CfgDistMsgTracking", "Distância para envio msg de posição:", ""},
        {"CfgTimerMsgTrackingSleep", "Intervalo de envio de posição em sleep:", ""},
        {"CfgAPN", "APN:", "(até 30 caracteres)"},
        {"CfgUserName", "Usuário:", "(até 30 caracteres)"},
        {"CfgPassword", "Senha:", "(até 30 caracteres)"},
        {"CfgSomenteApnConfigDesab", "Configuração:", ""},
        {"CfgHodometroGPS", "Hodômetro atual do GPS:", ""},
        {"CfgHodometroGPSHab", "Configuração:", ""},
        {"CfgExcessoVelHab", "Configuração:", ""},
        {"CfgExcessoVelTempo", "Tempo em excesso:", "(em segundos - de 0 até 65535)"},
        {"CfgExcessoVelValor", "Velocidade máxima:", "(em Km/h - de 1 até 255)"},
        {"CfgModoSleepHab", "Modo sleep:", ""},
        {"CfgAceleracaoHab", "Configuração:", ""},
        {"CfgValorAceleracao", "Valor aceleração:", "(de 1 até 255)"},
        {"CfgValorDesaceleracao", "Valor desaceleração:", "(de 1 até 255)"},
        {"CfgDetectarCurvaHab", "Configuração:", ""},
        {"CfgDetectarCurvaValor", "Ângulo:", "(valor em graus - 0 a 360)"},
        {"CfgTipoBloqueioSeco", "Tipo de bloqueio:", ""},
        {"CfgBloquearAbaixoVelocidade", "Só bloquear em caso de velocidade abaixo:", ""},
        {"CfgVelocidadeBloquear", "Velcoidade do GPS:", "(em Km/h - de 0 a 255)"},
        {"CfgTempoBloqueioProgressivo1",
         "Fase 1 para bloqueio progressivo:", "(em segundos - 0 até 255)"},
        {"CfgTempoBloqueioProgressivo7",
         "Fase 7 para bloqueio progressivo:", "(em segundos - 0 até 255)"},
    };
    // The window is shown so the widgets get real geometry.
    main().show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        QWidget* control = page.Find(c.control);
        ASSERT_NE(control, nullptr);
        // Bring the control's page (and sub-tab) forward so the layout is real.
        for (const PageInfo& info : kPages) {
            // Finds the page that holds the control; page 3 also needs the sub-tab, which is the
            // second when the control sits inside TabConfiguracao.
            if (page.Find(info.tabSheet)->isAncestorOf(control)) {
                const bool second = page.Find("TabConfiguracao")->isAncestorOf(control);
                page.Show(info.tabSheet, info.number == 3 ? (second ? 1 : 0) : -1);
            }
        }
        // Lets pending layout and show events run before geometry is read.
        QCoreApplication::processEvents();
        auto* caption = page.Find<QLabel>(QStringLiteral("Label") + c.control);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), QString::fromUtf8(c.caption));
        // The caption ends before the control starts.
        EXPECT_LT(caption->geometry().right(), control->geometry().left());
        // An empty hint means no hint label may exist at all.
        if (*c.hint == '\0') {
            // findChild returns null when the label is absent, which is the expected outcome here.
            EXPECT_EQ(main().findChild<QLabel*>(QStringLiteral("Hint") + c.control), nullptr);
            continue;
        }
        auto* hint = page.Find<QLabel>(QStringLiteral("Hint") + c.control);
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QString::fromUtf8(c.hint));
        EXPECT_EQ(hint->palette().color(QPalette::WindowText), kBlue);
        EXPECT_TRUE(hint->font().bold());
        // Right of the field, on its line, close by.
        const QRect field = control->geometry();
        const QRect label = hint->geometry();
        EXPECT_GT(label.left(), field.right());
        EXPECT_LT(label.left() - field.right(), 40);
        // Centres within 3 pixels vertically keep the hint on the field's line.
        EXPECT_LE(std::abs(label.center().y() - field.center().y()), 3);
    }
}

// For every page and sub-tab, each visible label, button and line edit lies inside its sheet and
// is at least as wide as its minimum size hint. Labels and buttons must also reach their size
// hint, so their text is not cut. The four buttons form one row below every control.
TEST_F(ConfigPagesTest, NothingIsClippedAndButtonsRunAlongTheBottom) {
    main().show();
    for (const PageInfo& info : kPages) {
        // Page 3 is checked on both sub-tabs; other pages are checked once, with -1 meaning no
        // sub-tab.
        for (int sub : info.number == 3 ? std::vector<int>{0, 1} : std::vector<int>{-1}) {
            SCOPED_TRACE(std::string(info.tabSheet) + " " + std::to_string(sub));
            page.Show(info.tabSheet, sub);
            QCoreApplication::processEvents();
            QWidget* sheet = page.Find(info.tabSheet);
            const QRect area = sheet->rect();
            for (QWidget* w : sheet->findChildren<QWidget*>()) {
                // Hidden widgets and widgets of other kinds are skipped.
                if (!w->isVisibleTo(sheet) ||
                    !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                      qobject_cast<QLineEdit*>(w))) {
                    continue;
                }
                // The widget's rectangle is mapped into sheet coordinates, so nested widgets are
                // compared against the sheet's own area.
                const QRect box(w->mapTo(sheet, QPoint(0, 0)), w->size());
                EXPECT_TRUE(area.contains(box)) << w->objectName().toStdString();
                EXPECT_GE(w->width(), w->minimumSizeHint().width())
                    << w->objectName().toStdString();
                if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
                    EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
                }
            }
            // Ler, Editar, Gravar, Limpar from left to right on one line below every control.
            int left = -1;
            // The first button's top is the row every other button must share.
            const int top = page.Find(QStringLiteral("BtnLer%1").arg(info.number))->y();
            for (const char* name : {"BtnLer", "BtnEditar", "BtnGravar", "BtnLimpar"}) {
                QWidget* button =
                    page.Find(QString::fromLatin1(name) + QString::number(info.number));
                // Each button starts right of where the previous one ended, which gives the
                // left-to-right order with no overlap.
                EXPECT_GT(button->x(), left) << name;
                EXPECT_EQ(button->y(), top) << name;
                left = button->x() + button->width();
            }
            // Sub-tab -1 means the page's only control set, index 0.
            for (const char* name : ControlsOf(info.number, sub < 0 ? 0 : sub)) {
                QWidget* control = page.Find(name);
                // A control's bottom edge, in sheet coordinates, must lie above the button row.
                EXPECT_LT(control->mapTo(sheet, QPoint(0, control->height())).y(), top) << name;
            }
        }
    }
}

// One read case: the page number, sheet and sub-tab to show, the identifier the request must
// carry, the reply record, its title and what the page must then display.
struct ReadCase {
    int page;
    const char* tabSheet;
    int subTab;
    std::uint8_t identifier;
    std::vector<std::uint8_t> reply;
    const char* title;
    std::vector<Shown> shown;
};

// For each page, Ler sends frame 0x8D carrying only the record identifier, and delivering the
// record in frame 0x07 fills the controls and shows the record's title in green. In the blocking
// case 0C 00 01 00 50 ..., type byte 00 selects Progressivo, flag 01 checks the speed box and 00
// 50 shows as 80. Reading neither enters edit mode nor enables any control.
TEST_F(ConfigPagesTest, ReadFillsThePageAndShowsItsTitleInGreen) {
    const ReadCase cases[] = {
        {2,
         "TabSheet2",
         -1,
         2,
         ParseHex("02 00 00 00 3C 00 00 0E 10 00 00 01 2C 00 00 00 00 FF FF FF FF"),
         "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO",
         {{"CfgTimerMsgTrackingIgnOn", "60"},
          {"CfgTimerMsgTrackingIgnOff", "3600"},
          {"CfgTimerInicioModoSleep", "300"},
          {"CfgDistMsgTracking", "0"},
          {"CfgTimerMsgTrackingSleep", "4294967295"}}},
        {3,
         "TabSheet3",
         0,
         4,
         ApnRecord("zap.vivo.com.br", "vivo", "a\xE7\xE3o"),
         "CONFIGURAÇÃO DO SIMCARD APN",
         {{"CfgAPN", "zap.vivo.com.br"}, {"CfgUserName", "vivo"}, {"CfgPassword", "ação"}}},
        {3,
         "TabSheet3",
         1,
         33,
         ParseHex("21 1A"),
         "CONFIGURAÇÃO APN AUTOMÁTICA",
         {{"CfgSomenteApnConfigDesab", "[x]"}, {"CfgSomenteApnConfigHab", "[ ]"}}},
        {4,
         "TabSheet4",
         -1,
         5,
         ParseHex("05 00 01 E2 40 00 01 00 01 01"),
         "CONFIGURAÇÃO DO HODÔMETRO GPS",
         {{"CfgHodometroGPS", "123456"},
          {"CfgHodometroGPSHab", "[x]"},
          {"CfgHodometroGPSDesab", "[ ]"}}},
        {5,
         "TabSheet5",
         -1,
         6,
         ParseHex("06 00 00 00 00 3C 00 50"),
         "CONFIGURAÇÃO EXCESSO VELOCIDADE",
         {{"CfgExcessoVelHab", "[ ]"},
          {"CfgExcessoVelDesab", "[x]"},
          {"CfgExcessoVelTempo", "60"},
          {"CfgExcessoVelValor", "80"}}},
        {6,
         "TabSheet6",
         -1,
         7,
         ParseHex("07 02 00 00"),
         "CONFIGURAÇÃO MODO SLEEP",
         {{"CfgModoSleepHab", "[ ]"}, {"CfgModoSleepDesab", "[x]"}}},
        {9,
         "TabSheet24",
         -1,
         11,
         ParseHex("0B 01 02 0A 14"),
         "CONFIGURAÇÃO ACELERAÇÃO E DESACELERAÇÃO",
         {{"CfgAceleracaoHab", "[x]"},
          {"CfgDesaceleracaoHab", "[ ]"},
          {"CfgValorAceleracao", "10"},
          {"CfgValorDesaceleracao", "20"}}},
        {10,
         "TabSheet26",
         -1,
         13,
         ParseHex("0D 01 01 68"),
         "CONFIGURAÇÃO DETECÇÃO DE CURVA",
         {{"CfgDetectarCurvaHab", "[x]"},
          {"CfgDetectarCurvaDesab", "[ ]"},
          {"CfgDetectarCurvaValor", "360"}}},
        {11,
         "TabSheet27",
         -1,
         12,
         ParseHex("0C 00 01 00 50 05 0A 0F 14 19 1E FF"),
         "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO",
         {{"CfgTipoBloqueioSeco", "[ ]"},
          {"CfgTipoBloqueioProgressivo", "[x]"},
          {"CfgBloquearAbaixoVelocidade", "[x]"},
          {"CfgVelocidadeBloquear", "80"},
          {"CfgTempoBloqueioProgressivo1", "5"},
          {"CfgTempoBloqueioProgressivo2", "10"},
          {"CfgTempoBloqueioProgressivo3", "15"},
          {"CfgTempoBloqueioProgressivo4", "20"},
          {"CfgTempoBloqueioProgressivo5", "25"},
          {"CfgTempoBloqueioProgressivo6", "30"},
          {"CfgTempoBloqueioProgressivo7", "255"}}},
    };
    // The tracker is identified, so every page may read.
    OpenAndIdentify();
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.title);
        page.Show(c.tabSheet, c.subTab);
        page.Click("BtnLer", c.page);
        // Takes the next frame the configurator sent off the link.
        const RawFrame request = NextFrame();
        EXPECT_EQ(request.code, 0x8D);
        EXPECT_EQ(request.payload, std::vector<std::uint8_t>{c.identifier});
        // The page waits for the answer as it was.
        EXPECT_FALSE(page.InEditMode(c.page));
        Deliver(0x07, c.reply);
        EXPECT_EQ(page.StatusText(), c.title);
        EXPECT_EQ(page.StatusColour(), kGreen);
        page.ExpectShown(c.shown);
        // Reading changes no mode and enables nothing.
        EXPECT_FALSE(page.InEditMode(c.page));
        ExpectEnabled(PageOf(c.page).controls, false);
    }
    // Reads never leave a write pending.
    EXPECT_FALSE(main().writePending());
}

struct WriteCase {
    int page;
    const char* tabSheet;
    int subTab;
    std::vector<std::uint8_t> readFirst;  // a record the page shows before it is edited
    std::vector<Input> inputs;
    const char* record;
};

// Editar enters edit mode, disables itself and enables the page's controls. Gravar sends frame
// 0x8E with the encoded record, leaves edit mode, disables the controls and marks a write pending.
// An acknowledgement in frame 0x06 then clears it and shows success in green. Constant bytes a
// reply carried, such as 12 34 56 78, never reach the write.
TEST_F(ConfigPagesTest, EditWriteAndAcknowledge) {
    const WriteCase cases[] = {
        {2,
         "TabSheet2",
         -1,
         {},
         {{"CfgTimerMsgTrackingIgnOn", "60"},
          {"CfgTimerMsgTrackingIgnOff", "4294967295"},
          {"CfgTimerInicioModoSleep", "300"},
          {"CfgDistMsgTracking", "0"},
          {"CfgTimerMsgTrackingSleep", "120"}},
         "02 00 00 00 3C FF FF FF FF 00 00 01 2C 00 00 00 00 00 00 00 78"},
        {3, "TabSheet3", 1, {}, {{"CfgSomenteApnConfigDesab", kClick}}, "21 1A"},
        // The fixed words go out as 00 01 00 01 whatever the tracker sent there.
        {4,
         "TabSheet4",
         -1,
         ParseHex("05 00 00 00 01 12 34 56 78 01"),
         {{"CfgHodometroGPS", "4294967295"}, {"CfgHodometroGPSDesab", kClick}},
         "05 FF FF FF FF 00 01 00 01 00"},
        {5,
         "TabSheet5",
         -1,
         {},
         {{"CfgExcessoVelHab", kClick}, {"CfgExcessoVelTempo", "0"}, {"CfgExcessoVelValor", "255"}},
         "06 01 00 00 00 00 00 FF"},
        {6, "TabSheet6", -1, ParseHex("07 00 12 34"), {{"CfgModoSleepHab", kClick}}, "07 01 00 00"},
        {9,
         "TabSheet24",
         -1,
         {},
         {{"CfgDesaceleracaoHab", kClick},
          {"CfgValorAceleracao", "1"},
          {"CfgValorDesaceleracao", "255"}},
         "0B 00 01 01 FF"},
        {10,
         "TabSheet26",
         -1,
         {},
         {{"CfgDetectarCurvaHab", kClick}, {"CfgDetectarCurvaValor", "360"}},
         "0D 01 01 68"},
        {11,
         "TabSheet27",
         -1,
         {},
         {{"CfgTipoBloqueioSeco", kClick},
          {"CfgBloquearAbaixoVelocidade", kClick},
          {"CfgVelocidadeBloquear", "255"},
          {"CfgTempoBloqueioProgressivo1", "0"},
          {"CfgTempoBloqueioProgressivo2", "1"},
          {"CfgTempoBloqueioProgressivo3", "2"},
          {"CfgTempoBloqueioProgressivo4", "3"},
          {"CfgTempoBloqueioProgressivo5", "4"},
          {"CfgTempoBloqueioProgressivo6", "5"},
          {"CfgTempoBloqueioProgressivo7", "6"}},
         "0C 01 01 00 FF 00 01 02 03 04 05 06"},
    };
    OpenAndIdentify();
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.record);
        page.Show(c.tabSheet, c.subTab);
        // Some cases first deliver a record without any read, so the edit starts from values the
        // tracker sent.
        if (!c.readFirst.empty()) {
            Deliver(0x07, c.readFirst);
        }
        // Page 3's sub-tab selects which controls edit mode must enable; other pages use set 0.
        const std::vector<const char*> controls = ControlsOf(c.page, c.subTab < 0 ? 0 : c.subTab);
        page.Click("BtnEditar", c.page);
        EXPECT_TRUE(page.InEditMode(c.page));
        EXPECT_FALSE(page.Find(QStringLiteral("BtnEditar%1").arg(c.page))->isEnabled());
        ExpectEnabled(controls, true);
        page.Set(c.inputs);
        page.Click("BtnGravar", c.page);

        const RawFrame write = NextFrame();
        EXPECT_EQ(write.code, 0x8E);
        EXPECT_EQ(HexOf(write.payload), c.record);
        EXPECT_FALSE(page.InEditMode(c.page));
        EXPECT_TRUE(page.Find(QStringLiteral("BtnEditar%1").arg(c.page))->isEnabled());
        ExpectEnabled(controls, false);
        // The write stays pending until an answer arrives.
        EXPECT_TRUE(main().writePending());

        Deliver(0x06, {});
        EXPECT_FALSE(main().writePending());
        EXPECT_EQ(page.StatusText(), "COMANDO RECEBIDO COM SUCESSO");
        EXPECT_EQ(page.StatusColour(), kGreen);
        // Back to a neutral label for the next case.
        page.Click("BtnLer", 5);
        // Discards the read request so the next case's NextFrame sees its own write.
        NextFrame();
        // A rejection turns the label red, so the next case's green can only come from its own
        // acknowledgement.
        Deliver(0x15, {});
        ASSERT_EQ(page.StatusColour(), kRed);
    }
}

TEST_F(ConfigPagesTest, AnswersToWritesAndReads) {
    OpenAndIdentify();
    // Shows the page, edits, sets the inputs and writes, then expects a write frame and a pending
    // write.
    auto write = [&](int number, const char* tabSheet, const std::vector<Input>& inputs) {
        page.Show(tabSheet);
        page.Click("BtnEditar", number);
        page.Set(inputs);
        page.Click("BtnGravar", number);
        EXPECT_EQ(NextFrame().code, 0x8E);
        EXPECT_TRUE(main().writePending());
    };
    // Clicks Ler and expects the read frame.
    auto read = [&](int number) {
        page.Click("BtnLer", number);
        EXPECT_EQ(NextFrame().code, 0x8D);
    };

    // An acknowledgement or a rejection before any request since the port opened changes
    // nothing, not even the colour: it is counted.
    Deliver(0x06, {});
    // 0x06 and 0x15 arriving before any request both count as unsolicited, and the label keeps its
    // empty text and its blue.
    Deliver(0x15, {});
    EXPECT_EQ(page.StatusText(), "");
    EXPECT_EQ(page.StatusColour(), kBlue);
    // The counter holds both stray answers.
    EXPECT_EQ(main().configPages().workflow().unsolicitedAnswers(), 2u);

    // A request shows the waiting text in blue.
    write(6, "TabSheet6", {});
    EXPECT_EQ(page.StatusText(), "AGUARDANDO RESPOSTA DO EQUIPAMENTO...");
    EXPECT_EQ(page.StatusColour(), kBlue);

    // A rejection of a write, then of a read (0x95 and 0x15 alike). The rejected write reads
    // its record back at once.
    Deliver(0x95, {});
    // A rejection while a write is pending belongs to the write: red error text, and the pending
    // write is cleared.
    EXPECT_EQ(page.StatusText(), "ERRO AO GRAVAR OS DADOS");
    EXPECT_EQ(page.StatusColour(), kRed);
    EXPECT_FALSE(main().writePending());
    // The read-back carries 07, the identifier of the sleep record the write was for.
    const RawFrame readBack = NextFrame();
    EXPECT_EQ(readBack.code, 0x8D);
    EXPECT_EQ(HexOf(readBack.payload), "07");
    // With no write pending, a rejection is taken as the read's.
    read(6);
    Deliver(0x15, {});
    EXPECT_EQ(page.StatusText(), "ERRO AO LER A CONFIGURAÇÃO");

    // A read right after a write: the rejection is the read's.
    write(6, "TabSheet6", {});
    // Sending a read ends the pending write, so the next rejection is the read's.
    read(2);
    EXPECT_FALSE(main().writePending());
    Deliver(0x15, {});
    EXPECT_EQ(page.StatusText(), "ERRO AO LER A CONFIGURAÇÃO");
    EXPECT_EQ(page.StatusColour(), kRed);

    // Two writes on two pages, two acknowledgements (0x86, then 0x06): the first shows, the
    // second finds nothing pending.
    write(6, "TabSheet6", {});
    // The second write replaces the first as the pending one, and the first acknowledgement clears
    // it.
    write(10, "TabSheet26", {{"CfgDetectarCurvaValor", "90"}});
    Deliver(0x86, {});
    EXPECT_EQ(page.StatusText(), "COMANDO RECEBIDO COM SUCESSO");
    EXPECT_EQ(page.StatusColour(), kGreen);
    EXPECT_FALSE(main().writePending());
    // A sleep record arriving now shows its title in place of the success text.
    Deliver(0x07, ParseHex("07 01 00 00"));
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO MODO SLEEP");
    // Nothing is pending, so this acknowledgement changes nothing.
    Deliver(0x06, {});
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO MODO SLEEP");
}

// A good curve record fills the page (0x005A = 90) and a rejection turns the label red. After
// that, each malformed reply (wrong length, unknown identifier or empty) leaves every field as it
// was and shows the read error in red.
TEST_F(ConfigPagesTest, RepliesThatFitNoRecordChangeNothing) {
    OpenAndIdentify();
    page.Show("TabSheet26");
    page.Click("BtnLer", 10);
    EXPECT_EQ(NextFrame().code, 0x8D);
    Deliver(0x07, ParseHex("0D 01 00 5A"));
    page.Click("BtnLer", 10);
    EXPECT_EQ(NextFrame().code, 0x8D);
    Deliver(0x15, {});  // a red label, to see that nothing turns it green
    // What the good record 0D 01 00 5A left on the page: box on, angle 90.
    const std::vector<Shown> before = {{"CfgDetectarCurvaHab", "[x]"},
                                       {"CfgDetectarCurvaDesab", "[ ]"},
                                       {"CfgDetectarCurvaValor", "90"}};
    const std::vector<std::uint8_t> replies[] = {
        ParseHex("0D 00 01 68 00"),  // one byte too long
        ParseHex("0D 00 01"),        // one byte too short
        ParseHex("03 00 01 68"),     // unknown identifiers
        ParseHex("08 00 01 68"),    ParseHex("22 00"), ParseHex("0E 00 01 68"), {},  // empty
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(HexOf(reply));
        Deliver(0x07, reply);
        page.ExpectShown(before);
        EXPECT_EQ(page.StatusText(), "ERRO AO LER A CONFIGURAÇÃO");
        EXPECT_EQ(page.StatusColour(), kRed);
    }
}

// Without identification only the speeding page reads, sending identifier 6; every other page
// shows an error box and sends nothing.
TEST_F(ConfigPagesTest, ReadNeedsTheTrackerExceptOnTheSpeedingPage) {
    OpenAndTakeRequest();  // not identified
    for (const PageInfo& info : kPages) {
        SCOPED_TRACE(info.tabSheet);
        page.Show(info.tabSheet);
        page.Click("BtnLer", info.number);
        if (info.number == 5) {
            const RawFrame request = NextFrame();
            EXPECT_EQ(request.code, 0x8D);
            EXPECT_EQ(request.payload, std::vector<std::uint8_t>{6});
            EXPECT_TRUE(prompts.Take().empty());
        } else {
            EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Equipamento não conectado.")}));
        }
    }
    // Apart from the speeding page's request, taken above, nothing went out.
    ExpectNothingSent();
}

TEST_F(ConfigPagesTest, ReadWithThePortClosedStillEndsTheWaitForAWrite) {
    OpenAndIdentify();
    page.Click("BtnEditar", 6);
    page.Click("BtnGravar", 6);
    EXPECT_EQ(NextFrame().code, 0x8E);
    ASSERT_TRUE(main().writePending());
    // The port closes while the link still reports the tracker, so the port check is what refuses
    // the read.
    ClosePortKeepingTheDevice();
    page.Click("BtnLer", 2);
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Porta serial não está aberta.")}));
    // The pending write ends even though the read never went out.
    EXPECT_FALSE(main().writePending());
    // Without a tracker the speeding page still needs the port.
    for (int tick = 0; tick < 5; ++tick) {
        // Polling ticks with the port closed; the assertion below requires that they leave no
        // device on the link.
        main().TimerPollingTimer();
    }
    ASSERT_FALSE(link.IsDeviceConnected());
    // With neither a port nor a tracker, the speeding page reports the closed port.
    page.Click("BtnLer", 5);
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Porta serial não está aberta.")}));
}

// With the port closed, Editar shows an error and no page enters edit mode; once the port is open,
// every page can edit even without identification.
TEST_F(ConfigPagesTest, EditNeedsThePortButNotTheTracker) {
    for (const PageInfo& info : kPages) {
        page.Click("BtnEditar", info.number);
        EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Porta serial não está aberta.")}));
        EXPECT_FALSE(page.InEditMode(info.number)) << info.tabSheet;
    }
    OpenAndTakeRequest();  // not identified
    for (const PageInfo& info : kPages) {
        page.Click("BtnEditar", info.number);
        EXPECT_TRUE(page.InEditMode(info.number)) << info.tabSheet;
        // Set 0 of each page is checked here; page 3's other sub-tab is checked below.
        ExpectEnabled(ControlsOf(info.number, 0), true);
    }
    // A page in edit mode ignores "Editar Config": the other sub-tab's buttons stay off.
    page.Show("TabSheet3", 1);
    // Page 3 is already editing, so this click enables nothing on its second sub-tab.
    page.Click("BtnEditar", 3);
    ExpectEnabled(ControlsOf(3, 1), false);
    // Writing needs the tracker; the page stays in edit mode and nothing goes out.
    page.Show("TabSheet26");
    page.Set({{"CfgDetectarCurvaValor", "10"}});
    page.Click("BtnGravar", 10);
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Equipamento não conectado.")}));
    EXPECT_TRUE(page.InEditMode(10));
    EXPECT_FALSE(main().writePending());
    ExpectNothingSent();
}

TEST_F(ConfigPagesTest, WriteOutsideEditModeDoesNothing) {
    OpenAndIdentify();
    for (const PageInfo& info : kPages) {
        // Calls the handler directly, since the button itself is disabled outside edit mode, so
        // the handler must refuse on its own.
        main().configPages().BtnGravarClick(info.number);
    }
    EXPECT_FALSE(main().writePending());
    ExpectNothingSent();
}

// With the port closed nothing can reach the tracker: "Gravar Config" says so and leaves the
// page being edited, with no write waiting for an answer.


// The tracker never answers: the reply time-out (stepped here) says so in red, and a write
// reads its record back once so the page shows what the tracker holds.
TEST_F(ConfigPagesTest, AnUnansweredRequestSaysSoAndAWriteReadsBack) {
    // The reply timer is stepped by hand. On a read it shows the time-out in red and sends nothing
    // more. On a write it also clears the pending write and sends one read-back, whose answer
    // refills the page and stops the timer.
    OpenAndIdentify();
    ConfigPages& pages = main().configPages();
    page.Show("TabSheet26");
    page.Click("BtnLer", 10);
    EXPECT_EQ(NextFrame().code, 0x8D);
    // The read starts the reply timer.
    EXPECT_TRUE(pages.replyTimer()->isActive());
    // Fires the time-out as if the timer had run out.
    pages.TimerRespostaTimer();
    EXPECT_EQ(page.StatusText(), "O EQUIPAMENTO NÃO RESPONDEU AO COMANDO");
    EXPECT_EQ(page.StatusColour(), kRed);
    ExpectNothingSent();

    page.Click("BtnEditar", 10);
    page.Set({{"CfgDetectarCurvaValor", "90"}});
    page.Click("BtnGravar", 10);
    EXPECT_EQ(NextFrame().code, 0x8E);
    ASSERT_TRUE(main().writePending());
    pages.TimerRespostaTimer();
    EXPECT_FALSE(main().writePending());
    EXPECT_EQ(page.StatusText(), "O EQUIPAMENTO NÃO RESPONDEU AO COMANDO");
    const RawFrame readBack = NextFrame();
    EXPECT_EQ(readBack.code, 0x8D);
    // The read-back asks for 0D, the curve record the write was for.
    EXPECT_EQ(HexOf(readBack.payload), "0D");
    // The answer to the read back shows what the tracker holds.
    Deliver(0x07, ParseHex("0D 01 00 3C"));
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO DETECÇÃO DE CURVA");
    // 0x003C is 60, replacing the 90 that was written.
    page.ExpectShown({{"CfgDetectarCurvaValor", "60"}});
    // The answer stops the timer.
    EXPECT_FALSE(pages.replyTimer()->isActive());
    // A late acknowledgement of the lost write is not taken for its success.
    Deliver(0x06, {});
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO DETECÇÃO DE CURVA");
}

// A write cut off by closing the port: on the next port a stray acknowledgement is counted and
// shown nowhere.
TEST_F(ConfigPagesTest, APendingWriteDiesWithThePort) {
    OpenAndIdentify();
    page.Show("TabSheet6");
    page.Click("BtnEditar", 6);
    page.Click("BtnGravar", 6);
    EXPECT_EQ(NextFrame().code, 0x8E);
    ASSERT_TRUE(main().writePending());
    // Closing the port ends the pending write and stops the reply timer, so after reopening the
    // acknowledgement below is the only unsolicited answer.
    main().MenuSerialFecharClick();
    EXPECT_FALSE(main().writePending());
    EXPECT_FALSE(main().configPages().replyTimer()->isActive());
    Open();
    Deliver(0x06, {});
    EXPECT_NE(page.StatusText(), "COMANDO RECEBIDO COM SUCESSO");
    EXPECT_EQ(main().configPages().workflow().unsolicitedAnswers(), 1u);
}

TEST_F(ConfigPagesTest, ChangingTabsClearsTheStatusLine) {
    OpenAndIdentify();
    page.Show("TabSheet6");
    page.Click("BtnLer", 6);
    NextFrame();
    Deliver(0x07, ParseHex("07 01 00 00"));
    ASSERT_EQ(page.StatusText(), "CONFIGURAÇÃO MODO SLEEP");
    // Switching to another page's tab empties the status line a read had set.
    page.Show("TabSheet26");
    EXPECT_EQ(page.StatusText(), "");
}

}  // namespace
}  // namespace travo::test
