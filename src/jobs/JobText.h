#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "config/ProfileRules.h"
#include "diagnostics/DebugStatus.h"
#include "diagnostics/InstallCheck.h"
#include "session/ConfigBatch.h"

// The texts a job gives of its result, made from the same tables and texts as the windows,
// and the names of the files it writes.
namespace travo::jobs {

// One line per record: identifier, title, outcome, separated by tabs.
QString OutcomeTable(const std::vector<ConfigBatch::RecordResult>& results);

// One line per differing field: caption, profile value, tracker value, separated by tabs.
QString DifferenceLines(const std::vector<FieldDifference>& differences);

// The Debug window's tabs as text: a "[Tab]" line, then "caption: value" per row.
QString StatusText(const DebugStatusView& view);
// The same as one JSON object on one line: {"serial", "tabs": [{"tab", "rows": [{"caption",
// "label", "value", "colour"?}]}]}.
QByteArray StatusJson(const DebugStatusView& view);

// The installation check's result: one line per item (caption, value, limit, result, separated
// by tabs), then "Resultado: APROVADO" (or "REPROVADO: …") and the last valid position.
QString InstallCheckText(const InstallCheckResult& result);

// A tracker's serial number as the identification line shows it.
QString SerialText(std::uint32_t serial);

// What tells whether two names are one file: the file a name leads to through its links, by
// its canonical path, or, for a file not there yet, its folder's canonical path and its name.
QString SameFileKey(const QString& path);

// Where a file of one tracker of a station goes, so trackers never overwrite each other's
// files: in a folder ("DIR/", or a folder that exists) as "SERIAL<extension>"; a file name
// takes "-SERIAL" before its extension ("relatorio.pdf" -> "relatorio-1234.pdf"; a name
// without one takes `extension` too: "perfil" -> "perfil-1234.json"). A command on one port
// (`perTracker` false) uses the path as given.
QString TrackerFilePath(const QString& path, std::uint32_t serial, bool perTracker,
                        const QString& extension = QString());

// `path` with `tag` before its extension: ("perfil/1001.json", "-COM203") ->
// "perfil/1001-COM203.json".
QString TaggedFilePath(const QString& path, const QString& tag);

// Why a file a command is to write cannot be written there, before anything is sent to the
// tracker: empty when it can be tried. A device, a FIFO or anything else that is not a regular
// file or a folder is refused, and so is a folder given as a file or a file given as a folder
// ("DIR/"). With `perTracker`, `path` is what TrackerFilePath takes.
QString OutputTargetProblem(const QString& path, bool perTracker);

}  // namespace travo::jobs
