#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/CliOptions.h"
#include "app/cli/ConsoleWriter.h"
#include "platform/ComNumbering.h"

// What travo-cli prints on its own: the port list, and standard output and error.
namespace travo::cli {

// One line per port: "COM200<TAB>/dev/pts/5<TAB>description", the texts as AppendTerminalText
// gives them.
QString PortsText(const std::vector<ComPortEntry>& ports);

// `utf8` as it may reach a terminal: text from a history or a server, never a command to the
// terminal. C0 and C1 controls and DEL (ESC, CSI, OSC, BEL, a line break) become a space, as
// do the controls that reorder a line (bidirectional overrides and isolates); a byte that is no
// valid UTF-8 becomes U+FFFD. Appended to `out`.
void AppendTerminalText(std::string& out, std::string_view utf8);
QString TerminalText(const QString& text);

// UTF-8 to standard output and standard error, flushed at once so a script or a test sees
// each line as it happens. While a ConsoleWriter is current they go through its thread, in
// order, and return at once. PrintOut is false when standard output did not take it all (a full
// disk, a closed output, a pipe whose reader went away); the failure is said on standard error
// at once, and from then on nothing more is written there, as what followed would leave a gap.
bool PrintOut(const QString& text);
void PrintErr(const QString& text);
bool PrintOut(const QByteArray& utf8);
// A progress line redrawn in place on standard error ("\r\033[K…", no line break), which the
// next one supersedes: while the console is held, only the newest waits to be written.
void PrintProgress(const QString& text);

// The text written to the stream at once, on the calling thread: the console writer's sink.
bool WriteToStandardStream(ConsoleWriter::Stream stream, const QByteArray& utf8);

// Whether standard output lost anything (said on standard error, once); first waits for what
// the console writer holds.
bool OutputLost();

// The status a command ends with once its output is accounted for: when standard output lost
// anything, the message goes to standard error and success becomes OutputFile (a failure
// keeps its own status).
ExitCode OutputChecked(ExitCode code);

}  // namespace travo::cli
