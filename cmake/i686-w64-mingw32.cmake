# 32-bit Windows: the bitness of the maker's DLL.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(STATION_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
