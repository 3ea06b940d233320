#include "report/SpreadsheetCsv.h"

#include <QLocale>

namespace travo {

QString CsvField(QString text) {
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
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
