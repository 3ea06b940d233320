/*
 * Supplies the POSIX program arguments and console queries: arguments pass through unchanged,
 * console setup and restoration do nothing, and an output pipe is asked to grow.
 */
#include "app/ProgramArguments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace travo {

std::vector<std::string> Utf8ProgramArguments(int argc, char** argv) {
    // Skips argv[0] when argc is positive; with argc 0 the range is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseUtf8Console() {}

void KeepClicksFromHoldingTheConsole() {}

void RestoreConsole() {}

ConsoleKind StandardStreamConsole(int stream) {
    // Stream numbers 1 and 2 are also the descriptors of standard output and standard error, so
    // they go straight to isatty.
    return ::isatty(stream) == 1 ? ConsoleKind::Escapes : ConsoleKind::None;
}

void WidenOutputPipe() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // 1 MiB is what /proc/sys/fs/pipe-max-size lets any user ask for by default.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    }
}

}  // namespace travo
