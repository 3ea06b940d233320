// The installation report as the fleet owner gets it: the PDF read back with poppler's own
// tools (pdftotext, pdfinfo), and the JSON parsed back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#include "ReportFixture.h"
#include "report/InstallReportPdf.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"

namespace travo {
namespace {

using test::SampleReport;
using test::TempDir;

// Turns a name inside the temporary directory into the QString path the report functions take.
QString Path(const TempDir& dir, const char* name) {
    return QString::fromStdString(dir.File(name));
}

// Waits up to 30 s for the program; a timeout, a start that never happened or a non-zero exit adds
// a non-fatal failure with the program's stderr and returns an empty string, so the caller's own
// checks then fail instead of the test stopping here.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString()
                      << " failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The PDF's text with every run of white space made one space: a cell that wraps still reads
// as its words in order.
QString PdfText(const QString& pdf) {
    return Run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// Reads the count from pdfinfo's "Pages:" line; with no such line, as after a failed Run, it
// returns -1, which can never pass a check for one page.
int PdfPages(const QString& pdf) {
    const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Collapses white space the same way PdfText does, so a caption holding a line break or double
// spaces still matches the collapsed PDF text.
QString OneSpace(QString text) {
    return text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// Everything the report says, as the PDF must show it.
QStringList ExpectedTexts(const InstallReport& report) {
    // The fixed strings come from the fixture: "2 min 00 s" is endedMs minus startedMs, 120000 ms;
    // "24 V" and "REPROVADO: Tempo esgotado" match the Volts24 system and the TimedOut end it
    // sets.
    QStringList texts = {
        QStringLiteral("Relatório de instalação do rastreador"),
        QStringLiteral("07/12/2026 09:22:35"),
        report.technician,
        report.vehicle,
        QStringLiteral("24 V"),
        QStringLiteral("TRAVO-MICRO"),
        QStringLiteral("V1.02"),
        QStringLiteral("1234567"),
        QStringLiteral("REPROVADO: Tempo esgotado"),
        QStringLiteral("2 min 00 s"),
        QStringLiteral("-23.550520"),
        QStringLiteral("-46.633308"),
        QStringLiteral("Segunda 7 de Dezembro de 2026 - 11:22:30 GMT"),
        QStringLiteral("Assinatura do técnico"),
    };
    // Each check item contributes four texts: its caption, its measured value, its limit for the
    // report's electrical system, and its state text.
    for (const CheckItemInfo& info : CheckItemTable()) {
        const CheckItemStatus& status = report.result[info.item];
        texts << QString::fromUtf8(info.caption) << QString::fromStdString(status.value)
              << QString::fromStdString(CheckLimitText(info.item, report.result.system))
              << QString::fromUtf8(CheckItemStateText(status.state));
    }
    // Every configuration section adds its caption, and each of its fields adds a caption and a
    // value; a section without fields adds only its caption.
    for (const ReportSection& section : report.configuration) {
        texts << section.caption;
        for (const ReportField& field : section.fields) {
            texts << OneSpace(field.caption) << field.value;
        }
    }
    return texts;
}

TEST(InstallReportPdf, OnePageShowingEveryValueOfTheReport) {
    TempDir dir;
    const InstallReport report = SampleReport();
    // Checked first, so a change in the sample configuration fails here by its count rather than
    // as a list of missing texts.
    ASSERT_EQ(report.configuration.size(), 9u);  // eight pages, the SIM card page with two tabs
    const QString pdf = Path(dir, "relatorio.pdf");
    QString error;
    ASSERT_TRUE(SaveInstallReport(pdf, report, &error)) << error.toStdString();
    // The whole report, with all nine sections, must fit on a single page.
    EXPECT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    // Each text is checked on its own, so a failure message names the exact missing string.
    for (const QString& expected : ExpectedTexts(report)) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    }
    // A read value shows beside its caption: the APN in quotes, a radio pair by its choice.
    EXPECT_TRUE(text.contains(QStringLiteral("\"zap.vivo.com.br\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("Progressivo")));
    // SaveInstallReport also leaves the JSON beside the PDF, under the same base name with a .json
    // extension.
    EXPECT_TRUE(QFile::exists(Path(dir, "relatorio.json")));
}

// Names from anywhere: the PDF is Unicode and the page never grows a second one.
TEST(InstallReportPdf, AnyUnicodeTextAndLongNamesStayOnOnePage) {
    TempDir dir;
    InstallReport report = SampleReport();
    report.vehicle = QStringLiteral("Caminhão 東京 Ωμέγα ✓");
    // The 300 extra characters make the name far wider than any table cell, so it has to wrap
    // inside its cell while the page count stays at one.
    report.technician = QStringLiteral("Łukasz Żółć ") + QString(300, QLatin1Char('x'));
    const QString pdf = Path(dir, "r.pdf");
    QString error;
    ASSERT_TRUE(SaveInstallReportPdf(pdf, report, &error)) << error.toStdString();
    EXPECT_EQ(PdfPages(pdf), 1);
    const QString text = PdfText(pdf);
    // On failure this prints the first 400 characters of the extracted text, which is enough to
    // see how the vehicle came out.
    EXPECT_TRUE(text.contains(report.vehicle)) << text.left(400).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Łukasz Żółć")));
    EXPECT_TRUE(text.contains(QStringLiteral("Assinatura do técnico")));
    // Markup typed into a field is text, not markup.
    report.vehicle = QStringLiteral("<b>ABC</b> & 1234");
    ASSERT_TRUE(SaveInstallReportPdf(pdf, report, &error));
    const QString marked = PdfText(pdf);
    EXPECT_TRUE(marked.contains(report.vehicle))
        << marked.mid(marked.indexOf(QStringLiteral("Veículo")), 200).toStdString();
}

// A check that ended with no answer from the tracker: the report has to state the missing parts in
// words instead of leaving blanks.
TEST(InstallReportPdf, WithoutAnswersTheReportSaysWhatIsMissing) {
    TempDir dir;
    InstallCheckResult result = test::SampleCheckResult();
    result.end = CheckEnd::Silent;
    result.lastPosition.reset();
    std::vector<ConfigBatch::RecordResult> partial = test::SampleConfiguration();
    // An empty tracker and an empty configuration are passed here, so the configuration note has
    // to report that nothing was read.
    const InstallReport silent =
        MakeInstallReport(result, {}, {}, QStringLiteral("T"), QStringLiteral("V"), {});
    EXPECT_EQ(silent.configurationNote,
              QStringLiteral("Configuração não lida: o equipamento não respondeu."));
    const QString pdf = Path(dir, "silent.pdf");
    // A null error pointer is accepted when the caller does not want the message.
    ASSERT_TRUE(SaveInstallReportPdf(pdf, silent, nullptr));
    const QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("REPROVADO: O equipamento não respondeu")));
    EXPECT_TRUE(text.contains(QStringLiteral("Nenhuma posição válida recebida.")));
    // The configuration note must reach the PDF, not only the report's fields.
    EXPECT_TRUE(text.contains(silent.configurationNote));

    // A record the tracker did not answer is named as not read; the others are shown.
    for (ConfigBatch::RecordResult& record : partial) {
        // Only record 5 is marked as unanswered; every other record stays Read, so just one
        // section should change.
        if (record.identifier == 5) {
            record.outcome = ConfigBatch::Outcome::NoAnswer;
        }
    }
    const auto sections = ConfigurationSections(partial);
    const auto missing = std::find_if(sections.begin(), sections.end(),
                                      [](const ReportSection& s) { return s.record == 5; });
    ASSERT_NE(missing, sections.end());
    // An unanswered record keeps its section, with a note about the missing answer and no fields.
    EXPECT_EQ(missing->missing, QStringLiteral("não lido: sem resposta do equipamento"));
    EXPECT_TRUE(missing->fields.empty());
    // The first section keeps all five of its fields, so one unanswered record leaves the other
    // sections intact.
    EXPECT_EQ(sections.front().fields.size(), 5u);
}

TEST(InstallReportJson, HoldsTheSameContentForFleetSystems) {
    const InstallReport report = SampleReport();
    QJsonParseError parseError{};
    const QJsonObject json =
        QJsonDocument::fromJson(InstallReportJson(report), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError);
    EXPECT_EQ(json[QStringLiteral("formato")].toString(),
              QStringLiteral("travo-relatorio-instalacao"));
    EXPECT_EQ(json[QStringLiteral("versao")].toInt(), 1);
    EXPECT_EQ(json[QStringLiteral("data_hora")].toString(),
              QStringLiteral("2026-12-07T09:22:35-03:00"));
    // "inicio" is the check's startedMs written with the same -03:00 offset as "data_hora", the
    // report time set in the fixture.
    EXPECT_EQ(json[QStringLiteral("inicio")].toString(),
              QStringLiteral("2026-12-07T08:20:35-03:00"));
    EXPECT_EQ(json[QStringLiteral("tecnico")].toString(), QStringLiteral("José Łukasz Ñúñez"));
    EXPECT_EQ(json[QStringLiteral("veiculo")].toString(),
              QStringLiteral("ABC-1D23 frota 42 Caminhão €"));
    EXPECT_EQ(json[QStringLiteral("sistema_eletrico")].toString(), QStringLiteral("24 V"));
    EXPECT_FALSE(json[QStringLiteral("aprovado")].toBool());
    const QJsonObject tracker = json[QStringLiteral("rastreador")].toObject();
    EXPECT_EQ(tracker[QStringLiteral("modelo")].toString(), QStringLiteral("TRAVO-MICRO"));
    // toInteger reads the serial as a 64-bit value; 1234567 is the serial of the fixture's
    // ReportTracker.
    EXPECT_EQ(tracker[QStringLiteral("serial")].toInteger(), 1234567);

    const QJsonArray items = json[QStringLiteral("itens")].toArray();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(kCheckItemCount));
    // Items follow the check table's order; index 3 is the server item, the one the fixture sets
    // to Failed.
    const QJsonObject server = items[3].toObject();
    EXPECT_EQ(server[QStringLiteral("item")].toString(), QStringLiteral("servidor"));
    EXPECT_EQ(server[QStringLiteral("valor")].toString(), QStringLiteral("Não conectado"));
    EXPECT_EQ(server[QStringLiteral("limite")].toString(), QStringLiteral("Conectado"));
    EXPECT_EQ(server[QStringLiteral("resultado")].toString(), QStringLiteral("reprovado"));
    EXPECT_FALSE(server[QStringLiteral("aprovado")].toBool());

    const QJsonObject position = json[QStringLiteral("ultima_posicao")].toObject();
    // The latitude is kept as a number, while "longitude_texto" holds the six-decimal text that
    // the PDF also shows; "hora_gps_unix" is the third CheckPosition value, unchanged.
    EXPECT_DOUBLE_EQ(position[QStringLiteral("latitude")].toDouble(), -23.550520);
    EXPECT_EQ(position[QStringLiteral("longitude_texto")].toString(), QStringLiteral("-46.633308"));
    EXPECT_EQ(position[QStringLiteral("hora_gps_unix")].toInteger(), 1'796'642'550);

    const QJsonArray configuration = json[QStringLiteral("configuracao")].toArray();
    ASSERT_EQ(configuration.size(), 9);
    // The second section is configuration record 4, and its first field holds the APN in quotes,
    // as in the PDF.
    const QJsonObject apn = configuration[1].toObject();
    EXPECT_EQ(apn[QStringLiteral("registro")].toInt(), 4);
    EXPECT_EQ(
        apn[QStringLiteral("campos")].toArray()[0].toObject()[QStringLiteral("valor")].toString(),
        QStringLiteral("\"zap.vivo.com.br\""));
}

// A path that cannot take the report: the message names it and why, nothing waits, and the
// JSON is not written beside a PDF that failed.
TEST(InstallReportFiles, UnwritablePathsAreRefusedWithTheirCause) {
    TempDir dir;
    const InstallReport report = SampleReport();
    QString error;
    // The temporary directory itself is given as the PDF path, so the target is a folder.
    EXPECT_FALSE(SaveInstallReport(QString::fromStdString(dir.path().string()), report, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("(é uma pasta)"))) << error.toStdString();

    const QString missingDir = Path(dir, "nao-existe/r.pdf");
    EXPECT_FALSE(SaveInstallReport(missingDir, report, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Erro ao tentar gravar o relatório \"") + missingDir));
    EXPECT_TRUE(error.endsWith(QStringLiteral("(a pasta não existe)."))) << error.toStdString();
    // The failed PDF must not leave a JSON behind it.
    EXPECT_FALSE(QFile::exists(Path(dir, "nao-existe/r.json")));

    // /proc exists but takes no new files.
    EXPECT_FALSE(SaveInstallReportPdf(QStringLiteral("/proc/relatorio.pdf"), report, &error));
    EXPECT_TRUE(error.endsWith(QStringLiteral("(não é possível criar arquivos nesta pasta).")))
        << error.toStdString();

    const QString fifo = Path(dir, "fifo.pdf");
    // With no reader, opening a FIFO for writing would block, so the save has to refuse it without
    // opening it for the test to end at all.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(SaveInstallReportPdf(fifo, report, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("não é um arquivo comum")));

    // The JSON cannot go where it belongs: the caller hears about it, and the PDF is not
    // replaced without it.
    ASSERT_TRUE(QDir().mkdir(Path(dir, "ok.json")));
    test::WriteBytes(dir.File("ok.pdf"), {'o', 'l', 'd'});
    EXPECT_FALSE(SaveInstallReport(Path(dir, "ok.pdf"), report, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("ok.json"))) << error.toStdString();
    // Those three bytes are still there after the failed save, so the PDF was not replaced.
    EXPECT_EQ(test::ReadBytes(dir.File("ok.pdf")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    // The extension is replaced whatever its case; a path without an extension gets ".json" added.
    EXPECT_EQ(JsonPathBeside(QStringLiteral("a/r.PDF")), QStringLiteral("a/r.json"));
    EXPECT_EQ(JsonPathBeside(QStringLiteral("r")), QStringLiteral("r.json"));
}

// A disk that takes only part of a report: the PDF and the JSON of the report saved before
// keep every byte, nothing is left beside them, and the message names the file and the cause.
TEST(InstallReportFiles, AFailedSaveKeepsTheReportItWasToReplace) {
    TempDir dir;
    InstallReport old = SampleReport();
    old.vehicle = QStringLiteral("OLD0A00");
    const QString pdf = Path(dir, "relatorio.pdf");
    QString error;
    ASSERT_TRUE(SaveInstallReport(pdf, old, &error)) << error.toStdString();
    const std::vector<std::uint8_t> oldPdf = test::ReadBytes(dir.File("relatorio.pdf"));
    const std::vector<std::uint8_t> oldJson = test::ReadBytes(dir.File("relatorio.json"));
    ASSERT_GT(oldPdf.size(), 4096u);
    ASSERT_GT(oldJson.size(), 1024u);  // the limits below cut each short
    // The directory's file names are recorded so that later checks can tell whether a failed save
    // left a temporary or partial file behind.
    const std::vector<std::string> before = dir.Names();

    struct Case {
        const char* name;
        std::uint64_t sizeLimit;
        std::function<bool(QString*)> save;
        QString named;  // the file the message names
    };
    const InstallReport report = SampleReport();
    // The 4096 and 1024 byte limits are both below the sizes of the saved files, so each save is
    // cut off partway.
    const Case cases[] = {
        {"the PDF and the JSON together", 4096,
         [&](QString* e) { return SaveInstallReport(pdf, report, e); }, pdf},
        {"the PDF alone", 4096, [&](QString* e) { return SaveInstallReportPdf(pdf, report, e); },
         pdf},
        {"the JSON alone", 1024,
         [&](QString* e) { return SaveInstallReportJson(Path(dir, "relatorio.json"), report, e); },
         Path(dir, "relatorio.json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner braces end the limit's lifetime before the files are read back below.
            test::FileSizeLimit limit(c.sizeLimit);
            ASSERT_TRUE(limit.ok());
            EXPECT_FALSE(c.save(&error));
        }
        // Each case must produce the exact message naming c.named; in the combined case that is
        // the PDF, which is written first.
        EXPECT_EQ(error, QStringLiteral("Erro ao tentar gravar o relatório \"%1\" (arquivo grande "
                                        "demais para o disco).")
                             .arg(c.named));
        // After every case, both earlier files are byte-identical and the directory holds the same
        // names.
        EXPECT_EQ(test::ReadBytes(dir.File("relatorio.pdf")), oldPdf);
        EXPECT_EQ(test::ReadBytes(dir.File("relatorio.json")), oldJson);
        EXPECT_EQ(dir.Names(), before);
    }
}

}  // namespace
}  // namespace travo
