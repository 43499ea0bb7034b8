# Cross build for a router, with Debian's cross compilers. Set on the cmake
# command line (scripts/router/build.sh does):
#   VETREL_ROUTER_ARCH     mipsel  32-bit little-endian MIPS32r2 (mipsel-linux-gnu-*)
#                          armel   32-bit little-endian ARMv7, Thumb-2, no floating-point
#                                  unit needed (arm-linux-gnueabi-*)
#   VETREL_ROUTER_LIBC     musl    the shipped build: musl's C library from the build-local
#                                  sysroot, SQLite compiled from source, no C++ exceptions,
#                                  no RTTI, no libstdc++ beyond a few pieces
#                          glibc   the cross compiler's own C library and Debian's SQLite
#                                  for ARCH from the sysroot (what the benchmarks compare with)
#   VETREL_ROUTER_SYSROOT  the folder that scripts/router/sysroot.sh lays out
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VETREL_ROUTER_ARCH VETREL_ROUTER_LIBC VETREL_ROUTER_SYSROOT)
if(NOT VETREL_ROUTER_ARCH OR NOT VETREL_ROUTER_LIBC OR NOT VETREL_ROUTER_SYSROOT)
  message(FATAL_ERROR "set VETREL_ROUTER_ARCH, VETREL_ROUTER_LIBC and VETREL_ROUTER_SYSROOT")
endif()
get_filename_component(VETREL_ROUTER_SYSROOT ${VETREL_ROUTER_SYSROOT} ABSOLUTE)

if(VETREL_ROUTER_ARCH STREQUAL "mipsel")
  set(triple mipsel-linux-gnu)
  set(musl_triple mipsel-linux-musl)
  set(CMAKE_SYSTEM_PROCESSOR mipsel)
  # -mplt: calls and data reached directly instead of through the global
  # offset table, as a static program can; it still links with musl's
  # position-independent objects, and the program is about 7 % smaller.
  set(arch_flags "-march=mips32r2 -mplt")
elseif(VETREL_ROUTER_ARCH STREQUAL "armel")
  set(triple arm-linux-gnueabi)
  set(musl_triple arm-linux-musleabi)
  set(CMAKE_SYSTEM_PROCESSOR arm)
  # Routers of this family have ARMv7 cores, many of them without a
  # floating-point unit: soft floating point, and the denser Thumb-2 code.
  set(arch_flags "-march=armv7-a -mthumb -mfloat-abi=soft")
else()
  message(FATAL_ERROR "VETREL_ROUTER_ARCH must be mipsel or armel, not ${VETREL_ROUTER_ARCH}")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${triple}-gcc)
set(CMAKE_CXX_COMPILER ${triple}-g++)
set(CMAKE_STRIP ${triple}-strip)
set(CMAKE_AR ${triple}-ar)
set(CMAKE_RANLIB ${triple}-ranlib)

# Position-dependent code for a static program: smaller and faster, above all
# on MIPS, where position-independent code goes through the global offset table.
# Router flash is small: every function and datum in a section of its own, and
# the linker drops the ones nothing calls.
set(common_flags "${arch_flags} -fno-pie -ffunction-sections -fdata-sections")

if(VETREL_ROUTER_LIBC STREQUAL "musl")
  execute_process(COMMAND ${triple}-gcc -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(gcc_dir ${libgcc} DIRECTORY)
  set(musl_include ${VETREL_ROUTER_SYSROOT}/usr/include/${musl_triple})
  set(musl_lib ${VETREL_ROUTER_SYSROOT}/usr/lib/${musl_triple})
  set(cxx_include /usr/${triple}/include/c++/12)
  if(NOT EXISTS ${musl_lib}/libc.a)
    message(FATAL_ERROR "no musl C library in ${musl_lib}: run scripts/router/sysroot.sh first")
  endif()
  # Only musl's headers and the compiler's own: the cross compiler would
  # otherwise find glibc's. Its C++ headers come first, as #include_next in
  # them expects; they were configured for glibc, musl-cxx.h fills the gap.
  set(c_include "-nostdinc -isystem ${musl_include} -isystem ${gcc_dir}/include")
  set(cxx_include_flags "-nostdinc -isystem ${cxx_include} -isystem ${cxx_include}/${triple} \
-isystem ${cxx_include}/backward ${c_include} -include ${CMAKE_CURRENT_LIST_DIR}/musl-cxx.h")
  # No exception runtime and no type information in this build: the few
  # runtime functions the library headers call are in src/router/cxx_runtime.cc.
  set(CMAKE_C_FLAGS_INIT "${common_flags} ${c_include}")
  set(CMAKE_CXX_FLAGS_INIT "${common_flags} ${cxx_include_flags} -fno-exceptions -fno-rtti \
-fno-threadsafe-statics -fno-asynchronous-unwind-tables")
  # The program starts from musl's start files and links musl's C library,
  # the compiler's helper library, and none of glibc's files.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -no-pie -nostdlib -Wl,--gc-sections \
${musl_lib}/crt1.o ${musl_lib}/crti.o ${gcc_dir}/crtbeginT.o")
  set(tail_libs "-L${musl_lib} -lcxx-pieces -Wl,--start-group -lc ${libgcc} -Wl,--end-group \
${gcc_dir}/crtend.o ${musl_lib}/crtn.o")
  set(CMAKE_C_STANDARD_LIBRARIES "${tail_libs}" CACHE STRING "" FORCE)
  set(CMAKE_CXX_STANDARD_LIBRARIES "${tail_libs}" CACHE STRING "" FORCE)
  set(VETREL_LEAN_RUNTIME ON CACHE BOOL "" FORCE)
elseif(VETREL_ROUTER_LIBC STREQUAL "glibc")
  set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${VETREL_ROUTER_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(SQLite3_INCLUDE_DIR ${VETREL_ROUTER_SYSROOT}/usr/include CACHE PATH "SQLite headers for ${triple}")
  set(SQLite3_LIBRARY ${VETREL_ROUTER_SYSROOT}/usr/lib/${triple}/libsqlite3.a
      CACHE FILEPATH "SQLite static library for ${triple}")
  # 64-bit file offsets and inode numbers on this 32-bit target: without them
  # readdir() and stat() fail with EOVERFLOW on file systems with large inode
  # numbers or directory hashes (an ext4 stick on the router), and a saved
  # listing folder would read as empty. (musl has only 64-bit ones.)
  set(CMAKE_C_FLAGS_INIT "${common_flags} -D_FILE_OFFSET_BITS=64")
  set(CMAKE_CXX_FLAGS_INIT "${common_flags} -D_FILE_OFFSET_BITS=64")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -no-pie -Wl,--gc-sections")
else()
  message(FATAL_ERROR "VETREL_ROUTER_LIBC must be musl or glibc, not ${VETREL_ROUTER_LIBC}")
endif()
