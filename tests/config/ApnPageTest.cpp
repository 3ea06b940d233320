// The SIM card page: the APN text command, its refusals, the APN mode and its question.
#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace travo::test {
namespace {

struct ApnCase {
    const char* apn;
    const char* user;
    const char* password;
    std::string line;
};

TEST_F(ConfigPagesTest, ApnTextsGoStraightToThePortAsOneLatin1Command) {
    const ApnCase cases[] = {
        {"a", "", "", "AT+CFG#apn,a,,#\r"},
        {"internet", "", "secret", "AT+CFG#apn,internet,,secret#\r"},
        {"internet", "tim", "", "AT+CFG#apn,internet,tim,#\r"},
        {"zap.vivo.com.br", "vivo", "vivo", "AT+CFG#apn,zap.vivo.com.br,vivo,vivo#\r"},
        {"ação", "usuário", "", "AT+CFG#apn,a\xE7\xE3o,usu\xE1rio,#\r"},
    };
    OpenAndIdentify();
    page.Show("TabSheet3", 0);
    for (const ApnCase& c : cases) {
        SCOPED_TRACE(c.apn);
        page.Click("BtnEditar", 3);
        page.Set({{"CfgAPN", c.apn}, {"CfgUserName", c.user}, {"CfgPassword", c.password}});
        page.Click("BtnGravar", 3);
        EXPECT_EQ(NextLine(), c.line);
        EXPECT_FALSE(page.InEditMode(3));
        ExpectEnabled(ControlsOf(3, 0), false);
        EXPECT_TRUE(main().writePending());
        Deliver(0x06, {});
        EXPECT_EQ(page.StatusText(), "COMANDO RECEBIDO COM SUCESSO");
        EXPECT_EQ(page.StatusColour(), kGreen);
    }
}

ShownPrompt Refusal(const char* field, const char* character) {
    return ErrorBox(
        (std::string("Campo ") + field + " com caractere não aceito: " + character +
         ".\n\nOs campos APN, Usuário e Senha não aceitam vírgula (,), cerquilha (#), caracteres "
         "de controle nem caracteres fora do conjunto Latin-1.")
            .c_str());
}

// A ',' or '#' would shift the command's fields on the tracker, a character beyond Latin-1
// cannot be sent as one byte, and a control character would cut the line: all are refused
// before anything is sent.
TEST_F(ConfigPagesTest, ApnTextsTheCommandCannotCarryAreRefused) {
    struct Case {
        std::vector<std::uint8_t> readFirst;
        std::vector<Input> inputs;
        ShownPrompt box;
        const char* focused;
    };
    const Case cases[] = {
        {{},
         {{"CfgAPN", ""}, {"CfgUserName", "u"}, {"CfgPassword", "p"}},
         ErrorBox("Campo APN vazio, inválido."),
         "CfgAPN"},
        {{},
         {{"CfgAPN", "a,b"}, {"CfgUserName", ""}, {"CfgPassword", ""}},
         Refusal("APN", "\",\""),
         "CfgAPN"},
        {{},
         {{"CfgAPN", "apn"}, {"CfgUserName", "us#er"}, {"CfgPassword", ""}},
         Refusal("Usuário", "\"#\""),
         "CfgUserName"},
        {{},
         {{"CfgAPN", "apn"}, {"CfgUserName", ""}, {"CfgPassword", "p,w"}},
         Refusal("Senha", "\",\""),
         "CfgPassword"},
        {{},
         {{"CfgAPN", "apn"}, {"CfgUserName", "ok"}, {"CfgPassword", "€uro"}},
         Refusal("Senha", "\"€\""),
         "CfgPassword"},
        {{},
         {{"CfgAPN", "apn"}, {"CfgUserName", "😀"}, {"CfgPassword", ""}},
         Refusal("Usuário", "\"😀\""),
         "CfgUserName"},
        // Read from the tracker, a carriage return would end the command early.
        {ApnRecord("ap\rn", "", ""), {}, Refusal("APN", "U+000D"), "CfgAPN"},
    };
    ShowActive();
    OpenAndIdentify();
    page.Show("TabSheet3", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box.text.toStdString());
        if (!c.readFirst.empty()) {
            Deliver(0x07, c.readFirst);
        }
        page.Click("BtnEditar", 3);
        page.Set(c.inputs);
        page.Find("BtnLimpar3")->setFocus();
        page.Click("BtnGravar", 3);
        EXPECT_EQ(prompts.Take(), (std::vector{c.box}));
        EXPECT_TRUE(WaitFor([&] { return Focused() == page.Find(c.focused); }));
        EXPECT_TRUE(page.InEditMode(3));
        ExpectEnabled(ControlsOf(3, 0), true);
        EXPECT_FALSE(main().writePending());
    }
    ExpectNothingSent();
}

TEST_F(ConfigPagesTest, OnlyTheConfigurableApnIsConfirmedFirst) {
    const ShownPrompt question{
        QStringLiteral("Configuração"),
        QStringLiteral("Deseja usar somente a APN Configurável?\n\nSe a APN estiver configurada "
                       "de forma errada, o rastreador NÃO irá comunicar com o sistema."),
        PromptIcon::Question};
    struct Case {
        const char* what;
        const char* choose;  // nullptr: neither button
        const char* answer;  // nullptr: no question expected
        const char* record;  // nullptr: nothing sent
    };
    const Case cases[] = {
        {"No keeps the page in edit mode", "CfgSomenteApnConfigHab", "no", nullptr},
        {"Yes writes 0", "CfgSomenteApnConfigHab", "yes", "21 00"},
        {"internal APNs too: no question", "CfgSomenteApnConfigDesab", nullptr, "21 1A"},
        {"neither button: no question, 0", nullptr, nullptr, "21 00"},
    };
    OpenAndIdentify();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A write of another page still waiting for its answer.
        page.Show("TabSheet6");
        page.Click("BtnEditar", 6);
        page.Click("BtnGravar", 6);
        EXPECT_EQ(NextFrame().code, 0x8E);

        page.Show("TabSheet3", 1);
        page.Click("BtnLimpar", 3);
        page.Click("BtnEditar", 3);
        if (c.choose != nullptr) {
            page.Set({{c.choose, kClick}});
        }
        if (c.answer != nullptr) {
            prompts.answers.push_back(QString::fromLatin1(c.answer));
        }
        page.Click("BtnGravar", 3);
        EXPECT_EQ(prompts.Take(),
                  c.answer != nullptr ? std::vector{question} : std::vector<ShownPrompt>{});
        EXPECT_TRUE(main().writePending());
        if (c.record == nullptr) {
            EXPECT_TRUE(page.InEditMode(3));
            ExpectEnabled(ControlsOf(3, 1), true);
            ExpectNothingSent();
            Deliver(0x06, {});
            continue;  // the next case finds the page still in edit mode
        }
        const RawFrame write = NextFrame();
        EXPECT_EQ(write.code, 0x8E);
        EXPECT_EQ(HexOf(write.payload), c.record);
        EXPECT_FALSE(page.InEditMode(3));
        ExpectEnabled(ControlsOf(3, 1), false);
        Deliver(0x06, {});
    }
}

TEST_F(ConfigPagesTest, SimcardButtonsActOnTheSubTabShown) {
    OpenAndIdentify();
    // "Ler Config" asks for the record of the sub-tab shown.
    page.Show("TabSheet3", 0);
    page.Click("BtnLer", 3);
    EXPECT_EQ(NextFrame().payload, std::vector<std::uint8_t>{4});
    page.Show("TabSheet3", 1);
    page.Click("BtnLer", 3);
    EXPECT_EQ(NextFrame().payload, std::vector<std::uint8_t>{33});

    // A reply fills its own sub-tab, whichever is shown.
    Deliver(0x07, ApnRecord("internet", "tim", "tim"));
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO DO SIMCARD APN");
    page.Show("TabSheet3", 0);
    Deliver(0x07, ParseHex("21 05"));
    EXPECT_EQ(page.StatusText(), "CONFIGURAÇÃO APN AUTOMÁTICA");
    page.ExpectShown({{"CfgAPN", "internet"},
                      {"CfgUserName", "tim"},
                      {"CfgPassword", "tim"},
                      {"CfgSomenteApnConfigDesab", "[ ]"},
                      {"CfgSomenteApnConfigHab", "[x]"}});

    // "Limpar Campos" clears the sub-tab shown only.
    page.Click("BtnLimpar", 3);
    page.ExpectShown({{"CfgAPN", ""}, {"CfgSomenteApnConfigHab", "[x]"}});
    Deliver(0x07, ApnRecord("internet", "", ""));
    page.Show("TabSheet3", 1);
    page.Click("BtnLimpar", 3);
    page.ExpectShown({{"CfgAPN", "internet"},
                      {"CfgSomenteApnConfigDesab", "[ ]"},
                      {"CfgSomenteApnConfigHab", "[ ]"}});

    // Edit on "APN", write on "Configuração": the APN mode goes out, and only the radio
    // buttons are switched off; the APN fields stay on though the page left edit mode.
    Deliver(0x07, ParseHex("21 1A"));
    page.Show("TabSheet3", 0);
    page.Click("BtnEditar", 3);
    page.Show("TabSheet3", 1);
    page.Click("BtnGravar", 3);
    EXPECT_EQ(HexOf(NextFrame().payload), "21 1A");
    EXPECT_FALSE(page.InEditMode(3));
    ExpectEnabled(ControlsOf(3, 0), true);
    ExpectEnabled(ControlsOf(3, 1), false);
}

// A failed write of the APN command is a failed port write like any other: the port is
// closed, the port menu rebuilt and the error shown.
TEST_F(ConfigPagesTest, ApnCommandWriteFailureClosesThePort) {
    OpenAndIdentify();
    page.Show("TabSheet3", 0);
    page.Click("BtnEditar", 3);
    page.Set({{"CfgAPN", "internet"}});
    // Without the event loop nothing drains the transmit buffer: fill it up to a few bytes.
    std::vector<std::uint8_t> payload(256, 0x55);
    for (qint64 free = link.port().freeTransmitSpace(); free >= 23;
         free = link.port().freeTransmitSpace()) {
        const auto length = static_cast<std::uint16_t>(std::min<qint64>(256, (free - 23) / 2));
        ASSERT_TRUE(link.SendFrame(0x8E, std::span(payload.data(), length)));
    }
    ASSERT_LT(link.port().freeTransmitSpace(), 23);
    page.Click("BtnGravar", 3);
    EXPECT_FALSE(link.port().isOpen());
    EXPECT_FALSE(link.linkReady());
    EXPECT_TRUE(main().findChild<QAction*>("MenuSerialAbrir")->isEnabled());
    EXPECT_FALSE(main().findChild<QAction*>("MenuSerialFechar")->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !prompts.shown.empty(); }));
    EXPECT_EQ(prompts.Take(), (std::vector{ErrorBox("Erro ao tentar escrever na porta.")}));
    // As after a failed frame write: the page has left edit mode; with the port closed no
    // answer can come, so nothing is pending.
    EXPECT_FALSE(page.InEditMode(3));
    EXPECT_FALSE(main().writePending());
}

}  // namespace
}  // namespace travo::test
