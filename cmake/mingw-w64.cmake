# Cross-building for Windows with MinGW-w64 (Debian's g++-mingw-w64-*-posix:
# std::thread over winpthreads), for the triple the including toolchain file
# names. Programs are linked statically, so that they run under Wine, or on a
# bare Windows PC, without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${STATION_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${STATION_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${STATION_MINGW_TRIPLE}-windres)

# Where the MinGW packages install, after any roots given on the command
# line (the libraries scripts/windows-deps builds).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${STATION_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Plugins too (Qt's platform and style plugins, when scripts/windows-deps
# builds Qt with this file): else they need libstdc++-6.dll beside them.
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Debian's wine wrapper picks the loader that can run the program.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
