#include "ui/station/StationPorts.h"

#include <QLocale>
#include <QStringList>

namespace travo {
namespace {

// "12,3", as a Brazilian spreadsheet reads a number.
QString Seconds(qint64 ms) {
    QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    brazil.setNumberOptions(QLocale::OmitGroupSeparator);
    return brazil.toString(static_cast<double>(ms) / 1000.0, 'f', 1);
}

// A field as a spreadsheet reads it: quoted when it holds the separator, a quote or a line
// break.
QString CsvField(QString text) {
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        return text;
    }
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

QString StationPort::ResultColumn() const {
    if (inJob) {
        if (succeeded) {
            return result;
        }
        return percent >= 0 ? QStringLiteral("%1% - %2").arg(percent).arg(step) : step;
    }
    switch (state) {
        case State::Searching:
            return QStringLiteral("Procurando…");
        case State::Tracker:
            return QString();
        case State::NoTracker:
            return note.isEmpty() ? QStringLiteral("Sem rastreador") : note;
        case State::Busy:
            return QStringLiteral("Em uso na janela principal");
        case State::Unavailable:
            return note;
    }
    return QString();
}

QString StationPort::TimeColumn() const {
    return inJob && succeeded ? Seconds(elapsedMs) + QStringLiteral(" s") : QString();
}

QString StationSummary(const std::vector<StationPort>& ports) {
    int total = 0;
    int succeeded = 0;
    for (const StationPort& port : ports) {
        if (port.inJob) {
            ++total;
            succeeded += port.succeeded.value_or(false) ? 1 : 0;
        }
    }
    return QStringLiteral("%1 de %2 rastreador(es) com sucesso.").arg(succeeded).arg(total);
}

QByteArray StationReportCsv(const std::vector<StationPort>& ports) {
    QStringList lines{QStringLiteral("COM;Serial;Modelo;Versão;Resultado;Tempo (s)")};
    for (const StationPort& port : ports) {
        const QStringList fields{
            QStringLiteral("COM%1").arg(port.comNumber),
            port.SerialColumn(),
            port.ModelColumn(),
            port.VersionColumn(),
            port.ResultColumn(),
            port.inJob && port.succeeded ? Seconds(port.elapsedMs) : QString(),
        };
        QStringList quoted;
        for (const QString& field : fields) {
            quoted << CsvField(field);
        }
        lines << quoted.join(QLatin1Char(';'));
    }
    return QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

}  // namespace travo
