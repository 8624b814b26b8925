# Linux on 64-bit ARM (aarch64), with Debian's cross compiler and C library
# (g++-aarch64-linux-gnu, libc6-arm64-cross). Programs of this build run here under
# qemu-aarch64 on the arm64 C library of Debian's multiarch (libc6:arm64), found where an
# ARM system has it (/lib/ld-linux-aarch64.so.1), so that the kernel's binfmt_misc entry runs
# them as well as qemu named here. (qemu's -L with the cross library's root would mix that
# dynamic loader with the multiarch C library, and a real VM hangs in its start.)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The cross C library, and / for the arm64 libraries of Debian's multiarch (zlib1g-dev:arm64).
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program and library of this build carries its C++ runtime: an ARM board or server
# (and qemu here) needs nothing but the C library to run them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
