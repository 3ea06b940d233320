#pragma once

#include <QObject>
#include <QString>

#include "jobs/StationRun.h"

class QTimer;

namespace travo::cli {

using jobs::StationRow;
using jobs::StationRun;

// What travo-cli shows of a station run.
//
// - Standard output a terminal: one line per port, redrawn in place (COM, serial number,
//   step, progress, result); at the end each port's own output (tables, differences) and the
//   result table.
// - Standard output a console without escape sequences (Windows' legacy console): the same,
//   with each port's line printed once, when the port has ended, instead of redrawn.
// - Standard output piped: one JSON object per line for every event of every port, for fleet
//   systems, ending with a "summary" line; the result table goes to standard error.
//
// When the run is over the program ends with the run's status.
class StationConsole : public QObject {
    Q_OBJECT
public:
    static constexpr int kRedrawIntervalMs = 200;

    enum class Mode { Redraw, Lines, Json };

    StationConsole(StationRun& run, Mode mode, QObject* parent = nullptr);

    // The run was interrupted: the table says so.
    void NoteInterrupted() { interrupted_ = true; }

private:
    void OnRowChanged(int row, StationRun::Event event);
    void OnFinished();
    void Redraw();

    StationRun& run_;
    const Mode mode_;
    QTimer* redrawTimer_ = nullptr;
    int linesDrawn_ = 0;
    bool interrupted_ = false;
};

// The live line of one row, at most `width` characters.
QString StationLine(const StationRow& row, int width);
// One JSON object (one line, no newline) for an event of a row.
QByteArray StationEventJson(const StationRow& row, StationRun::Event event);
// The result table: a header, then COM, serial, model, result and time of each port left in,
// separated by tabs.
QString StationTable(const std::vector<StationRow>& rows);

}  // namespace travo::cli
