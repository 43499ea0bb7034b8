#!/bin/bash
# Guest instruction counts of the router builds under qemu's user-mode
# emulators, for a 10,000-line DNS import and a live capture of 101 clients:
# the shipped build (musl, SQLite from source with scripts/router/sqlite-options)
# against the same program on glibc with Debian's SQLite for the
# architecture (all of its options compiled in), for MIPS and ARM.
# The counts come from the TCG plugin bench/insn_count.c; they do not depend
# on the machine's load, so one run of each case is enough.
#   bench/router.sh BUILD_DIR     (make bench runs it after bench/run.sh)
# Skips, with the reason, where the cross tools or qemu's plugin-capable
# emulators (package qemu-user) cannot be had.
set -u -o pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
BUILD=$(cd "$1" && pwd)
export TZ=UTC LANG=C LC_ALL=C
cd "$ROOT" || exit 1
START=$SECONDS

if ! scripts/deps.sh router >/dev/null 2>&1; then
  echo "SKIP router benchmarks: the cross compilers cannot be installed here (not root)"
  exit 0
fi
for tool in qemu-mipsel qemu-arm cc sqlite3; do
  command -v "$tool" >/dev/null || { echo "SKIP router benchmarks: $tool is missing (scripts/deps.sh bench)"; exit 0; }
done
GEN=$BUILD/bench_gen_data
[ -x "$GEN" ] || { echo "missing $GEN: build with -DVETREL_BENCH=ON" >&2; exit 1; }

# The builds fetch packages; the runs that are counted happen without a network.
if [ -z "${VETREL_ISOLATED:-}" ]; then
  echo "Router benchmarks: building the four router programs ..."
  for target in mips arm; do
    for libc in musl glibc; do
      scripts/router/build.sh "$target" "$libc" >"$BUILD/router-build-$target-$libc.log" 2>&1 ||
        { echo "router build $target $libc failed:" >&2; tail -20 "$BUILD/router-build-$target-$libc.log" >&2; exit 1; }
    done
  done
  exec "$ROOT/scripts/isolated" bash "$0" "$BUILD"
fi

WORK=$BUILD/router-bench
rm -rf "$WORK"
mkdir -p "$WORK"
PLUGIN=$WORK/libinsn_count.so
cc -O2 -shared -fPIC -o "$PLUGIN" bench/insn_count.c || exit 1
"$GEN" dnslog 10000 "$WORK/dns.log" >/dev/null
"$GEN" listing 101 "$WORK/listing.txt" >/dev/null
sqlite3 "$WORK/empty.db" <schema.sql

# count TARGET LIBC CASE: the guest instructions of one run into a fresh copy
# of the empty database; prints the count (empty when the run failed).
count() {
  local target=$1 libc=$2 case=$3 dir qemu
  if [ "$libc" = musl ]; then dir=build-$target; else dir=build-$target-$libc; fi
  case "$target" in
    mips) qemu="qemu-mipsel -cpu 74Kf" ;;
    arm) qemu="qemu-arm -cpu cortex-a9,vfp=off,neon=off" ;;
  esac
  # The glibc build is Debian's armel code: ARMv5 with software floating point.
  rm -f "$WORK/w.db" "$WORK/w.db-journal" "$WORK/n"
  cp "$WORK/empty.db" "$WORK/w.db"
  case "$case" in
    dns) set -- flags=commandtype=8 "flags=database=$WORK/w.db" "flags=dnslogfile=$WORK/dns.log" ;;
    capture) set -- flags=commandtype=2 "flags=database=$WORK/w.db" \
               "flags=iptables-get-stats-cmd=cat $WORK/listing.txt" flags=iptables-clear-stats-cmd=true ;;
  esac
  if $qemu -plugin "$PLUGIN,out=$WORK/n" "$dir/vetrel" "$@" >/dev/null 2>"$WORK/err"; then
    cat "$WORK/n"
  else
    echo "router bench: $target $libc $case failed: $(head -3 "$WORK/err")" >&2
  fi
}

# The per-line import's counts (the goal lines) and the size limit are in
# bench/goals.tsv.
declare -A IR SIZE
for target in mips arm; do
  for libc in glibc musl; do
    echo "Router benchmarks: counting $target $libc ..."
    for case in dns capture; do IR[$target-$libc-$case]=$(count "$target" "$libc" "$case"); done
    if [ "$libc" = musl ]; then dir=build-$target; else dir=build-$target-$libc; fi
    SIZE[$target-$libc]=$(stat -c %s "$dir/vetrel-stripped")
  done
done

mil() { [ -n "${1:-}" ] && awk -v n="$1" 'BEGIN { printf "%.1f M", n / 1e6 }' || echo "-"; }
perline() { [ -n "${1:-}" ] && awk -v n="$1" 'BEGIN { printf "%.0f", n / 10000 }' || echo "-"; }
change() {
  [ -n "${1:-}" ] && [ -n "${2:-}" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (b - a) * 100 / a }' || echo "-"
}
TABLE=$WORK/table.txt
{
  echo
  echo "Router builds under $(qemu-mipsel --version | head -1 | sed 's/ (.*//'), guest instructions (bench/insn_count.c)"
  echo "before: glibc, Debian's SQLite $(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) with its options;" \
    "after: musl, SQLite $(cat build-sqlite/VERSION) from source with scripts/router/sqlite-options"
  printf '%-18s %14s %16s %10s %16s\n' "build" "stripped bytes" "DNS, 10000 lines" "per line" "capture, 101"
  for target in mips arm; do
    for libc in glibc musl; do
      if [ "$libc" = glibc ]; then label="$target before"; else label="$target after"; fi
      printf '%-18s %14s %16s %10s %16s\n' "$label" "${SIZE[$target-$libc]}" "$(mil "${IR[$target-$libc-dns]}")" \
        "$(perline "${IR[$target-$libc-dns]}")" "$(mil "${IR[$target-$libc-capture]}")"
    done
    printf '%-18s %14s %16s %10s %16s\n' "$target change" \
      "$(change "${SIZE[$target-glibc]}" "${SIZE[$target-musl]}")" \
      "$(change "${IR[$target-glibc-dns]}" "${IR[$target-musl-dns]}")" "" \
      "$(change "${IR[$target-glibc-capture]}" "${IR[$target-musl-capture]}")"
  done
  echo "Router benchmarks: $((SECONDS - START)) s"
} | tee "$TABLE"

# The figures against bench/goals.tsv (the cases named router_*).
FIGURES=$WORK/figures.tsv
: >"$FIGURES"
for target in mips arm; do
  for libc in glibc musl; do
    printf 'router_%s_%s\tsize\t%s\n' "$target" "$libc" "${SIZE[$target-$libc]:-}"
    for case in dns capture; do
      printf 'router_%s_%s_%s\tguest_ir\t%s\n' "$target" "$libc" "$case" "${IR[$target-$libc-$case]:-}"
    done
  done
done >>"$FIGURES"
echo "Router goals (bench/goals.tsv):"
bench/check_goals.sh "$FIGURES" router | tee -a "$TABLE"
exit "${PIPESTATUS[0]}"
