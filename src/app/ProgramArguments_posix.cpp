#include "app/ProgramArguments.h"

namespace travo {

std::vector<std::string> Utf8ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void UseUtf8Console() {}

}  // namespace travo
