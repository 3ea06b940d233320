# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX threading variant, which
# Qt and std::thread need). Used by the "windows" preset and by scripts/windows/build-qt.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TRAVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRAVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRAVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRAVO_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TRAVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
