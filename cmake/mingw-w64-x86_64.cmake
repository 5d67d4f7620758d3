# Cross build for 64-bit Windows with MinGW-w64 (the POSIX thread model, so
# that std::thread and std::mutex work). The program is linked statically:
# velmor.exe runs on a stock Windows machine without extra DLLs.
#
# The libraries built for Windows (OpenSSL, GoogleTest) live in a prefix
# outside the repository: VELMOR_WIN_DEPS, by default /var/cache/velmor-win
# (.ci/windows.sh builds them there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMOR_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMOR_MINGW_PREFIX}-windres)

if(NOT DEFINED VELMOR_WIN_DEPS)
  if(DEFINED ENV{VELMOR_WIN_DEPS})
    set(VELMOR_WIN_DEPS $ENV{VELMOR_WIN_DEPS})
  else()
    set(VELMOR_WIN_DEPS /var/cache/velmor-win)
  endif()
endif()
# Try-compile projects run this file again; hand the setting on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_WIN_DEPS)

# Look for libraries and headers in the MinGW sysroot and the dependency
# prefix only, never in the build machine's /usr; programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELMOR_MINGW_PREFIX} ${VELMOR_WIN_DEPS}/openssl
    ${VELMOR_WIN_DEPS}/gtest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(OPENSSL_ROOT_DIR ${VELMOR_WIN_DEPS}/openssl)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(GTEST_ROOT ${VELMOR_WIN_DEPS}/gtest)

# Unicode Windows API throughout; Windows 7 as the oldest system served
# (GetLocaleInfoEx, BCryptGenRandom and FILE_APPEND_DATA are all older).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# No runtime DLLs: libgcc, libstdc++ and winpthread go into the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The system libraries that the platform layer and static OpenSSL need, ahead
# of MinGW's usual ones. They end every link line, after the project's own
# libraries. (A cache entry: the platform files only fill it when it is unset.)
set(CMAKE_CXX_STANDARD_LIBRARIES
    "-lws2_32 -lcrypt32 -lbcrypt -lkernel32 -luser32 -lshell32 -lole32 -luuid -ladvapi32"
    CACHE STRING "Libraries linked into every C++ program")

# Test programs built here run under Wine on the build machine (test discovery
# and CTest use this). WINEPREFIX and WINEDEBUG come from the environment.
find_program(VELMOR_WINE NAMES wine)
if(VELMOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_WINE})
endif()
