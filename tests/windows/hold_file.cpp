// hold_file PATH SECONDS [shared]: holds a file open for a while, as a spreadsheet, an antivirus
// scan, the search indexer or a preview pane does on a technician's laptop; prints "held" once
// it has it. Without sharing, as a spreadsheet holds its file; "shared" lets others read, write
// and delete (rename) it meanwhile, as Defender and the indexer do: Windows still refuses to put
// another file in its place while it is open.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && !(argc == 4 && std::wstring(argv[3]) == L"shared")) {
        std::fputs("usage: hold_file PATH SECONDS [shared]\n", stderr);
        return 2;
    }
    const DWORD sharing = argc == 4 ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open: error %lu\n", ::GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)) * 1000);
    ::CloseHandle(file);
    return 0;
}
