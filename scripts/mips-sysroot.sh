#!/bin/sh
# Lays out a build-local sysroot for the router build: the mipsel SQLite
# headers and static library, and the mipsel clock-freezing library that the
# end-to-end suite preloads inside the emulator. The packages are fetched with
# apt-get download and unpacked with dpkg-deb, so that nothing is installed
# beside the host's own (the multiarch SQLite packages often lag the host's
# version and refuse to install next to it).
#   scripts/mips-sysroot.sh DIR     (default build-mips/sysroot)
set -eu
dir=${1:-build-mips/sysroot}
stamp=$dir/.complete
[ -e "$stamp" ] && exit 0

pkgs="libsqlite3-dev:mipsel libsqlite3-0:mipsel libfaketime:mipsel"
if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The router build needs the mipsel architecture known to apt. As root run:" >&2
    echo "  dpkg --add-architecture mipsel && apt-get update" >&2
    exit 1
  fi
  dpkg --add-architecture mipsel
  apt-get update -qq
fi

mkdir -p "$dir/debs"
debs=$(cd "$dir/debs" && pwd)
# apt-get download drops its privileges to _apt when it can: let it write here.
chmod 777 "$debs"
if ! (cd "$debs" && apt-get download -qq $pkgs 2>/dev/null); then
  # A package list that is older than the archive names versions that are gone.
  if [ "$(id -u)" -eq 0 ]; then apt-get update -qq; fi
  (cd "$debs" && apt-get download -qq $pkgs)
fi
for deb in "$debs"/*.deb; do
  dpkg-deb -x "$deb" "$dir"
done
for f in usr/include/sqlite3.h usr/lib/mipsel-linux-gnu/libsqlite3.a \
         usr/lib/mipsel-linux-gnu/faketime/libfaketime.so.1; do
  [ -e "$dir/$f" ] || { echo "mips sysroot: $f is missing after unpacking" >&2; exit 1; }
done
touch "$stamp"
