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
}

}  // namespace travo
