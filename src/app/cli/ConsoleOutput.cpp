/*
 * Passes a job's text to standard output and error, and ends the event loop with the status of its
 * outcome, checked for lost output.
 */
#include "app/cli/ConsoleOutput.h"

#include <QCoreApplication>

#include "app/cli/CliText.h"

namespace travo::cli {

ConsoleOutput::ConsoleOutput(bool progressInPlace) : terminal_(progressInPlace) {}

bool ConsoleOutput::Out(const QString& text) {
    return PrintOut(text);
}

bool ConsoleOutput::Out(const QByteArray& utf8) {
    return PrintOut(utf8);
}

// On a terminal, text that opens with a carriage return and holds no line break counts as
// progress, so a held console keeps only the newest.
void ConsoleOutput::Err(const QString& text) {
    // A progress line redrawn in place is superseded by the next one.
    if (terminal_ && text.startsWith(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n'))) {
        PrintProgress(text);
        return;
    }
    PrintErr(text);
}

void ConsoleOutput::Finished(jobs::Outcome outcome) {
    QCoreApplication::exit(static_cast<int>(OutputChecked(ExitCodeOf(outcome))));
}

}  // namespace travo::cli
