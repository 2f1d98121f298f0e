# Cross-builds the program for 64-bit Windows with Debian's MinGW-w64 compilers:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DV_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix threading flavour names one fixed runtime, whatever the alternatives say.
set(CMAKE_C_COMPILER ${DV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
