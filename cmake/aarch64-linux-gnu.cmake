# Cross build for 64-bit ARM Linux (arm64) with Debian's cross compiler
# (crossbuild-essential-arm64) against the arm64 packages of a multiarch
# system (dpkg --add-architecture arm64; libssl-dev:arm64, libgtest-dev:arm64),
# whose libraries and headers live in /usr/lib/aarch64-linux-gnu and
# /usr/include/aarch64-linux-gnu beside the build machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and packages only from the arm64 folders, never the build
# machine's; programs (python3, openssl) come from the build machine.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Test programs built here run under qemu-user (test discovery and CTest use
# this); the arm64 loader and libraries are found in their multiarch folders.
find_program(VELMOR_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VELMOR_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_QEMU})
endif()
