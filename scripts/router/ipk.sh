#!/bin/sh
# Makes the opkg packages of the router builds, for routers with the add-on
# software tree under /opt (Entware): the program in /opt/bin, schema.sql and
# the shipped page in /opt/share/vetrel, a message after installing with the
# lines that finish the setup, and one after removing with the lines that
# undo it.
#   scripts/router/ipk.sh [--version VERSION-RELEASE] OUTDIR MIPS_BUILD ARM_BUILD
# writes one package per package tree a router of this firmware family may
# have, named by the architecture name of that tree (docs/router.md):
#   OUTDIR/vetrel_VERSION-RELEASE_mipselsf.ipk     MIPS, kernel 2.6 (Entware's legacy mipsel tree)
#   OUTDIR/vetrel_VERSION-RELEASE_mipsel-3.4.ipk   MIPS, kernel 3.4 and later
#   OUTDIR/vetrel_VERSION-RELEASE_armv7-2.6.ipk    ARMv7, kernel 2.6.36
#   OUTDIR/vetrel_VERSION-RELEASE_armv7-3.2.ipk    ARMv7, kernel 3.2 and later
# The two packages of a processor hold the same program. VERSION-RELEASE is
# the program's version and release 1 unless --version names another (the
# package test builds an older package with it).
# A package is what opkg reads: a gzip-compressed tar of ./debian-binary
# ("2.0"), ./data.tar.gz (the files, from /) and ./control.tar.gz (control,
# postinst, postrm), in that order. Every archive is the same for the same
# inputs: owner root, sorted names, fixed modes, the time of the last commit.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
usage() {
  echo "usage: $0 [--version VERSION-RELEASE] OUTDIR MIPS_BUILD ARM_BUILD" >&2
  exit 2
}
full_version=""
if [ "${1:-}" = --version ]; then
  [ $# -ge 2 ] || usage
  full_version=$2
  shift 2
  case "$full_version" in
    [0-9]*-[0-9]*) ;;
    *) echo "ipk: --version takes VERSION-RELEASE, such as 1.3.4-1 (not $full_version)" >&2; exit 2 ;;
  esac
  case "$full_version" in
    *[!0-9A-Za-z.+~-]*) echo "ipk: --version $full_version holds a character a version cannot" >&2; exit 2 ;;
  esac
fi
[ $# -eq 3 ] || usage
out=$1 mips_build=$2 arm_build=$3
if [ -z "$full_version" ]; then
  version=$(sed -n 's/.*VETREL_VERSION\[\] *= *"\([^"]*\)".*/\1/p' "$root/src/util/version.h")
  [ -n "$version" ] || { echo "ipk: no version in src/util/version.h" >&2; exit 1; }
  full_version=$version-1
fi
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# tar_gz DIR FILE MEMBER...: exactly the members (paths under DIR, a folder
# without its contents), in the order given, as a gzip-compressed tar,
# root-owned and dated.
tar_gz() {
  tar_dir=$1 tar_file=$2
  shift 2
  (cd "$tar_dir" && tar --create --format=gnu --owner=0 --group=0 --numeric-owner \
     --mtime="@$epoch" --no-recursion --file=- "$@") | gzip -9n >"$tar_file"
}
# tree DIR: the folder itself and everything under it, sorted, as ./... paths
tree() { (cd "$1" && find . | LC_ALL=C sort); }

package() {  # package BUILD_DIR ARCH_NAME
  build=$1 arch=$2
  program=$build/vetrel-stripped
  [ -x "$program" ] || { echo "ipk: $program is missing (make mips, make arm)" >&2; exit 1; }
  work=$out/work-$arch
  rm -rf "$work"
  mkdir -p "$work/data/opt/bin" "$work/data/opt/share/vetrel" "$work/control"
  install -m 755 "$program" "$work/data/opt/bin/vetrel"
  install -m 644 "$root/schema.sql" "$work/data/opt/share/vetrel/schema.sql"
  install -m 644 "$root/data/templates/usage.html" "$work/data/opt/share/vetrel/usage.html"
  installed=$(du -sb "$work/data" | cut -f1)
  cat >"$work/control/control" <<EOF
Package: vetrel
Version: $full_version
Source: vetrel
Section: net
Priority: optional
Maintainer: vetrel developers
Architecture: $arch
Installed-Size: $installed
Description: Per-client bandwidth and DNS usage monitor for the router.
 Reads the byte counters of its own iptables accounting chain, stores each
 client's traffic in an SQLite database, imports the DNS forwarder's query
 log and prints console and HTML reports for a date range. One static
 program: it needs no other package.
EOF
  install -m 755 "$root/scripts/router/postinst" "$work/control/postinst"
  install -m 755 "$root/scripts/router/postrm" "$work/control/postrm"
  chmod 644 "$work/control/control"
  find "$work" -type d -exec chmod 755 {} +
  printf '2.0\n' >"$work/debian-binary"
  chmod 644 "$work/debian-binary"
  # shellcheck disable=SC2046 # the sorted paths, none with a space
  tar_gz "$work/control" "$work/control.tar.gz" $(tree "$work/control")
  # shellcheck disable=SC2046
  tar_gz "$work/data" "$work/data.tar.gz" $(tree "$work/data")
  chmod 644 "$work/control.tar.gz" "$work/data.tar.gz"
  file=$out/vetrel_${full_version}_$arch.ipk
  tar_gz "$work" "$file.new" ./debian-binary ./data.tar.gz ./control.tar.gz
  mv "$file.new" "$file"
  rm -rf "$work"
  echo "ipk: $file ($(stat -c %s "$file") bytes)"
}

package "$arm_build" armv7-2.6
package "$arm_build" armv7-3.2
package "$mips_build" mipselsf
package "$mips_build" mipsel-3.4
