#!/bin/sh
# Makes sure the tools and libraries that building, testing and the demo need are
# installed. As root it installs what is missing with apt-get; otherwise it prints
# the exact command to run and fails.
#   scripts/deps.sh build   compiler, cmake, SQLite development files
#   scripts/deps.sh test    the above, GoogleTest, faketime, sqlite3, clang, and man-db,
#                           groff and python3 for the documentation checks, python3
#                           and jq for the JSON and CSV outputs, ip (iproute2),
#                           python3 and dnsmasq for the silent and the answering
#                           name server of the names test, promtool (Debian's
#                           prometheus, without its recommended exporter) for
#                           the metrics test
#   scripts/deps.sh bench   the above, Google Benchmark, valgrind, GNU time, hyperfine
#                           and jq (the timed runs and their JSON), and the router
#                           set with qemu-user (its emulators take plugins)
#   scripts/deps.sh system  the build set and the real programs the system tests
#                           meet: iptables, ip, ping, dnsmasq, dig, chromium
#   scripts/deps.sh router  the build set, the mipsel and armel cross compilers,
#                           the user-mode emulators, and what making SQLite's
#                           single source file from Debian's source package
#                           takes (tcl, dpkg-dev) for the router builds, and
#                           pkg-config for building the package manager that
#                           the package test installs with (`mips` is the same set)
# apt-get waits up to 10 minutes for the apt and dpkg locks that another
# apt-get or an unattended upgrade holds, instead of failing at once
# (scripts/apt-get-wait).
set -u
need=${1:-build}

pkgs="g++ cmake make libsqlite3-dev"
router="g++-mipsel-linux-gnu g++-arm-linux-gnueabi qemu-user-static tcl dpkg-dev xz-utils binutils sqlite3 util-linux pkg-config"
case "$need" in
  test)  pkgs="$pkgs googletest libgtest-dev faketime sqlite3 clang libclang-rt-dev util-linux man-db groff-base python3 jq iproute2 dnsmasq-base"
         norecommends="prometheus" ;;
  bench) pkgs="$pkgs googletest libgtest-dev faketime sqlite3 libbenchmark-dev valgrind time hyperfine jq qemu-user $router" ;;
  system) pkgs="$pkgs sqlite3 util-linux procps iproute2 iptables iputils-ping dnsmasq-base bind9-dnsutils chromium python3" ;;
  mips|router) pkgs="$pkgs $router" ;;
esac

norecommends=${norecommends:-}
missing=""
for p in $pkgs $norecommends; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "vetrel needs these Debian packages:$missing" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt=$(dirname "$0")/apt-get-wait
"$apt" update -qq || exit 1
plain=""
bare=""
for p in $missing; do
  case " $norecommends " in *" $p "*) bare="$bare $p" ;; *) plain="$plain $p" ;; esac
done
[ -z "$plain" ] || "$apt" install -y -qq $plain || exit 1
[ -z "$bare" ] || "$apt" install -y -qq --no-install-recommends $bare || exit 1
