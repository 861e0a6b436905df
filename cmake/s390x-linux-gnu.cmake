# Cross build for 64-bit IBM Z Linux (big-endian) with Debian's cross compiler; tests run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The sysroot's own C and C++ runtimes first: the host's loader cache may also list the s390x
# multiarch folders, whose libraries need not match the sysroot's dynamic loader. The sysroot has
# no character set conversion modules: iconv (GBK, the text module) takes those of the s390x C
# library installed beside the host's (libc6:s390x, scripts/setup.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu -E LD_LIBRARY_PATH=/lib -E GCONV_PATH=/usr/lib/s390x-linux-gnu/gconv CACHE STRING
    "Runs the built programs")
