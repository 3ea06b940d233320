// A logoff during travo-cli's update, as Windows' session manager does it: WM_QUERYENDSESSION
// and then WM_ENDSESSION sent to the program's top-level windows, and the program ended as soon
// as WM_ENDSESSION is answered. travo-cli gets no console event for a logoff (it loads user32),
// so its own hidden window must hear them: the update abandoned with the tracker (the emulator
// hears the 0xB3) before the answers, which are held until the program's ending has run.
//
//   cli_session_end_test TRAVO_CLI_EXE COMn IMAGE EMULATOR_LOG
//
// Starts "TRAVO_CLI_EXE --port COMn update IMAGE" (its standard streams this program's), finds
// its window by class and process id once the transfer is under way, sends the two messages,
// then ends travo-cli as Windows would. Exit status 0 when all went so; messages on standard
// error otherwise. The history then holds the update as ended (scripts/windows/test.sh lists it).
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/cli/SessionEndWatch.h"

namespace {

int Fail(const char* why) {
    std::fprintf(stderr, "cli_session_end_test: %s\n", why);
    return 1;
}

std::wstring Wide(const char* text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size);
    return wide;
}

int CountInLog(const std::wstring& log, const char* what) {
    const HANDLE file = ::CreateFileW(log.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return -1;
    }
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        text.append(buffer, got);
    }
    ::CloseHandle(file);
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

struct Search {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK Look(HWND hwnd, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    ::GetWindowThreadProcessId(hwnd, &process);
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    if (process == search->process &&
        std::wstring(name) == travo::cli::SessionEndWatch::kWindowClass) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Polls `done` every 50 ms for at most `ms`.
template <typename Condition>
bool Within(DWORD ms, Condition done) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (done()) {
            return true;
        }
        ::Sleep(50);
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return Fail("usage: cli_session_end_test TRAVO_CLI_EXE COMn IMAGE EMULATOR_LOG");
    }
    const std::wstring log = Wide(argv[4]);
    const int packetsBefore = CountInLog(log, "<- 0xB4");
    const int cancelsBefore = CountInLog(log, "<- 0xB3");
    std::wstring commandLine = L"\"" + Wide(argv[1]) + L"\" --port " + Wide(argv[2]) +
                               L" update \"" + Wide(argv[3]) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &started)) {
        return Fail("travo-cli could not be started");
    }
    const auto running = [&] { return ::WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT; };
    // Under way: some packets of the image have reached the tracker.
    if (!Within(60000,
                [&] { return !running() || CountInLog(log, "<- 0xB4") >= packetsBefore + 5; }) ||
        !running()) {
        return Fail("the update never got under way");
    }
    Search search{started.dwProcessId, nullptr};
    ::EnumWindows(&Look, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        ::TerminateProcess(started.hProcess, 99);
        return Fail("travo-cli has no top-level window for the session's end");
    }

    // The session manager asks, then says the session ends.
    const LRESULT mayEnd = ::SendMessageW(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
    ::SendMessageW(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
    const bool heard = CountInLog(log, "<- 0xB3") > cancelsBefore;
    // As Windows does once WM_ENDSESSION is answered.
    ::TerminateProcess(started.hProcess, 99);
    ::WaitForSingleObject(started.hProcess, 10000);
    DWORD status = 0;
    ::GetExitCodeProcess(started.hProcess, &status);

    if (mayEnd == FALSE) {
        return Fail("WM_QUERYENDSESSION was refused");
    }
    if (!heard) {
        return Fail("the session's end was answered before the tracker heard the abandon (0xB3)");
    }
    std::fprintf(stderr,
                 "logoff: travo-cli's window answered, the update abandoned (0xB3) before the "
                 "session's end was answered (status %lu)\n",
                 static_cast<unsigned long>(status));
    return 0;
}
