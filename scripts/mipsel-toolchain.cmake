# Cross build for the router's processor: 32-bit little-endian MIPS with
# Debian's mipsel-linux-gnu toolchain. SQLite comes from the build-local
# sysroot that scripts/mips-sysroot.sh lays out; pass its folder as
# -DVETREL_MIPS_SYSROOT=... (default: build-mips/sysroot in the source tree).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)
set(CMAKE_STRIP mipsel-linux-gnu-strip)

if(NOT VETREL_MIPS_SYSROOT)
  set(VETREL_MIPS_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-mips/sysroot)
endif()
get_filename_component(VETREL_MIPS_SYSROOT ${VETREL_MIPS_SYSROOT} ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH /usr/mipsel-linux-gnu ${VETREL_MIPS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(SQLite3_INCLUDE_DIR ${VETREL_MIPS_SYSROOT}/usr/include CACHE PATH "mipsel SQLite headers")
set(SQLite3_LIBRARY ${VETREL_MIPS_SYSROOT}/usr/lib/mipsel-linux-gnu/libsqlite3.a
    CACHE FILEPATH "mipsel SQLite static library")

# 64-bit file offsets and inode numbers on this 32-bit target: without them
# readdir() and stat() fail with EOVERFLOW on file systems with large inode
# numbers or directory hashes (an ext4 stick on the router), and a saved
# listing folder would read as empty.
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -ffunction-sections -fdata-sections")
# Router flash is small: drop the code nothing calls.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--gc-sections")
