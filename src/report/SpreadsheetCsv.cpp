#include "report/SpreadsheetCsv.h"

#include <QLocale>
#include <QRegularExpression>

namespace travo {

namespace {

// What spreadsheet programs start a formula with (or, for a tab and a carriage return, a cell
// they may strip before looking at the rest), with the full-width forms some of them read the
// same way.
bool IsFormulaStarter(QChar c) {
    switch (c.unicode()) {
        case u'=':
        case u'+':
        case u'-':
        case u'@':
        case u'\t':
        case u'\r':
        case u'\uFF1D':  // ＝
        case u'\uFF0B':  // ＋
        case u'\uFF0D':  // －
        case u'\uFF20':  // ＠
            return true;
        default:
            return false;
    }
}

// A signed number ("-12,5", "+3", "-1.5E-3"): a spreadsheet reads it as the number it is.
bool IsSignedNumber(const QString& text) {
    static const QRegularExpression number(
        QStringLiteral("^[+-](\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d+)?$"));
    return number.match(text).hasMatch();
}

}  // namespace

bool ReadAsFormula(const QString& text) {
    if (text.isEmpty() || !IsFormulaStarter(text.front())) {
        return false;
    }
    // A lone sign is no formula, and a number stays a number.
    return text.size() > 1 && !IsSignedNumber(text);
}

QString CsvField(QString text) {
    const bool formula = ReadAsFormula(text);
    if (formula) {
        // The apostrophe makes the cell text: what a name or a message holds is shown, never
        // run.
        text.prepend(QLatin1Char('\''));
    }
    if (!formula && !text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString CsvDecimal(double value, int decimals) {
    QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    brazil.setNumberOptions(QLocale::OmitGroupSeparator);
    return brazil.toString(value, 'f', decimals);
}

QByteArray SpreadsheetCsv(const QStringList& header, const std::vector<QStringList>& rows) {
    const auto line = [](const QStringList& fields) {
        QString text;
        for (qsizetype k = 0; k < fields.size(); ++k) {
            if (k > 0) {
                text += QLatin1Char(';');
            }
            text += CsvField(fields[k]);
        }
        return text + QStringLiteral("\r\n");
    };
    QString text = line(header);
    for (const QStringList& row : rows) {
        text += line(row);
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

}  // namespace travo
