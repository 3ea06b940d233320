/*
 * Starts hold_file.exe, found beside the running test program, with the path, the seconds and an
 * optional "shared" argument. It reads the child's standard output and error through a pipe until
 * the word "held" appears, so Start returns true only after the child says it holds the file. The
 * destructor then waits for the child to end, so a holder's scope lasts as long as the hold.
 */
#pragma once

// hold_file.exe (built beside the test programs) as a second Windows process holding a file.
#include <windows.h>

#include <filesystem>
#include <string>

namespace travo::test {

// hold_file.exe on `path` for `seconds`: started, and returned once it holds the file.
class FileHolder {
public:
    bool Start(const std::wstring& path, int seconds, bool shared) {
        wchar_t self[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::wstring program =
            (std::filesystem::path(self).parent_path() / L"hold_file.exe").wstring();
        std::wstring command = L"\"" + program + L"\" \"" + path + L"\" " +
                               std::to_wstring(seconds) + (shared ? L" shared" : L"");
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        // The pipe is made inheritable so its write end reaches the child as stdout and stderr;
        // the read end is then made non-inheritable so the child does not keep it too.
        if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
            return false;
        }
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        PROCESS_INFORMATION process{};
        const bool started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr,
                                              TRUE, 0, nullptr, nullptr, &startup, &process);
        ::CloseHandle(writeEnd);
        if (!started) {
            ::CloseHandle(readEnd);
            return false;
        }
        ::CloseHandle(process.hThread);
        process_ = process.hProcess;
        std::string said;
        char buffer[64];
        DWORD got = 0;
        // The loop ends at "held", or at a failed or empty read, which happens once the child
        // exits: the parent closed its own copy of the write end, so nothing else keeps the pipe
        // open.
        while (said.find("held") == std::string::npos &&
               ::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            said.append(buffer, got);
        }
        ::CloseHandle(readEnd);
        return said.find("held") != std::string::npos;
    }
    // Waits with no time limit for the child to end, then releases its process handle.
    ~FileHolder() {
        if (process_ != nullptr) {
            ::WaitForSingleObject(process_, INFINITE);
            ::CloseHandle(process_);
        }
    }

private:
    // Null until Start has launched a child.
    HANDLE process_ = nullptr;
};

}  // namespace travo::test
