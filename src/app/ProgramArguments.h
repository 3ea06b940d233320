#pragma once

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

// The command line as UTF-8, and a console that shows UTF-8, on every platform. On Linux both
// are so already; on Windows the arguments are taken again from the UTF-16 command line (argv
// holds them in the ANSI code page, which cannot name every file) and the console's output
// code page is set to UTF-8, so "Versão" is not shown as "VersÃ£o".
namespace travo {

// The arguments after the program's name.
std::vector<std::string> Utf8ProgramArguments(int argc, char** argv);
// On Windows also asks the console for escape sequences, and puts the console's code page and
// modes back as they were when the program ends.
void UseUtf8Console();

// While a command works on a tracker: on Windows, QuickEdit off on the console (a click that
// selects text would hold the program's next write to it), put back by RestoreConsole.
void KeepClicksFromHoldingTheConsole();
// Puts the console's output code page and modes back as UseUtf8Console and
// KeepClicksFromHoldingTheConsole found them; run at exit, and by a program's own ending (which
// Windows may cut short before exit). Nothing on Linux.
void RestoreConsole();

// What a standard stream writes to: not a console (a file, a pipe, NUL), a console that shows
// plain lines only (Windows' legacy console, which refused escape sequences), or a terminal
// that takes escape sequences (a line redrawn in place).
enum class ConsoleKind { None, Plain, Escapes };
// `stream`: 1 standard output, 2 standard error.
ConsoleKind StandardStreamConsole(int stream);

// When standard output is a pipe, asks for a larger one where the system lets a program do so
// (Linux: 1 MiB), so that a listing of many megabytes passes in far fewer turns between this
// program and its reader. Refused, or elsewhere, the pipe stays as it is.
void WidenOutputPipe();

#ifdef _WIN32
// The console calls UseUtf8Console and StandardStreamConsole make: the system's own unless a
// test put a scripted console in their place (a legacy console, NUL, another code page).
struct ConsoleCalls {
    decltype(&::GetStdHandle) GetStdHandle = &::GetStdHandle;
    decltype(&::GetConsoleMode) GetConsoleMode = &::GetConsoleMode;
    decltype(&::SetConsoleMode) SetConsoleMode = &::SetConsoleMode;
    decltype(&::GetConsoleOutputCP) GetConsoleOutputCP = &::GetConsoleOutputCP;
    decltype(&::SetConsoleOutputCP) SetConsoleOutputCP = &::SetConsoleOutputCP;
};
ConsoleCalls& Console();
#endif

}  // namespace travo
