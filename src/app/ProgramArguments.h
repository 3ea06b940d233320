#pragma once

#include <string>
#include <vector>

// The command line as UTF-8, and a console that shows UTF-8, on every platform. On Linux both
// are so already; on Windows the arguments are taken again from the UTF-16 command line (argv
// holds them in the ANSI code page, which cannot name every file) and the console's output
// code page is set to UTF-8, so "Versão" is not shown as "VersÃ£o".
namespace travo {

// The arguments after the program's name.
std::vector<std::string> Utf8ProgramArguments(int argc, char** argv);
void UseUtf8Console();

}  // namespace travo
