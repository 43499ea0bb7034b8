#!/bin/sh
# Runs every fuzz target for a bounded time, all at once, without a network.
# Each starts from its seed corpus in fuzz/corpus/<target>/ (which also holds
# the inputs of every fault found so far, rerun first as regressions); new
# inputs go to a scratch corpus under the build folder, never into the tree.
# A crash, a leak, undefined behaviour or a timeout fails the run; the input
# that caused it is kept under BUILD/fuzz-artifacts/.
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -u
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-25}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
work=$build/fuzz-work
artifacts=$build/fuzz-artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
# The targets' scratch files (a database, a template) go to a memory file
# system where there is one, and go away with this run even after a crash.
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/vetrel-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

targets=""
for source in "$root"/fuzz/*.cc; do
  name=$(basename "$source" .cc)
  [ -x "$build/$name" ] || { echo "fuzz: $build/$name is not built" >&2; exit 1; }
  targets="$targets $name"
done

for name in $targets; do
  mkdir -p "$work/$name/corpus"
  # Templates must be able to outgrow the report's line and block buffers.
  case $name in template_fuzz) max_len=40000 ;; *) max_len=8192 ;; esac
  (
    TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$root/scripts/isolated" "$build/$name" -max_total_time="$seconds" -timeout=10 \
      -max_len="$max_len" -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$name-" \
      "$work/$name/corpus" "$root/fuzz/corpus/$name" >"$work/$name/log" 2>&1
    echo $? >"$work/$name/status"
  ) &
done
wait

passed=0
failed=0
for name in $targets; do
  status=$(cat "$work/$name/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log" | tail -1)
  seeds=$(ls "$root/fuzz/corpus/$name" | wc -l)
  found=$(ls "$work/$name/corpus" | wc -l)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "fuzz $name: ${runs:-?} inputs in ${seconds}s from $seeds seeds ($found new), no fault"
  else
    failed=$((failed + 1))
    echo "FAIL: fuzz $name (status $status): the fault report follows"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|#[0-9]+ 0x' "$work/$name/log" | head -30
    echo "  full log: $work/$name/log"
    echo "  reproduce: scripts/isolated $build/$name ARTIFACT  (then add the artifact to fuzz/corpus/$name/)"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
