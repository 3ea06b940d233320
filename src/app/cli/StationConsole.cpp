/*
 * Shows a StationRun in one of three modes. Redraw repaints every port's line, at most once per
 * timer interval. Lines prints a port's line only when that port finishes. Json prints one compact
 * object per event. OnRowChanged routes each rowChanged by mode. OnFinished, on allFinished,
 * prints the ports' outputs, the result table and a summary tail, then exits the event loop with
 * the run's status, made worse when standard output was lost. StationLine, StationEventJson and
 * StationTable build the text and can be used on their own.
 */
#include "app/cli/StationConsole.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "app/cli/CliText.h"

namespace travo::cli {
namespace {

// The port column comes from comNumber alone: comNumber 3 gives "COM3".
QString PortName(const StationRow& row) {
    return QStringLiteral("COM%1").arg(row.comNumber);
}

// One decimal place: 1500 ms gives "1.5 s".
QString SecondsText(qint64 ms) {
    return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
}

const char* EventName(StationRun::Event event) {
    switch (event) {
        case StationRun::Event::Started:
            return "started";
        case StationRun::Event::Identified:
            return "identified";
        case StationRun::Event::Progress:
            return "progress";
        case StationRun::Event::Message:
            return "message";
        case StationRun::Event::Output:
            return "output";
        case StationRun::Event::Finished:
            return "finished";
    }
    // Reached only for a value that none of the cases names.
    return "";
}

QJsonObject TrackerFields(const StationRow& row) {
    QJsonObject object;
    object.insert(QStringLiteral("port"), PortName(row));
    // Serial, model and version are added only once the tracker has identified itself; before that
    // the object carries the port alone.
    if (row.identified) {
        object.insert(QStringLiteral("serial"), row.SerialColumn());
        object.insert(QStringLiteral("model"), row.ModelColumn());
        object.insert(QStringLiteral("version"), row.VersionColumn());
    }
    return object;
}

}  // namespace

// Fixed columns: the port padded to 7 characters and the serial (or "-" before identification)
// padded to 11, then the result or the step. leftJustified pads but never truncates, so a longer
// value shifts the columns after it.
QString StationLine(const StationRow& row, int width) {
    QString line = PortName(row).leftJustified(7) + QLatin1Char(' ') +
                   (row.identified ? row.SerialColumn() : QStringLiteral("-")).leftJustified(11) +
                   QLatin1Char(' ');
    // A result replaces the progress: success shows the elapsed time, any other outcome shows the
    // failure text.
    if (row.result) {
        line += *row.result == jobs::Outcome::Success
                    ? QStringLiteral("OK (%1)").arg(SecondsText(row.elapsedMs))
                    : QStringLiteral("FALHOU: ") + row.ResultText();
    } else {
        // A negative percent means none is known, so only the step is shown. Otherwise the percent
        // is right-aligned to 3 characters: 5 gives "  5% ".
        line +=
            (row.percent >= 0 ? QStringLiteral("%1% ").arg(row.percent, 3) : QString()) + row.step;
    }
    // A line over `width` is cut to width - 1 and ends with an ellipsis, so it is exactly `width`
    // characters. The callers pass 79, which keeps each row on one line of an 80-column terminal,
    // so the cursor-up count in Redraw matches the rows drawn.
    if (line.size() > width) {
        line.truncate(width - 1);
        line += QChar(0x2026);
    }
    return line;
}

QByteArray StationEventJson(const StationRow& row, StationRun::Event event) {
    QJsonObject object = TrackerFields(row);
    object.insert(QStringLiteral("event"), QLatin1String(EventName(event)));
    // Each event adds only the fields that belong to it; Started and Identified carry just the
    // port and identification fields.
    switch (event) {
        case StationRun::Event::Started:
        case StationRun::Event::Identified:
            break;
        case StationRun::Event::Progress:
            object.insert(QStringLiteral("step"), row.step);
            if (row.percent >= 0) {
                object.insert(QStringLiteral("percent"), row.percent);
            }
            break;
        case StationRun::Event::Message:
            object.insert(QStringLiteral("text"), row.message);
            break;
        case StationRun::Event::Output:
            object.insert(QStringLiteral("text"), row.output);
            break;
        case StationRun::Event::Finished:
            // A row with no result yet is reported with the exit status of NotVerified.
            object.insert(
                QStringLiteral("status"),
                static_cast<int>(ExitCodeOf(row.result.value_or(jobs::Outcome::NotVerified))));
            object.insert(QStringLiteral("result"), row.ResultText());
            object.insert(QStringLiteral("seconds"), static_cast<double>(row.elapsedMs) / 1000.0);
            // Optional keys are left out rather than written as false or empty, so a reader tests
            // whether they are present.
            if (row.absent) {
                object.insert(QStringLiteral("absent"), true);
            }
            if (!row.files.isEmpty()) {
                object.insert(QStringLiteral("files"), QJsonArray::fromStringList(row.files));
            }
            if (!row.clash.isEmpty()) {
                object.insert(QStringLiteral("clash"), row.clash);
            }
            break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString StationTable(const std::vector<StationRow>& rows) {
    QString table = QStringLiteral("COM\tSerial\tModelo\tResultado\tTempo\n");
    for (const StationRow& row : rows) {
        // Rows marked absent are left out, so the table lists only the ports counted as trackers.
        if (row.absent) {
            continue;
        }
        table += PortName(row) + QLatin1Char('\t') + row.SerialColumn() + QLatin1Char('\t') +
                 row.ModelColumn() + QLatin1Char('\t') + row.ResultText() + QLatin1Char('\t') +
                 SecondsText(row.elapsedMs) + QLatin1Char('\n');
    }
    return table;
}

StationConsole::StationConsole(StationRun& run, Mode mode, QObject* parent)
    : QObject(parent), run_(run), mode_(mode) {
    // Single-shot, and started only when idle, so a burst of changes within kRedrawIntervalMs
    // becomes one Redraw.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    redrawTimer_->setInterval(kRedrawIntervalMs);
    connect(redrawTimer_, &QTimer::timeout, this, &StationConsole::Redraw);
    connect(&run_, &StationRun::rowChanged, this, &StationConsole::OnRowChanged);
    connect(&run_, &StationRun::allFinished, this, &StationConsole::OnFinished);
}

void StationConsole::OnRowChanged(int row, StationRun::Event event) {
    if (mode_ == Mode::Redraw) {
        // Starting only when inactive keeps the first change's deadline: a steady stream of events
        // still redraws every interval instead of postponing the redraw again and again.
        if (!redrawTimer_->isActive()) {
            redrawTimer_->start();
        }
        return;
    }
    if (mode_ == Mode::Lines) {
        const StationRow& changed = run_.rows()[static_cast<std::size_t>(row)];
        // In Lines mode only Finished prints, and only for a row not marked absent, so each port's
        // line appears once.
        if (event == StationRun::Event::Finished && !changed.absent) {
            PrintOut(StationLine(changed, 79) + QLatin1Char('\n'));
        }
        return;
    }
    // Json mode: every event of every row becomes one line.
    PrintOut(StationEventJson(run_.rows()[static_cast<std::size_t>(row)], event) + '\n');
}

void StationConsole::Redraw() {
    // Back to the first line drawn, then every line again.
    QString text;
    // Moves the cursor up by the number of lines drawn last time. Each line is then cleared after
    // a carriage return, so a shorter new text leaves nothing of the old one. The first call draws
    // without moving.
    if (linesDrawn_ > 0) {
        text += QStringLiteral("\033[%1A").arg(linesDrawn_);
    }
    for (const StationRow& row : run_.rows()) {
        text += QStringLiteral("\r\033[K") + StationLine(row, 79) + QLatin1Char('\n');
    }
    // Stores the row count so the next call climbs back over exactly what was drawn.
    linesDrawn_ = static_cast<int>(run_.rows().size());
    PrintOut(text);
}

void StationConsole::OnFinished() {
    const std::vector<StationRow>& rows = run_.rows();
    const ExitCode status = ExitCodeOf(run_.status());
    int trackers = 0;
    int succeeded = 0;
    // Rows marked absent are not counted: four rows, one absent and two succeeded give "2 de 3".
    for (const StationRow& row : rows) {
        if (!row.absent) {
            ++trackers;
            succeeded += row.result == jobs::Outcome::Success ? 1 : 0;
        }
    }
    QString tail;
    // Set by NoteInterrupted, and it leads the tail.
    if (interrupted_) {
        tail += QStringLiteral("Interrompido.\n");
    }
    if (trackers == 0) {
        tail += QStringLiteral("Nenhum rastreador respondeu à identificação nas portas.\n");
    } else {
        tail +=
            QStringLiteral("%1 de %2 rastreador(es) com sucesso.\n").arg(succeeded).arg(trackers);
    }
    if (run_.clashes() > 0) {
        tail += QStringLiteral(
                    "Serial repetido em %1 porta(s): seus arquivos levam o número da "
                    "porta no nome, para não substituir os de outra porta.\n")
                    .arg(run_.clashes());
    }
    if (mode_ != Mode::Json) {
        // Stopping the timer keeps a pending Redraw from landing after the final table. Redraw
        // mode then draws once more, so the last state is on screen before the outputs.
        redrawTimer_->stop();
        if (mode_ == Mode::Redraw) {
            Redraw();
        }
        QString outputs;
        for (const StationRow& row : rows) {
            if (!row.absent && !row.output.isEmpty()) {
                outputs += QStringLiteral("\n%1 (%2):\n%3")
                               .arg(PortName(row), row.SerialColumn(), row.output);
                // Each output is made to end in a newline, so the next port's heading starts its
                // own line.
                if (!row.output.endsWith(QLatin1Char('\n'))) {
                    outputs += QLatin1Char('\n');
                }
            }
        }
        PrintOut(outputs + QLatin1Char('\n') + StationTable(rows) + tail);
    } else {
        // Standard output gets only the summary object, so it stays one JSON object per line; the
        // human-readable table and tail go to standard error.
        QJsonObject summary;
        summary.insert(QStringLiteral("event"), QStringLiteral("summary"));
        summary.insert(QStringLiteral("status"), static_cast<int>(status));
        summary.insert(QStringLiteral("trackers"), trackers);
        summary.insert(QStringLiteral("succeeded"), succeeded);
        if (interrupted_) {
            summary.insert(QStringLiteral("interrupted"), true);
        }
        if (run_.clashes() > 0) {
            summary.insert(QStringLiteral("clashes"), run_.clashes());
        }
        PrintOut(QJsonDocument(summary).toJson(QJsonDocument::Compact) + '\n');
        PrintErr(StationTable(rows) + tail);
    }
    // Standard output lost on the way (a reader gone, a full disk) ranks as any file not saved.
    QCoreApplication::exit(
        static_cast<int>(OutputLost() ? WorseExitCode(status, ExitCode::OutputFile) : status));
}

}  // namespace travo::cli
