#!/bin/bash
# The shared shell test library itself (tests/lib.sh): each assertion passes
# on equal values and fails, with the values, on different ones; a script
# with a failed check ends with 1, one that skips with 77 and its reason (in
# VETREL_SKIP_LOG too), a skipped part still runs the rest and ends with 77;
# the clean-up steps run last first and the work folder goes; the runners'
# tally. Each case is a small script run by its own shell.
. "$VETREL_SOURCE_DIR/tests/e2e/lib.sh"

# child NAME SHELL BODY: runs BODY as a script NAME.sh of suite "t" under SHELL
# (bash or dash); its output in NAME.out, its status in $RUN_STATUS.
child() {
  { echo 'TEST_SUITE=t'; echo ". \"$VETREL_SOURCE_DIR/tests/lib.sh\""; echo 'begin_test'; printf '%s\n' "$3"; } >"$1.sh"
  rm -f "$1.skips"
  run "$1" env VETREL_SKIP_LOG="$TEST_TMP/$1.skips" "$2" "$1.sh"
}

for shell in bash dash; do
  command -v $shell >/dev/null || { skip_part "no $shell here"; continue; }
  printf 'a\nb\n' >same.txt

  child pass $shell "printf 'a\nb\n' >f
check 'a command' true
expect_eq 'two texts' 'x y' 'x y'
expect_file 'two files' f '$TEST_TMP/same.txt'
expect_text 'a text' f 'a
b
'
run r sh -c 'exit 3'
expect_status 'a status' 3
finish"
  expect_status "$shell: all pass: status" 0
  check "$shell: all pass: the count" grep -qx '5 checks, 0 failed' pass.out
  check "$shell: all pass: an ok line each" test "$(grep -c '^  ok: ' pass.out)" = 5
  check "$shell: all pass: the values shown" grep -qx '  ok: two texts: x y' pass.out

  # Each failing assertion: the FAIL line it prints (a grep -E pattern).
  while IFS='|' read -r name body line; do
    child "$name" $shell "printf 'a\nc\n' >f
printf 'a\nb\n' >g
$body
check 'after it' true
finish"
    expect_status "$shell: $name fails: status" 1
    check "$shell: $name fails: the count" grep -qx '2 checks, 1 failed' "$name.out"
    check "$shell: $name fails: says what and why" grep -Eqx "$line" "$name.out"
  done <<'EOF'
check|check 'false is false' false|FAIL: false is false
eq|expect_eq 'the figure' 12 13|FAIL: the figure: expected \[13\], got \[12\]
file|expect_file 'the file' f g|\+c
text|expect_text 'the text' f 'a'|FAIL: the text
status|run r true; expect_status 'the status' 2|FAIL: the status: exit status 0, expected 2
fail|fail 'outright'|FAIL: outright
compare|compare 'old helper' 1 1|FAIL: old helper: compare is gone: expect_eq DESCRIPTION ACTUAL EXPECTED
compare_files|compare_files 'old helper' f f|FAIL: old helper: compare_files is gone: .*
EOF

  child skip $shell "check 'before' true
skip 'no widget here'
check 'after' true
finish"
  expect_status "$shell: skip: status 77" 77
  expect_text "$shell: skip: its line, nothing after it" skip.out '  ok: before
SKIP: t skip: no widget here
'
  expect_text "$shell: skip: the line in VETREL_SKIP_LOG" skip.skips 'SKIP: t skip: no widget here
'

  child part $shell "skip_part 'no gadget here'
check 'the rest' true
finish"
  expect_status "$shell: a skipped part: status 77" 77
  check "$shell: a skipped part: the rest ran" grep -qx '  ok: the rest' part.out
  check "$shell: a skipped part: the count says so" grep -qx '1 checks, 0 failed, 1 parts skipped' part.out
  child partfail $shell "skip_part 'no gadget here'
fail 'broken'
finish"
  expect_status "$shell: a skipped part and a failure: status 1" 1

  # The clean-up: the latest first, word splitting and globs as written.
  rm -f order
  child clean $shell "echo \"\$TEST_TMP\" >'$TEST_TMP/clean.dir'
WORDS='one two'
touch g1 g2
on_exit 'for w in \$WORDS; do echo \"\$w\" >>$TEST_TMP/order; done'
on_exit 'echo g* >>$TEST_TMP/order'
finish"
  expect_text "$shell: on_exit: last first, splitting and globs as in a script" order 'g1 g2
one
two
'
  check "$shell: the work folder is gone" test ! -e "$(cat clean.dir)"

  child tally $shell "tally a 0; tally b 0; tally_end one; echo \"one \$?\"
tally c 77; tally_end two; echo \"two \$?\"
tally d 2; tally_end three; echo \"three \$?\""
  check "$shell: tally: passes end 0" grep -qx 'one 0' tally.out
  check "$shell: tally: passes and a skip end 0" grep -qx 'two: 2 passed, 0 failed, 1 skipped' tally.out
  check "$shell: tally: a failure ends 1" grep -qx 'three 1' tally.out
  check "$shell: tally: the failure named" grep -qx 'FAIL: d (status 2)' tally.out
  child tallyskip $shell "tally a 77; tally_end all; echo \"all \$?\""
  check "$shell: tally: only skips end 77" grep -qx 'all 77' tallyskip.out
done
finish
