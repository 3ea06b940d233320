// The tables saved for spreadsheets: what reaches the file for texts that came from elsewhere
// (a user's or a computer's name, a tracker's or a server's message), and the counts the
// windows and travo-cli write.
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "report/CountText.h"
#include "report/SpreadsheetCsv.h"

namespace travo {
namespace {

struct FieldCase {
    QString text;
    QString field;  // as written between the separators
};

// A text a spreadsheet would run as a formula opens as text: an apostrophe before it, quoted;
// numbers (negative ones too, either decimal mark) and ordinary texts are left as they are.
TEST(SpreadsheetCsv, AFieldIsNeverReadAsAFormulaAndNumbersStayNumbers) {
    const std::vector<FieldCase> cases = {
        // Formula starters.
        {"=1+1", "\"'=1+1\""},
        {"=HYPERLINK(\"http://exemplo.invalid\";\"clique\")",
         "\"'=HYPERLINK(\"\"http://exemplo.invalid\"\";\"\"clique\"\")\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"-2+3+cmd|' /C calc'!A0", "\"'-2+3+cmd|' /C calc'!A0\""},
        {"@SUM(1+1)*cmd|' /C calc'!A0", "\"'@SUM(1+1)*cmd|' /C calc'!A0\""},
        {"-12,5 V", "\"'-12,5 V\""},
        {"--1", "\"'--1\""},
        {"\t=1+1", "\"'\t=1+1\""},
        {"\r=1+1", "\"'\r=1+1\""},
        {QStringLiteral("\uFF1D1+1"), QStringLiteral("\"'\uFF1D1+1\"")},  // full-width '='
        {QStringLiteral("\uFF0B1"), QStringLiteral("\"'\uFF0B1\"")},      // full-width '+'
        {QStringLiteral("\uFF20A1"), QStringLiteral("\"'\uFF20A1\"")},    // full-width '@'
        // Numbers stay numbers.
        {"-12,5", "-12,5"},
        {"-12.5", "-12.5"},
        {"+5511999990000", "+5511999990000"},
        {"-0,001", "-0,001"},
        {"-1,5E-3", "-1,5E-3"},
        {"-,5", "-,5"},
        {"12,3", "12,3"},
        {"-3000000000", "-3000000000"},
        // A lone sign, and texts that only hold a starter further on.
        {"-", "-"},
        {"+", "+"},
        {"", ""},
        {"OFICINA-01", "OFICINA-01"},
        {"a=b", "a=b"},
        {" =1+1", " =1+1"},
        {"V1.02 - (oficial) → V1.03 - (teste)", "V1.02 - (oficial) → V1.03 - (teste)"},
        // Quoting as before.
        {"Registro 12; recusado", "\"Registro 12; recusado\""},
        {"duas\nlinhas", "\"duas\nlinhas\""},
        {"diz \"não\"", "\"diz \"\"não\"\"\""},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(CsvField(c.text), c.field) << c.text.toStdString();
    }
}

TEST(SpreadsheetCsv, TheWholeFileNeutralisesEveryCellOfEveryRow) {
    const QByteArray bytes =
        SpreadsheetCsv({QStringLiteral("Usuário"), QStringLiteral("Tensão")},
                       {{QStringLiteral("=cmd|' /C calc'!A0"), QStringLiteral("-12,5")},
                        {QStringLiteral("maria"), QStringLiteral("@x")}});
    EXPECT_EQ(bytes, QByteArray("\xEF\xBB\xBF"
                                "Usuário;Tensão\r\n"
                                "\"'=cmd|' /C calc'!A0\";-12,5\r\n"
                                "maria;\"'@x\"\r\n"));
}

TEST(CountText, CountsHaveTheBrazilianThousandsSeparator) {
    const struct {
        qint64 count;
        const char* number;
        const char* entries;
    } cases[] = {
        {0, "0", "0 entradas"},
        {1, "1", "1 entrada"},
        {2, "2", "2 entradas"},
        {100011, "100.011", "100.011 entradas"},
        {100016, "100.016", "100.016 entradas"},
        {1234567, "1.234.567", "1.234.567 entradas"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountText(c.count), QString::fromUtf8(c.number)) << c.count;
        EXPECT_EQ(EntryCountText(c.count), QString::fromUtf8(c.entries)) << c.count;
    }
}

}  // namespace
}  // namespace travo
