/*
 * Turns each station port's state into its table texts, a one-line summary and a spreadsheet
 * export. While a port is in a job, its result cell follows the job; otherwise it tells what the
 * search found. The CSV reuses the same column texts, with the time as a bare decimal.
 */
#include "ui/station/StationPorts.h"

#include <QStringList>

#include "report/SpreadsheetCsv.h"

namespace travo {
namespace {

// "12,3", as a Brazilian spreadsheet reads a number.
QString Seconds(qint64 ms) {
    // 12345 ms gives 12.345, written with one decimal in the spreadsheet's manner.
    return CsvDecimal(static_cast<double>(ms) / 1000.0, 1);
}

}  // namespace

QString StationPort::ResultColumn() const {
    if (inJob) {
        // An optional in a condition tests whether it holds a value, so any ended job shows its
        // result, failed or not. A running one shows its progress.
        if (succeeded) {
            return result;
        }
        // Percent 44 and step "Registro 5 de 9 (7)" give "44% - Registro 5 de 9 (7)"; percent -1
        // shows the step alone.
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
            // A job still running, with succeeded empty, counts in the total but not as a success.
            succeeded += port.succeeded.value_or(false) ? 1 : 0;
        }
    }
    return QStringLiteral("%1 de %2 rastreador(es) com sucesso.").arg(succeeded).arg(total);
}

QByteArray StationReportCsv(const std::vector<StationPort>& ports) {
    std::vector<QStringList> rows;
    for (const StationPort& port : ports) {
        rows.push_back({
            QStringLiteral("COM%1").arg(port.comNumber),
            port.SerialColumn(),
            port.ModelColumn(),
            port.VersionColumn(),
            port.ResultColumn(),
            port.inJob && port.succeeded ? Seconds(port.elapsedMs) : QString(),
        });
    }
    return SpreadsheetCsv(
        {QStringLiteral("COM"), QStringLiteral("Serial"), QStringLiteral("Modelo"),
         QStringLiteral("Versão"), QStringLiteral("Resultado"), QStringLiteral("Tempo (s)")},
        rows);
}

}  // namespace travo
