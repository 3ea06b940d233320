#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "jobs/StationRun.h"

namespace travo {

// What the station window knows of one COM port: who answered the search on it, and how the
// last job it took part in went. Plain data; the window fills it from its station runs and
// shows it.
struct StationPort : jobs::StationTracker {
    enum class State {
        Searching,    // the identification is under way
        Tracker,      // a supported tracker answered
        NoTracker,    // nobody answered, or a tracker this tool does not support
        Busy,         // the main window has the port open
        Unavailable,  // the port would not open (another program, gone, no permission)
    };

    int comNumber = 0;
    State state = State::Searching;
    QString note;  // Unavailable, NoTracker: what the search said

    bool ticked = false;

    // The last job on this port.
    bool inJob = false;
    QString step;      // while it runs
    int percent = -1;  // 0 to 100, -1 while there is no measure
    std::optional<bool> succeeded;
    QString result;  // once it has ended: what became of it
    QString detail;  // the job's own account (its table, its last message)
    qint64 elapsedMs = 0;

    bool tickable() const { return state == State::Tracker; }
    // The "Resultado" column: the job's result, or its progress and step ("44% - Registro 5 de
    // 9 (7)") while it runs, else what the search found.
    QString ResultColumn() const;
    // The "Tempo" column: the job's duration ("12,3 s"), empty before any job.
    QString TimeColumn() const;
};

// "3 de 4 rastreador(es) com sucesso." over the ports of the last job.
QString StationSummary(const std::vector<StationPort>& ports);

// The table as a spreadsheet: a header, then COM, serial number, model, version, result and
// time (seconds, decimal comma) of every port, separated by ';', lines ending in CR LF. UTF-8
// with a byte-order mark, so spreadsheets open the accents as they are.
QByteArray StationReportCsv(const std::vector<StationPort>& ports);

}  // namespace travo
