// The settings pages against the real tracker emulator: the configurator reads, edits and
// writes every page over a real pseudo-terminal found by the real port scan, and the emulator's
// settings store ("record <id> <hex>" lines on its standard output) shows what it took.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <map>

#include "PageDriver.h"
#include "config/ConfigCodec.h"
#include "support_qt/AppFixture.h"
#include "ui/config/ConfigPages.h"

namespace travo::test {
namespace {

struct PageCase {
    int page;
    const char* tabSheet;
    int subTab;
    std::uint8_t identifier;
    const char* title;
    std::vector<Input> inputs;
    const char* answer;  // to the confirmation, when one is asked
    std::vector<std::uint8_t> stored;
};

// A new value for every field of every page (the emulator starts from its own defaults).
const std::vector<PageCase>& Cases() {
    static const std::vector<PageCase> cases = {
        {2,
         "TabSheet2",
         -1,
         2,
         "CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO",
         {{"CfgTimerMsgTrackingIgnOn", "30"},
          {"CfgTimerMsgTrackingIgnOff", "4294967295"},
          {"CfgTimerInicioModoSleep", "600"},
          {"CfgDistMsgTracking", "0"},
          {"CfgTimerMsgTrackingSleep", "1"}},
         nullptr,
         ParseHex("02 00 00 00 1E FF FF FF FF 00 00 02 58 00 00 00 00 00 00 00 01")},
        {3,
         "TabSheet3",
         0,
         4,
         "CONFIGURAÇÃO DO SIMCARD APN",
         {{"CfgAPN", "claro.com.br"}, {"CfgUserName", "usuário"}, {"CfgPassword", ""}},
         nullptr,
         ApnRecord("claro.com.br", "usu\xE1rio", "")},
        {3,
         "TabSheet3",
         1,
         33,
         "CONFIGURAÇÃO APN AUTOMÁTICA",
         {{"CfgSomenteApnConfigHab", kClick}},
         "yes",
         ParseHex("21 00")},
        {4,
         "TabSheet4",
         -1,
         5,
         "CONFIGURAÇÃO DO HODÔMETRO GPS",
         {{"CfgHodometroGPS", "0"}, {"CfgHodometroGPSDesab", kClick}},
         nullptr,
         ParseHex("05 00 00 00 00 00 01 00 01 00")},
        {5,
         "TabSheet5",
         -1,
         6,
         "CONFIGURAÇÃO EXCESSO VELOCIDADE",
         {{"CfgExcessoVelDesab", kClick},
          {"CfgExcessoVelTempo", "65535"},
          {"CfgExcessoVelValor", "255"}},
         nullptr,
         ParseHex("06 00 00 00 FF FF 00 FF")},
        {6,
         "TabSheet6",
         -1,
         7,
         "CONFIGURAÇÃO MODO SLEEP",
         {{"CfgModoSleepDesab", kClick}},
         nullptr,
         ParseHex("07 00 00 00")},
        // Both detections are on at start: one click turns acceleration off.
        {9,
         "TabSheet24",
         -1,
         11,
         "CONFIGURAÇÃO ACELERAÇÃO E DESACELERAÇÃO",
         {{"CfgAceleracaoHab", kClick},
          {"CfgValorAceleracao", "200"},
          {"CfgValorDesaceleracao", "1"}},
         nullptr,
         ParseHex("0B 00 01 C8 01")},
        {10,
         "TabSheet26",
         -1,
         13,
         "CONFIGURAÇÃO DETECÇÃO DE CURVA",
         {{"CfgDetectarCurvaDesab", kClick}, {"CfgDetectarCurvaValor", "360"}},
         nullptr,
         ParseHex("0D 00 01 68")},
        // Progressivo and "only below" at start.
        {11,
         "TabSheet27",
         -1,
         12,
         "CONFIGURAÇÃO BLOQUEIO PROGRESSIVO",
         {{"CfgTipoBloqueioSeco", kClick},
          {"CfgBloquearAbaixoVelocidade", kClick},
          {"CfgVelocidadeBloquear", "255"},
          {"CfgTempoBloqueioProgressivo1", "0"},
          {"CfgTempoBloqueioProgressivo2", "1"},
          {"CfgTempoBloqueioProgressivo3", "2"},
          {"CfgTempoBloqueioProgressivo4", "3"},
          {"CfgTempoBloqueioProgressivo5", "4"},
          {"CfgTempoBloqueioProgressivo6", "5"},
          {"CfgTempoBloqueioProgressivo7", "255"}},
         nullptr,
         ParseHex("0C 01 00 00 FF 00 01 02 03 04 05 FF")},
    };
    return cases;
}

class ConfigEmulatorTest : public AppFixture {
protected:
    // Starts the emulator, opens its port and waits for the tracker's identification.
    void Start(const std::vector<std::string>& options) {
        OpenEmulator(options);
        for (int round = 0; round < 3 && !link.IsDeviceConnected(); ++round) {
            if (!WaitFor([&] { return link.IsDeviceConnected(); }, 1000)) {
                link.SendFrame(0x84);
            }
        }
        ASSERT_TRUE(link.IsDeviceConnected());
    }

    // Clicks "Ler Config" and waits for the record's title.
    void Read(const PageCase& c) {
        page.status()->clear();
        page.Click("BtnLer", c.page);
        ASSERT_TRUE(WaitFor([&] { return page.StatusText() == c.title; }))
            << "status: " << page.StatusText();
        EXPECT_EQ(page.StatusColour(), kGreen);
    }

    // The page shows the record the emulator holds, field by field.
    void ExpectPageShows(const std::vector<std::uint8_t>& record) {
        const auto decoded = DecodeConfigRecord(record.data(), record.size());
        ASSERT_TRUE(decoded.has_value()) << HexOf(record);
        for (std::size_t k = 0; k < decoded->values.size(); ++k) {
            const ConfigField& field = decoded->record->fields[k];
            const ConfigFieldValue& value = decoded->values[k];
            switch (field.kind) {
                case ConfigFieldKind::Number:
                    EXPECT_EQ(page.State(field.objectName), value.text) << field.objectName;
                    break;
                case ConfigFieldKind::Text:
                    EXPECT_EQ(page.Find<QLineEdit>(field.objectName)->text(),
                              QString::fromLatin1(value.text.c_str()))
                        << field.objectName;
                    break;
                case ConfigFieldKind::CheckBox:
                case ConfigFieldKind::RadioPair:
                    EXPECT_EQ(page.State(field.objectName), value.on ? "[x]" : "[ ]")
                        << field.objectName;
                    if (field.kind == ConfigFieldKind::RadioPair) {
                        EXPECT_EQ(page.State(field.otherName), value.on ? "[ ]" : "[x]")
                            << field.otherName;
                    }
                    break;
            }
        }
    }

    void EditAndWrite(const PageCase& c) {
        page.Click("BtnEditar", c.page);
        ASSERT_TRUE(page.InEditMode(c.page));
        page.Set(c.inputs);
        if (c.answer != nullptr) {
            prompts.answers.push_back(QString::fromLatin1(c.answer));
        }
        page.Click("BtnGravar", c.page);
        if (c.answer != nullptr) {
            EXPECT_EQ(prompts.Take().size(), 1u);
        }
        EXPECT_FALSE(page.InEditMode(c.page));
        EXPECT_TRUE(main().writePending());
    }

    PageDriver page{windows};
};

TEST_F(ConfigEmulatorTest, EveryPageReadsWritesAndReadsBack) {
    Start({});
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        page.Show(c.tabSheet, c.subTab);
        page.Click("BtnLimpar", c.page);
        Read(c);
        ExpectPageShows(emulator->RecordBytes(c.identifier));

        EditAndWrite(c);
        ASSERT_TRUE(WaitFor([&] { return page.StatusText() == "COMANDO RECEBIDO COM SUCESSO"; }))
            << "status: " << page.StatusText();
        EXPECT_EQ(page.StatusColour(), kGreen);
        EXPECT_FALSE(main().writePending());
        // The tracker holds the new values...
        ASSERT_TRUE(WaitFor([&] { return emulator->Record(c.identifier) == HexOf(c.stored, ""); }))
            << emulator->Record(c.identifier);
        // ... and gives them back.
        page.Click("BtnLimpar", c.page);
        Read(c);
        ExpectPageShows(c.stored);
    }
}

// A rejected write shows red, then reads its record back by itself, so the page ends up
// showing what the tracker still holds, under the usual title.
TEST_F(ConfigEmulatorTest, RejectedWritesShowRedThenWhatTheTrackerHolds) {
    Start({"--reject-writes"});
    std::map<int, std::string> before;
    for (const PageCase& c : Cases()) {
        before[c.identifier] = emulator->Record(c.identifier);
    }
    for (const PageCase& c : Cases()) {
        SCOPED_TRACE(c.title);
        page.Show(c.tabSheet, c.subTab);
        Read(c);
        QSignalSpy shown(&main().configPages(), &ConfigPages::statusShown);
        EditAndWrite(c);
        ASSERT_TRUE(WaitFor([&] { return page.StatusText() == c.title; }))
            << "status: " << page.StatusText();
        // Waiting, the write's failure, then the record read back: nothing else in between.
        ASSERT_EQ(shown.count(), 3);
        EXPECT_EQ(shown.at(0).at(0).toString(), "AGUARDANDO RESPOSTA DO EQUIPAMENTO...");
        EXPECT_EQ(shown.at(1).at(0).toString(), "ERRO AO GRAVAR OS DADOS");
        EXPECT_FALSE(main().writePending());
        EXPECT_EQ(page.StatusColour(), kGreen);
        ExpectPageShows(emulator->RecordBytes(c.identifier));
    }
    // A read the tracker cannot answer is rejected as a read.
    const std::uint8_t unknown = 3;
    link.SendFrame(0x8D, std::span(&unknown, 1));
    ASSERT_TRUE(WaitFor([&] { return page.StatusText() == "ERRO AO LER A CONFIGURAÇÃO"; }));

    emulator->Stop();
    EXPECT_EQ(emulator->stored(), std::vector<std::string>{});
    for (const auto& [id, record] : before) {
        EXPECT_EQ(emulator->Record(id), record) << id;
    }
}

}  // namespace
}  // namespace travo::test
