#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "history/HistoryEntry.h"

// What the history window shows of an entry, column by column, and the same as a spreadsheet.
// Times are the computer's local time; an unknown serial, model or version is left empty.
namespace travo {

enum class HistoryColumn {
    Started,
    Ended,
    Kind,
    Serial,
    Model,
    Version,
    Port,
    Place,
    Computer,
    User,
    Outcome,
    Message,
};
inline constexpr int kHistoryColumnCount = 12;

// "Início", "Fim", "Tipo", …
QString HistoryColumnCaption(HistoryColumn column);
// The column's text of `entry`. The message keeps its line breaks: the table shows one line.
QString HistoryColumnText(const history::Entry& entry, HistoryColumn column);

// "07/12/2026 11:20:35" in local time; empty for 0.
QString HistoryTimeText(qint64 ms);
// "V1.02 - (oficial)"; empty for -1 (not known).
QString HistoryFirmwareText(int firmware);
// The version the tracker identified with, and after an update "V1.02 - (oficial) → V1.03 -
// (teste)".
QString HistoryVersionText(const history::Entry& entry);
// "18,4": how long the job took, in seconds; empty while it runs or when its end is unknown.
QString HistorySecondsText(const history::Entry& entry);
// "18,4 s", or empty.
QString HistoryDurationText(const history::Entry& entry);

// How an outcome is drawn: green for a success, blue while running, red otherwise.
enum class HistoryTone { Success, Running, Failure };
HistoryTone HistoryToneOf(const history::Entry& entry);

// The entries as a spreadsheet: the table's columns, with the job's duration in seconds after
// "Fim".
QByteArray HistoryCsv(const std::vector<history::Entry>& entries);

}  // namespace travo
