# 64-bit Windows: what runs under wine64 where the machine runs no 32-bit
# program.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(STATION_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
