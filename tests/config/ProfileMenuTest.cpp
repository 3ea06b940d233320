// The "Perfil" menu against the real emulator program: read everything into the pages, save a
// profile, open one into the pages, write everything with read-back, compare.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageLogContext>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

#include "support_qt/AppFixture.h"
#include "serial/LinkService.h"
#include "session/ConfigBatch.h"
#include "session/ProfileFile.h"
#include "ui/Application.h"
#include "ui/ProfileActions.h"
#include "ui/config/ConfigPages.h"
#include "ui/uPrincipal.h"

namespace travo::test {
namespace {

class ProfileMenuTest : public AppFixture {
protected:
    void Start(const std::vector<std::string>& options) {
        ASSERT_TRUE(files.isValid());
        OpenEmulator(options);
        ASSERT_TRUE(WaitFor([&] { return link.IsDeviceConnected(); }, 3000));
    }
    ProfileActions& profile() { return main().profileActions(); }
    void Trigger(const char* name) { main().findChild<QAction*>(QLatin1String(name))->trigger(); }
    void WaitBatch() {
        ASSERT_TRUE(WaitFor([&] { return !profile().batch().running(); }, 20000));
    }
    QLineEdit* Edit(const char* name) { return main().findChild<QLineEdit*>(QLatin1String(name)); }
    std::vector<QStringList> Table() {
        auto* table = profile().resultWindow()->findChild<QTableWidget*>("TabelaResultado");
        std::vector<QStringList> rows;
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < table->columnCount(); ++column) {
                cells << table->item(row, column)->text();
            }
            rows.push_back(cells);
        }
        return rows;
    }
    QString Summary() {
        return profile().resultWindow()->findChild<QLabel*>("LabelResumo")->text();
    }

    QTemporaryDir files;
};

TEST_F(ProfileMenuTest, ReadSaveOpenWriteAndCompare) {
    Start({});
    Trigger("LerTodas");
    WaitBatch();
    EXPECT_EQ(Summary(), "9 de 9 registros lidos.");
    EXPECT_EQ(Table().size(), 9u);
    EXPECT_EQ(Table()[0], (QStringList{"CONFIGURAÇÃO DE INTERVALO DE POSIÇÃO", "lido"}));
    EXPECT_EQ(Edit("CfgDetectarCurvaValor")->text().toStdString(),
              DecodeConfigRecord(emulator->RecordBytes(13).data(), 4)->values[1].text);

    // Saved as it stands.
    const QString saved = files.filePath("frota.json");
    prompts.answers.push_back(saved);
    Trigger("SalvarPerfil");
    const ProfileLoad load = LoadProfile(saved);
    ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
    EXPECT_EQ(load.profile->records.size(), 9u);
    for (const ProfileRecord& record : load.profile->records) {
        EXPECT_EQ(record.bytes, emulator->RecordBytes(record.identifier)) << int(record.identifier);
    }

    // A second profile with one value changed: opened into the pages, written and verified.
    ProfileDocument changed = *load.profile;
    for (ProfileRecord& record : changed.records) {
        if (record.identifier == 13) {
            record.values[1].text = "123";
            const auto bytes = EncodeRecordBytes(*FindConfigRecord(13), record.values);
            record.bytes.assign(bytes->data(), bytes->data() + bytes->length);
        }
    }
    const QString other = files.filePath("outro.json");
    ASSERT_TRUE(SaveProfile(other, changed, nullptr));

    // Compared with the tracker: exactly the changed field differs.
    prompts.answers.push_back(other);
    Trigger("AbrirPerfil");
    EXPECT_EQ(Edit("CfgDetectarCurvaValor")->text(), "123");
    EXPECT_TRUE(Edit("CfgDetectarCurvaValor")->isEnabled());  // in edit mode
    Trigger("CompararPerfil");
    WaitBatch();
    ASSERT_EQ(Table().size(), 1u);
    EXPECT_EQ(Table()[0][0].toStdString(), "CONFIGURAÇÃO DETECÇÃO DE CURVA / Ângulo");
    EXPECT_EQ(Table()[0][1], "123");
    EXPECT_EQ(Table()[0][2], "45");

    Trigger("GravarTodas");
    WaitBatch();
    EXPECT_EQ(Summary(), "9 de 9 registros gravados e verificados.");
    for (const QStringList& row : Table()) {
        EXPECT_EQ(row[1], "gravado e verificado") << row[0].toStdString();
    }
    for (const ProfileRecord& record : changed.records) {
        EXPECT_EQ(emulator->RecordBytes(record.identifier), record.bytes) << int(record.identifier);
    }
    Trigger("CompararPerfil");
    WaitBatch();
    EXPECT_TRUE(Table().empty());
    EXPECT_EQ(Summary(), "O equipamento tem exatamente os valores do perfil.");
}

// Saving over a profile asks first; "no" leaves it as it was, "yes" replaces it.
TEST_F(ProfileMenuTest, SavingOverAProfileAsksFirst) {
    Start({});
    Trigger("LerTodas");
    WaitBatch();
    const QString path = files.filePath("frota.json");
    const QByteArray old = "{\"old\": true}\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(old);
    file.close();
    const ShownPrompt question{
        QStringLiteral("Salvar"),
        QStringLiteral("O arquivo \"%1\" já existe.\nDeseja substituí-lo?").arg(path),
        PromptIcon::Question};
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        prompts.answers = {path, QString::fromLatin1(answer)};
        Trigger("SalvarPerfil");
        EXPECT_EQ(prompts.Take(), std::vector<ShownPrompt>{question});
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        file.close();
        if (std::string_view(answer) == "no") {
            EXPECT_EQ(now, old);
        } else {
            const ProfileLoad load = ProfileFromJson(now);
            ASSERT_TRUE(load.profile.has_value()) << load.error.toStdString();
            EXPECT_EQ(load.profile->records.size(), 9u);
        }
    }
}

TEST_F(ProfileMenuTest, RejectedWritesAreTabledAndABadProfileChangesNothing) {
    Start({"--reject-writes"});
    Trigger("LerTodas");
    WaitBatch();
    Trigger("GravarTodas");
    WaitBatch();
    EXPECT_EQ(Summary(), "0 de 9 registros gravados e verificados.");
    for (const QStringList& row : Table()) {
        EXPECT_EQ(row[1], "recusado pelo equipamento") << row[0].toStdString();
    }

    // A profile out of range is refused with the field named, and the pages keep their values.
    const QString before = Edit("CfgDetectarCurvaValor")->text();
    QFile bad(files.filePath("ruim.json"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    ProfileDocument profile;
    profile.records.push_back({13, {{"", true}, {"90"}}, {0x0D, 0x01, 0x00, 0x5A}});
    bad.write(ProfileToJson(profile).replace("\"CfgDetectarCurvaValor\": 90",
                                             "\"CfgDetectarCurvaValor\": 361"));
    bad.close();
    prompts.answers.push_back(bad.fileName());
    Trigger("AbrirPerfil");
    const auto shown = prompts.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(
        shown[0].text.startsWith("O perfil não foi aberto; nada mudou.\n"
                                 "CONFIGURAÇÃO DETECÇÃO DE CURVA, campo \"Ângulo\": valor "
                                 "fora da faixa"))
        << shown[0];
    EXPECT_EQ(Edit("CfgDetectarCurvaValor")->text(), before);
}

// The accounts the program leaves on standard error through Qt's messages, while a test runs.
class Messages {
public:
    Messages() { previous_ = qInstallMessageHandler(&Messages::Keep); }
    ~Messages() { qInstallMessageHandler(previous_); }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    static QStringList& kept() {
        static QStringList list;
        return list;
    }

private:
    // Only the accounts of abandoned jobs; the platform's own notices are not the test's.
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QLatin1String(" interrompido ("))) {
            kept() << text;
        }
    }
    QtMessageHandler previous_ = nullptr;
};

// Closing the window while every page is being written asks first; closed all the same, the
// write stops with the record on its way told apart from those never sent, and the account is
// left on standard error (the desktop session's log) rather than vanishing with the window.
// The session ending (SIGTERM) gives the same account without a question.
class ProfileMenuCloseTest : public ProfileMenuTest {
protected:
    void StopAWriteHalfWay(bool byHand) {
        // At 1200 bit/s a record takes about half a second each way.
        Start({"--line-rate", "1200"});
        main().show();
        Trigger("LerTodas");
        WaitBatch();
        prompts.Take();
        profile().resultWindow()->close();
        Messages messages;
        Messages::kept().clear();
        Trigger("GravarTodas");
        ASSERT_TRUE(WaitFor([&] { return emulator->stored().size() >= 2; }, 20000));
        if (byHand) {
            prompts.answers.push_back(QStringLiteral("no"));
            main().close();
            auto asked = prompts.Take();
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].icon, PromptIcon::Question);
            EXPECT_TRUE(asked[0].text.startsWith(
                QStringLiteral("A gravação de todas as configurações está em andamento "
                               "(registro ")))
                << asked[0];
            EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("Fechar mesmo assim?"))) << asked[0];
            EXPECT_TRUE(profile().batch().running());
            EXPECT_TRUE(main().isVisible());
            prompts.answers.push_back(QStringLiteral("yes"));
            main().close();
            EXPECT_EQ(prompts.Take().size(), 1u);
        } else {
            main().SessionEnding();
        }
        EXPECT_FALSE(profile().batch().running());
        EXPECT_FALSE(main().isVisible());
        EXPECT_FALSE(profile().resultWindow()->isVisible());  // no table: the window is gone

        ASSERT_EQ(Messages::kept().size(), 1);
        QStringList lines = Messages::kept()[0].split(QLatin1Char('\n'));
        EXPECT_EQ(lines.takeFirst(),
                  byHand ? "Gravar todas as configurações interrompido (janela fechada):"
                         : "Gravar todas as configurações interrompido (fim da sessão):");
        ASSERT_EQ(lines.size(), 9);
        QStringList outcomes;
        for (const QString& line : lines) {
            outcomes << line.section(QStringLiteral(": "), -1);
        }
        // Two or more records written and verified, then the one on its way (sent, not
        // acknowledged; or acknowledged, its read back on its way), then what was never sent.
        qsizetype k = 0;
        while (k < outcomes.size() && outcomes[k] == QLatin1String("gravado e verificado")) {
            ++k;
        }
        EXPECT_GE(k, 1);
        ASSERT_LT(k, outcomes.size());
        EXPECT_TRUE(outcomes[k] == QLatin1String("sem resposta do equipamento") ||
                    outcomes[k] == QLatin1String("gravado, sem verificação"))
            << outcomes[k].toStdString();
        for (qsizetype n = k + 1; n < outcomes.size(); ++n) {
            EXPECT_EQ(outcomes[n], QStringLiteral("não feito")) << n;
        }
        // What the tracker stored is what the account says reached it, no more.
        const auto sent = static_cast<std::size_t>(k + 1);
        WaitFor([&] { return emulator->stored().size() >= sent; }, 3000);
        EXPECT_GE(emulator->stored().size(), static_cast<std::size_t>(k));
        EXPECT_LE(emulator->stored().size(), sent);
    }
};

TEST_F(ProfileMenuCloseTest, ClosedByHandItAsksThenLeavesTheAccount) {
    StopAWriteHalfWay(true);
}

TEST_F(ProfileMenuCloseTest, TheSessionEndingLeavesTheAccount) {
    StopAWriteHalfWay(false);
}

}  // namespace
}  // namespace travo::test
