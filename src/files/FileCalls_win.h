#pragma once

// Windows only. The call that puts a saved file in its place goes through this table (the
// system's own by default), so a test can act at the moment between the new file's close and
// its move: there, an antivirus or the search indexer opens a file that has just been written.
#include <windows.h>

namespace travo {

struct FileCalls {
    decltype(&::MoveFileExW) MoveFileExW = &::MoveFileExW;
};

// The table in use: the system's own calls unless a test put others in their place.
FileCalls& WinFileCalls();

}  // namespace travo
