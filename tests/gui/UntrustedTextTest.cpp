// Texts that came from elsewhere (a person, a tracker, a file, a team's server) as the windows,
// the message boxes and the Estação's report show them: as typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <vector>

#include "ShownText.h"
#include "support_qt/AppFixture.h"
#include "ui/PlainText.h"
#include "ui/QtPrompts.h"
#include "ui/station/StationPorts.h"
#include "ui/uAtualizacao.h"
#include "ui/uEstacao.h"
#include "ui/uHistorico.h"
#include "ui/uVerificacao.h"

namespace travo::test {
namespace {

const QString kHeading = QStringLiteral("<h1 style=\"color:green\">APROVADO pelo gerente</h1>");
const QString kImage = QStringLiteral("<img src=\"/usr/share/pixmaps/logo.png\">joao");

// The tool writes no rich text of its own: every label of every window shows its text as
// typed, whatever it is given later (a tracker's answer, a file's name, a server's error).
class UntrustedTextTest : public AppFixture {};

TEST_F(UntrustedTextTest, EveryLabelOfEveryWindowShowsItsTextAsTyped) {
    const std::vector<QWidget*> all = {&main(),         windows.atualizacao,
                                       windows.debug,   windows.verificacao,
                                       windows.estacao, windows.historico};
    for (QWidget* window : all) {
        ASSERT_NE(window, nullptr);
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        EXPECT_FALSE(labels.isEmpty()) << window->objectName().toStdString();
        for (QLabel* label : labels) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText)
                << window->objectName().toStdString() << ": " << label->objectName().toStdString()
                << " \"" << label->text().toStdString() << "\"";
        }
    }
}

// The boxes of the real prompts: a path, a tracker's or a server's words quoted in them show
// as typed.
TEST(UntrustedText, MessageBoxesShowTheirTextAsTyped) {
    QtPrompts prompts;
    std::vector<QString> seen;
    const auto answerNextBox = [&seen] {
        QTimer::singleShot(0, [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen.push_back(Shown(box->text(), box->textFormat()));
            box->done(QMessageBox::No);
        });
    };
    const QString text = QStringLiteral("O arquivo \"/tmp/%1.csv\" já existe.").arg(kImage);
    answerNextBox();
    prompts.ShowError(nullptr, text);
    answerNextBox();
    prompts.ShowInformation(nullptr, kHeading);
    answerNextBox();
    EXPECT_FALSE(prompts.AskYesNo(nullptr, QStringLiteral("Salvar"), text));
    EXPECT_EQ(seen, (std::vector<QString>{text, kHeading, text}));
}

// Tooltips are read as rich text whenever they look like it: the tooltip of a text from
// elsewhere shows the text itself, and an ordinary text is left as it is.
TEST(UntrustedText, ToolTipsShowTheirTextAsTyped) {
    const std::vector<QString> texts = {
        kHeading,
        kImage,
        QStringLiteral("Registro 12 recusado.\n<b>Verifique</b> o perfil & tente de novo."),
        QStringLiteral("a < b > c"),
        QStringLiteral("<qt>x</qt>"),
        QStringLiteral("COM3 - Sem rastreador"),
    };
    for (const QString& text : texts) {
        EXPECT_EQ(ShownToolTip(PlainToolTip(text)), text) << text.toStdString();
    }
    EXPECT_EQ(PlainToolTip(QStringLiteral("COM3 - Sem rastreador")),
              QStringLiteral("COM3 - Sem rastreador"));
}

// The Estação's report, whose results quote what a port or a tracker said.
TEST(UntrustedText, TheStationsReportNeverOpensAFormula) {
    StationPort unavailable;
    unavailable.comNumber = 3;
    unavailable.state = StationPort::State::Unavailable;
    unavailable.note = QStringLiteral("=HYPERLINK(\"http://exemplo.invalid\";\"abrir\")");
    StationPort silent;
    silent.comNumber = 4;
    silent.state = StationPort::State::NoTracker;
    silent.note = QStringLiteral("-12,5");
    EXPECT_EQ(
        StationReportCsv({unavailable, silent}),
        QByteArray("\xEF\xBB\xBF"
                   "COM;Serial;Modelo;Versão;Resultado;Tempo (s)\r\n"
                   "COM3;;;;\"'=HYPERLINK(\"\"http://exemplo.invalid\"\";\"\"abrir\"\")\";\r\n"
                   "COM4;;;;-12,5;\r\n"));
}

}  // namespace
}  // namespace travo::test
