# The linux-x64 build: Debian 11's gcc 10 run from this machine against the Debian 11 root that
# tools/debian11_root.sh makes (./dev makes it first). Its glibc headers and libraries and its
# static C++ runtime make binaries that need glibc 2.28 at most (the launcher and carrier-pack link
# the C++ runtime in) and so start on Debian 11, Ubuntu 20.04 and RHEL 8 as on this year's systems.
# This machine's own compiler cannot do it with the root as its system root: its static C++ runtime
# was built against a newer glibc and asks for its newer symbols.
set(CARRIER_DEBIAN11_ROOT "${CMAKE_CURRENT_LIST_DIR}/../build/debian11-root")
get_filename_component(CARRIER_DEBIAN11_ROOT "${CARRIER_DEBIAN11_ROOT}" ABSOLUTE)
if(NOT EXISTS "${CARRIER_DEBIAN11_ROOT}/.carrier-root")
  message(FATAL_ERROR "no Debian 11 root at ${CARRIER_DEBIAN11_ROOT}: run tools/debian11_root.sh (as root)")
endif()
set(CMAKE_SYSROOT "${CARRIER_DEBIAN11_ROOT}")
set(CMAKE_C_COMPILER "${CARRIER_DEBIAN11_ROOT}/usr/bin/x86_64-linux-gnu-gcc-10")
set(CMAKE_CXX_COMPILER "${CARRIER_DEBIAN11_ROOT}/usr/bin/x86_64-linux-gnu-g++-10")
# The binutils are this machine's (the compiler finds as and ld on PATH): the root's need its
# shared libraries.
foreach(_tool ar ranlib nm objcopy objdump strip readelf)
  string(TOUPPER ${_tool} _var)
  set(CMAKE_${_var} /usr/bin/${_tool})
endforeach()
set(CMAKE_LINKER /usr/bin/ld)
set(CMAKE_FIND_ROOT_PATH "${CARRIER_DEBIAN11_ROOT}")
# Programs (java, javac, objdump) are this machine's; libraries, headers and packages the root's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
