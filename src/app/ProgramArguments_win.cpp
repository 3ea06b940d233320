#include "app/ProgramArguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdlib>

#include "files/WinText.h"

namespace travo {

std::vector<std::string> Utf8ProgramArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int k = 1; k < count; ++k) {
        arguments.push_back(Utf8FromWide(wide[k]));
    }
    ::LocalFree(wide);
    return arguments;
}

// A pipe on Windows keeps the size its creator gave it.
void WidenOutputPipe() {}

ConsoleCalls& Console() {
    static ConsoleCalls calls;
    return calls;
}

namespace {

// The console as it was before UseUtf8Console, put back at exit.
UINT savedOutputCodePage = 0;
struct SavedMode {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    bool saved = false;
};
// Standard output's, standard error's and standard input's.
SavedMode savedModes[3];

HANDLE StreamHandle(int stream) {
    return Console().GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

void RestoreAtExit() {
    RestoreConsole();
}

}  // namespace

void RestoreConsole() {
    if (savedOutputCodePage != 0) {
        Console().SetConsoleOutputCP(savedOutputCodePage);
        savedOutputCodePage = 0;
    }
    for (SavedMode& saved : savedModes) {
        if (saved.saved) {
            Console().SetConsoleMode(saved.handle, saved.mode);
            saved = {};
        }
    }
}

void UseUtf8Console() {
    const UINT codePage = Console().GetConsoleOutputCP();
    if (codePage != 0 && codePage != CP_UTF8) {
        savedOutputCodePage = codePage;
    }
    Console().SetConsoleOutputCP(CP_UTF8);
    // Progress lines are redrawn in place with the terminal's escape sequences ("\r\033[K",
    // cursor up), which a console takes once asked to; a legacy console refuses, and then gets
    // plain lines (StandardStreamConsole).
    for (const int stream : {1, 2}) {
        const HANDLE handle = StreamHandle(stream);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && handle != nullptr &&
            Console().GetConsoleMode(handle, &mode)) {
            savedModes[stream - 1] = {handle, mode, true};
            Console().SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
    static const bool registered = std::atexit(RestoreAtExit) == 0;
    (void)registered;
}

void KeepClicksFromHoldingTheConsole() {
    // QuickEdit (on by default since Windows 10) holds the program's next write to the console
    // for as long as a click's selection lasts; the flag is changed only with
    // ENABLE_EXTENDED_FLAGS. The console's input mode is put back with the others.
    const HANDLE handle = Console().GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        !Console().GetConsoleMode(handle, &mode) || savedModes[2].saved) {
        return;
    }
    savedModes[2] = {handle, mode, true};
    Console().SetConsoleMode(handle,
                             (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD{ENABLE_QUICK_EDIT_MODE});
    static const bool registered = std::atexit(RestoreAtExit) == 0;
    (void)registered;
}

ConsoleKind StandardStreamConsole(int stream) {
    // GetConsoleMode fails for NUL, files and pipes, which are no terminal (the C library's
    // isatty says yes to NUL and any other character device).
    const HANDLE handle = StreamHandle(stream);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        !Console().GetConsoleMode(handle, &mode)) {
        return ConsoleKind::None;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ? ConsoleKind::Escapes
                                                            : ConsoleKind::Plain;
}

}  // namespace travo
