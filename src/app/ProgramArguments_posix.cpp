#include "app/ProgramArguments.h"

#include <unistd.h>

namespace travo {

std::vector<std::string> Utf8ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseUtf8Console() {}

ConsoleKind StandardStreamConsole(int stream) {
    return ::isatty(stream) == 1 ? ConsoleKind::Escapes : ConsoleKind::None;
}

}  // namespace travo
