// The "Perfil" menu against the real emulator program: read everything into the pages, save a
// profile, open one into the pages, write everything with read-back, compare.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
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

}  // namespace
}  // namespace travo::test
