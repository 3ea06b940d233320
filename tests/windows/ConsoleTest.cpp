// The console travo-cli writes to, through a scripted console (ConsoleCalls): escape sequences
// only where the console took them, NUL, files and pipes no console at all, and the console's
// code page and modes put back as they were found.
#include <gtest/gtest.h>

#include <map>

#include "app/ProgramArguments.h"

namespace travo::test {
namespace {

// The state the scripted console calls read and change: which standard handles are consoles,
// whether escape processing is accepted, the output code page and the mode stored per handle.
struct ScriptedConsole {
    bool inIsConsole = true;
    bool outIsConsole = true;
    bool errIsConsole = true;
    bool takesEscapes = true;  // false: a legacy console refuses ENABLE_VIRTUAL_TERMINAL_PROCESSING
    UINT codePage = 850;
    std::map<HANDLE, DWORD> modes;
};

// Points at the current case's ScriptedConsole while the scripted calls are installed; the plain
// functions below reach it only through this.
ScriptedConsole* console = nullptr;
// Made-up handles that the scripted calls only compare with one another.
const HANDLE kOut = reinterpret_cast<HANDLE>(0x100);
const HANDLE kErr = reinterpret_cast<HANDLE>(0x104);
const HANDLE kIn = reinterpret_cast<HANDLE>(0x108);

bool IsConsole(HANDLE handle) {
    return (handle == kOut && console->outIsConsole) || (handle == kErr && console->errIsConsole) ||
           (handle == kIn && console->inIsConsole);
}

HANDLE WINAPI ScriptedGetStdHandle(DWORD which) {
    return which == STD_OUTPUT_HANDLE  ? kOut
           : which == STD_ERROR_HANDLE ? kErr
           : which == STD_INPUT_HANDLE ? kIn
                                       : nullptr;
}
// A handle that is not a console fails with ERROR_INVALID_HANDLE. A console handle with no stored
// mode reads 0, because map::operator[] inserts it.
BOOL WINAPI ScriptedGetConsoleMode(HANDLE handle, LPDWORD mode) {
    if (!IsConsole(handle)) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *mode = console->modes[handle];
    return TRUE;
}
BOOL WINAPI ScriptedSetConsoleMode(HANDLE handle, DWORD mode) {
    // Turning on ENABLE_VIRTUAL_TERMINAL_PROCESSING fails while takesEscapes is false, which is
    // how the legacy console is played.
    if (!IsConsole(handle) ||
        ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 && !console->takesEscapes)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    console->modes[handle] = mode;
    return TRUE;
}
UINT WINAPI ScriptedGetConsoleOutputCP() {
    return console->codePage;
}
// Accepts any code page, so the test sees exactly what UseUtf8Console and RestoreConsole set.
BOOL WINAPI ScriptedSetConsoleOutputCP(UINT codePage) {
    console->codePage = codePage;
    return TRUE;
}

TEST(Console, EscapesOnlyWhereTakenAndTheConsoleBackAsItWas) {
    struct Case {
        const char* what;
        bool outIsConsole;
        bool takesEscapes;
        UINT codePage;
        ConsoleKind out;
        ConsoleKind err;
    };
    // When output is not a console, standard error still is one, so only output is None while
    // error keeps its escapes.
    const Case cases[] = {
        {"a console of Windows 10", true, true, 850, ConsoleKind::Escapes, ConsoleKind::Escapes},
        {"a legacy console", true, false, 437, ConsoleKind::Plain, ConsoleKind::Plain},
        {"output into NUL, a file or a pipe", false, true, 850, ConsoleKind::None,
         ConsoleKind::Escapes},
        {"a console already in UTF-8", true, true, CP_UTF8, ConsoleKind::Escapes,
         ConsoleKind::Escapes},
    };
    // The real calls are saved and put back at the end of each case, so no scripted function is
    // left pointing at a finished ScriptedConsole.
    const ConsoleCalls system = Console();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedConsole scripted;
        scripted.outIsConsole = c.outIsConsole;
        scripted.takesEscapes = c.takesEscapes;
        scripted.codePage = c.codePage;
        scripted.modes = {{kOut, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT},
                          {kErr, ENABLE_PROCESSED_OUTPUT}};
        // The modes before any change, for the comparison after RestoreConsole.
        const std::map<HANDLE, DWORD> before = scripted.modes;
        console = &scripted;
        Console() = {&ScriptedGetStdHandle, &ScriptedGetConsoleMode, &ScriptedSetConsoleMode,
                     &ScriptedGetConsoleOutputCP, &ScriptedSetConsoleOutputCP};

        UseUtf8Console();
        // Every case ends in UTF-8, including the one that already was.
        EXPECT_EQ(scripted.codePage, static_cast<UINT>(CP_UTF8));
        EXPECT_EQ(StandardStreamConsole(1), c.out);
        EXPECT_EQ(StandardStreamConsole(2), c.err);

        // At exit.
        RestoreConsole();
        EXPECT_EQ(scripted.codePage, c.codePage);
        // Both the code page and each stored mode must be as they were before UseUtf8Console.
        EXPECT_EQ(scripted.modes, before);
        Console() = system;
        console = nullptr;
    }
}

// QuickEdit off while a command runs (a click would hold the program's next write to the
// console), with ENABLE_EXTENDED_FLAGS, which the console needs to change it; every other flag
// as it was, and the input mode put back as it was found.
TEST(Console, QuickEditOffWhileACommandRunsAndTheInputModeBackAsItWas) {
    // The input flags of ordinary line typing, present in every case.
    constexpr DWORD kTyping = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
    struct Case {
        const char* what;
        bool inIsConsole;
        DWORD before;
        DWORD during;
    };
    // QuickEdit is cleared and ENABLE_EXTENDED_FLAGS is added even when it was not set before.
    // Input that is not a console is left as it is.
    const Case cases[] = {
        {"a console of Windows 10, QuickEdit on", true,
         kTyping | ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS,
         kTyping | ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS},
        {"QuickEdit off, extended flags not set", true, kTyping, kTyping | ENABLE_EXTENDED_FLAGS},
        {"input from a file or a pipe", false, kTyping, kTyping},
    };
    const ConsoleCalls system = Console();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedConsole scripted;
        scripted.inIsConsole = c.inIsConsole;
        // Output is a console here too, so its mode must also come back unchanged after
        // RestoreConsole.
        scripted.modes = {{kIn, c.before}, {kOut, ENABLE_PROCESSED_OUTPUT}};
        console = &scripted;
        Console() = {&ScriptedGetStdHandle, &ScriptedGetConsoleMode, &ScriptedSetConsoleMode,
                     &ScriptedGetConsoleOutputCP, &ScriptedSetConsoleOutputCP};

        UseUtf8Console();
        KeepClicksFromHoldingTheConsole();
        EXPECT_EQ(scripted.modes[kIn], c.during);

        // The program's ending (or exit).
        RestoreConsole();
        EXPECT_EQ(scripted.modes[kIn], c.before);
        EXPECT_EQ(scripted.modes[kOut], static_cast<DWORD>(ENABLE_PROCESSED_OUTPUT));
        Console() = system;
        console = nullptr;
    }
}

}  // namespace
}  // namespace travo::test
