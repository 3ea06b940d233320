#include "app/ProgramArguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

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

void UseUtf8Console() {
    ::SetConsoleOutputCP(CP_UTF8);
    // Progress lines are redrawn in place with the terminal's escape sequences ("\r\033[K",
    // cursor up), which a console takes once asked to.
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE handle = ::GetStdHandle(stream);
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
            ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        }
    }
}

}  // namespace travo
