# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 compilers.
# The "-posix" variant is the one whose C++ library has std::thread and std::mutex (the default
# "-win32" variant lacks them). Programs are linked statically, so the .exe files need no
# MinGW DLLs beside them. Libraries built for this target (SQLite, GoogleTest) are looked up
# in BREVILLON_WINDOWS_DEPS as well as in the MinGW system root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

# Passed on to the try_compile projects CMake runs while configuring.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BREVILLON_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${BREVILLON_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# 64-bit file offsets for the C runtime's calls; UTF-16 ("W") system calls by default.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -DUNICODE -D_UNICODE")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows programs built here run under Wine on this machine (tests, test discovery).
find_program(BREVILLON_WINE NAMES wine64 wine)
if(BREVILLON_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BREVILLON_WINE})
endif()

# Test programs list their tests when ctest runs (under Wine, brought up by scripts/test-windows),
# not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
