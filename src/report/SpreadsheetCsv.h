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

// A field as a spreadsheet reads it: quoted when it holds the separator, a quote or a line
// break, its quotes doubled.
QString CsvField(QString text);

// "12,3": `value` with `decimals` digits after a decimal comma and no group separator.
QString CsvDecimal(double value, int decimals);

// The header line, then one line per row, each field as CsvField gives it.
QByteArray SpreadsheetCsv(const QStringList& header, const std::vector<QStringList>& rows);

}  // namespace travo
