/*
 * Passes a command's text to standard output and error, and ends the event loop with the command's
 * status once any lost output is accounted for.
 */
#include "app/cli/CommandOutput.h"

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

void ConsoleOutput::Err(const QString& text) {
    PrintErr(text);
}

void ConsoleOutput::Finished(ExitCode code) {
    // A success whose standard output lost text exits as OutputFile instead.
    QCoreApplication::exit(static_cast<int>(OutputChecked(code)));
}

}  // namespace travo::cli
