/*
 * Turns a history::Entry into the texts of each history-table column, picks the colour tone for
 * its outcome, and builds the CSV export from those same texts. HistoryColumnText dispatches on
 * the column, using the time, firmware, version and duration helpers. HistoryCsv repeats that for
 * every entry and inserts a duration column after "Fim" in both the header and the rows.
 */
#include "ui/history/HistoryColumns.h"

#include <QDateTime>
#include <array>
#include <cstdint>

#include "connection/DisplayTexts.h"
#include "jobs/JobHistory.h"
#include "jobs/JobText.h"
#include "report/SpreadsheetCsv.h"
#include "serial/Utf8Text.h"

namespace travo {
namespace {

// Indexed by the HistoryColumn value, so the order here must follow the enum's order.
constexpr std::array<const char*, kHistoryColumnCount> kCaptions = {
    "Início", "Fim",  "Tipo",       "Serial",  "Modelo",    "Versão",
    "Porta",  "Onde", "Computador", "Usuário", "Resultado", "Mensagem",
};

}  // namespace

QString HistoryColumnCaption(HistoryColumn column) {
    // at() throws std::out_of_range for a column value beyond the array instead of reading past
    // it.
    return QString::fromUtf8(kCaptions.at(static_cast<std::size_t>(column)));
}

QString HistoryTimeText(qint64 ms) {
    // Zero or a negative value is treated as an unknown time, such as the end of a job that is
    // still running.
    if (ms <= 0) {
        return QString();
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime)
        .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// Any negative number means the version is unknown. Otherwise the value is narrowed to a byte for
// TextoVersao.
QString HistoryFirmwareText(int firmware) {
    return firmware < 0 ? QString()
                        : QString::fromStdString(TextoVersao(static_cast<std::uint8_t>(firmware)));
}

QString HistoryVersionText(const history::Entry& entry) {
    const QString before = HistoryFirmwareText(entry.firmware);
    if (entry.newFirmware < 0) {
        return before;
    }
    return before + QStringLiteral(" → ") + HistoryFirmwareText(entry.newFirmware);
}

QString HistorySecondsText(const history::Entry& entry) {
    // An end time of zero, or one before the start, gives an empty cell rather than a negative
    // duration. For example, start 1,000 and end 19,400 give 18,400 / 1000 = 18.4, which
    // CsvDecimal formats with one decimal.
    if (entry.endedMs <= 0 || entry.endedMs < entry.startedMs) {
        return QString();
    }
    return CsvDecimal(static_cast<double>(entry.endedMs - entry.startedMs) / 1000.0, 1);
}

QString HistoryDurationText(const history::Entry& entry) {
    const QString seconds = HistorySecondsText(entry);
    return seconds.isEmpty() ? QString() : seconds + QStringLiteral(" s");
}

QString HistoryColumnText(const history::Entry& entry, HistoryColumn column) {
    // Every enumerator returns from inside the switch. The final return is only reached for a
    // value outside the enum.
    switch (column) {
        case HistoryColumn::Started:
            return HistoryTimeText(entry.startedMs);
        case HistoryColumn::Ended:
            return HistoryTimeText(entry.endedMs);
        case HistoryColumn::Kind:
            return jobs::HistoryKindText(entry.kind);
        case HistoryColumn::Serial:
            return entry.serial < 0 ? QString()
                                    : jobs::SerialText(static_cast<std::uint32_t>(entry.serial));
        case HistoryColumn::Model:
            return entry.model < 0 ? QString()
                                   : Utf8(NomeModelo(static_cast<std::uint8_t>(entry.model)));
        case HistoryColumn::Version:
            return HistoryVersionText(entry);
        case HistoryColumn::Port:
            return entry.port;
        case HistoryColumn::Place:
            return jobs::HistoryPlaceText(entry.place);
        case HistoryColumn::Computer:
            return entry.computer;
        case HistoryColumn::User:
            return entry.user;
        case HistoryColumn::Outcome:
            return jobs::HistoryOutcomeText(entry.outcome);
        case HistoryColumn::Message:
            return entry.message;
    }
    return QString();
}

HistoryTone HistoryToneOf(const history::Entry& entry) {
    // A running entry is always blue, whatever its outcome field holds.
    if (entry.running()) {
        return HistoryTone::Running;
    }
    return entry.outcome == jobs::HistoryOutcome(jobs::Outcome::Success) ? HistoryTone::Success
                                                                         : HistoryTone::Failure;
}

QByteArray HistoryCsv(const std::vector<history::Entry>& entries) {
    QStringList header;
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        header << HistoryColumnCaption(static_cast<HistoryColumn>(column));
    }
    // The extra column goes in at index 2, after "Início" and "Fim". The row insert below uses the
    // same index, so every row has 13 cells aligned with this header.
    header.insert(2, QStringLiteral("Duração (s)"));
    std::vector<QStringList> rows;
    rows.reserve(entries.size());
    for (const history::Entry& entry : entries) {
        QStringList row;
        for (int column = 0; column < kHistoryColumnCount; ++column) {
            row << HistoryColumnText(entry, static_cast<HistoryColumn>(column));
        }
        row.insert(2, HistorySecondsText(entry));
        rows.push_back(row);
    }
    return SpreadsheetCsv(header, rows);
}

}  // namespace travo
