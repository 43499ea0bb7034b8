#!/bin/sh
# Lays out the build-local sysroot of a router build, from Debian packages
# fetched with apt-get download and unpacked with dpkg-deb, so that nothing is
# installed beside the host's own packages.
#   scripts/router/sysroot.sh ARCH LIBC DIR
#     ARCH  mipsel or armel (Debian's architecture names)
#     LIBC  musl   the C library of the shipped build (musl-dev:ARCH), and the
#                  few C++ runtime pieces it takes from the cross compiler's
#                  libstdc++ (see below)
#           glibc  Debian's SQLite for ARCH (libsqlite3-dev:ARCH), for the
#                  build against the cross compiler's own C library that the
#                  benchmarks compare with
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
arch=$1 libc=$2 dir=$3
case "$arch" in
  mipsel) triple=mipsel-linux-gnu ;;
  armel) triple=arm-linux-gnueabi ;;
  *) echo "router sysroot: unknown architecture $arch" >&2; exit 2 ;;
esac
case "$libc" in
  musl) pkgs="musl-dev:$arch" ;;
  glibc) pkgs="libsqlite3-dev:$arch libsqlite3-0:$arch" ;;
  *) echo "router sysroot: unknown C library $libc" >&2; exit 2 ;;
esac
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
stamp=$dir/.complete
[ -e "$stamp" ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The router build needs the $arch architecture known to apt. As root run:" >&2
    echo "  dpkg --add-architecture $arch && apt-get update" >&2
    exit 1
  fi
  dpkg --add-architecture "$arch"
  "$root/scripts/apt-get-wait" update -qq
fi

mkdir -p "$dir/debs"
debs=$(cd "$dir/debs" && pwd)
# apt-get download drops its privileges to _apt when it can: let it write here.
chmod 777 "$debs"
if ! (cd "$debs" && apt-get download -qq $pkgs 2>/dev/null); then
  # A package list that is older than the archive names versions that are gone.
  if [ "$(id -u)" -eq 0 ]; then "$root/scripts/apt-get-wait" update -qq; fi
  (cd "$debs" && apt-get download -qq $pkgs)
fi
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done

if [ "$libc" = musl ]; then
  lib=$(ls -d "$dir"/usr/lib/*-musl*)
  for f in libc.a crt1.o crti.o crtn.o; do
    [ -e "$lib/$f" ] || { echo "router sysroot: $lib/$f is missing after unpacking" >&2; exit 1; }
  done
  # The C++ library of the cross compiler is built for glibc. The few of its
  # members that call no C library function at all link as they are (the
  # red-black tree of std::map and std::set, the node list of std::list, the
  # hash of the unordered containers); the rest of the runtime vetrel needs
  # comes from src/router/cxx_runtime.cc. Anything else is left out on
  # purpose, so that a use of iostreams, locales or threads fails at link time
  # instead of linking glibc's assumptions into a musl program.
  full=$("$triple-g++" -print-file-name=libstdc++.a)
  [ -e "$full" ] || { echo "router sysroot: $triple-g++ has no libstdc++.a" >&2; exit 1; }
  members="tree.o list.o hash_bytes.o hashtable_c++0x.o"
  rm -rf "$dir/cxx" && mkdir -p "$dir/cxx"
  (cd "$dir/cxx" && "$triple-ar" x "$full" $members && rm -f "$lib/libcxx-pieces.a" && "$triple-ar" rcs "$lib/libcxx-pieces.a" $members)
  rm -rf "$dir/cxx"
else
  for f in usr/include/sqlite3.h "usr/lib/$triple/libsqlite3.a"; do
    [ -e "$dir/$f" ] || { echo "router sysroot: $f is missing after unpacking" >&2; exit 1; }
  done
fi
touch "$stamp"
