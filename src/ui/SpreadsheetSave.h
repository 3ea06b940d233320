#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace travo {

class Prompts;

// Saving a table as a spreadsheet (the Estação's report, the history's export): the save
// dialog proposes `proposedName` (".csv" is added to a name without an extension), a file
// already there is replaced only when the technician agrees, and the file is written whole or
// not at all; then a box says where it went, or why it could not be written. `content` is
// asked for only once the name is settled; nullopt (it has said why itself) writes nothing.
// True when the file was written.
bool SaveSpreadsheet(Prompts& prompts, QWidget* parent, const QString& proposedName,
                     const std::function<std::optional<QByteArray>()>& content);

}  // namespace travo
