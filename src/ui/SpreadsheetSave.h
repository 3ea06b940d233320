#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace travo {

class Prompts;

// What a saved table is, for the boxes that say where it went.
enum class SpreadsheetKind {
    StationReport,  // the Estação's report: "Relatório salvo em: …"
    HistoryExport,  // the Histórico's entries: "Histórico exportado para: …"
};

// Saving a table as a spreadsheet (the Estação's report, the history's export): the save
// dialog proposes `proposedName` (".csv" is added to a name without an extension), a file
// already there is replaced only when the technician agrees, and the file is written whole or
// not at all; then a box says where it went, or why it could not be written. `content` is
// asked for only once the name is settled; nullopt (it has said why itself) writes nothing.
// True when the file was written.
bool SaveSpreadsheet(Prompts& prompts, QWidget* parent, SpreadsheetKind kind,
                     const QString& proposedName,
                     const std::function<std::optional<QByteArray>()>& content);

}  // namespace travo
