#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// Tables saved for spreadsheets in Portuguese (the Estação's report, the history's export):
// fields separated by ';', numbers with a decimal comma, lines ending in CR LF, UTF-8 with a
// byte-order mark so the accents open as they are. The bytes are made whole in memory, to be
// written whole.
namespace travo {

// Whether a spreadsheet program would take `text`, opened from a CSV file, for a formula: it
// starts with '=', '+', '-', '@' (or their full-width forms), a tab or a carriage return, and is
// neither a lone sign nor a signed number such as "-12,5".
bool ReadAsFormula(const QString& text);

// A field as a spreadsheet reads it: quoted when it holds the separator, a quote or a line
// break, its quotes doubled. A text that would be read as a formula (a name "=HYPERLINK(…)"
// from a computer or a server) gets a leading apostrophe and quotes, so it opens as the text
// it is; numbers, negative ones too, stay numbers.
QString CsvField(QString text);

// "12,3": `value` with `decimals` digits after a decimal comma and no group separator.
QString CsvDecimal(double value, int decimals);

// The header line, then one line per row, each field as CsvField gives it.
QByteArray SpreadsheetCsv(const QStringList& header, const std::vector<QStringList>& rows);

}  // namespace travo
