#!/bin/sh
# The opkg packages of the router builds (make ipk), each installed, upgraded
# and removed by the real opkg of the routers' package tree (built from the
# sources in ../shared/tools/opkg beside the checkout, cached in
# build-ipk/opkg) in an offline root of its own, as a router of that tree
# would: the files and their modes, the post-install message, an upgrade from
# an older package that keeps the database under /opt/var, a removal that
# keeps it and prints how to undo the setup, and the routers of every other
# tree refusing the package. The installed program runs from the offline root
# under emulation; for the kernel-2.6 trees every system call it makes is
# checked against what those kernels have. Skips (status 77, tests/lib.sh),
# with the reason, where the cross tools or the opkg sources cannot be had.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
TEST_SUITE=router
. "$root/tests/lib.sh"
TEST_NAME=test-ipk
begin_test
work=$TEST_TMP
cd "$root" || exit 1
if ! scripts/deps.sh router >/dev/null 2>&1; then
  skip "the cross compilers, qemu-user-static and pkg-config are missing and cannot be installed here (not root)"
fi
build_opkg=$root/../shared/tools/opkg/build-opkg
if [ ! -x "$build_opkg" ]; then
  skip "no real opkg to install with: $build_opkg (the opkg sources beside the checkout) is missing"
fi
if ! opkg=$("$build_opkg" "$root/build-ipk/opkg"); then
  fail "building opkg with $build_opkg (its log: build-ipk/opkg/build.log)"
  finish
fi
for target in mips arm; do
  if ! scripts/router/build.sh "$target" >"build-$target.log" 2>&1; then
    cat "build-$target.log"
    fail "the $target router build"
    finish
  fi
  grep 'bytes stripped' "build-$target.log"
  rm -f "build-$target.log"
done
scripts/router/ipk.sh build-ipk build-mips build-arm || exit 1

# holds - SHELL-TEXT: a condition written as one shell text
holds() { sh -c "$2"; }

version=$(sed -n 's/.*VETREL_VERSION\[\] *= *"\([^"]*\)".*/\1/p' src/util/version.h)
new=$version-1
old=$version-0
# The older package: the same files under a lower release number.
scripts/router/ipk.sh --version "$old" "$work/old" build-mips build-arm >/dev/null || exit 1

trees="armv7-2.6 armv7-3.2 mipselsf mipsel-3.4"
jobs="vetrel-capture vetrel-dns vetrel-page vetrel-json vetrel-purge vetrel-dnspurge"

# A router's opkg in an offline root: ROOT/etc/opkg.conf names the tree.
router() {  # router ROOT ARCH
  mkdir -p "$1/var/lock" "$1/usr/lib/opkg" "$1/etc"
  printf 'dest root /\narch all 100\narch %s 200\n' "$2" >"$1/etc/opkg.conf"
}
# run_opkg ROOT ARGS...: the opkg of that router, running the package's scripts as
# a router does (an offline root runs none unless told)
run_opkg() {
  opkg_root=$1
  shift
  "$opkg" -f "$opkg_root/etc/opkg.conf" -o "$opkg_root" --force-postinstall "$@"
}

# System calls of the programs on the oldest kernel of their trees, MIPS
# 2.6.22 and ARM 2.6.36: those both kernels have, and the newer ones that musl
# tries first and replaces when the kernel answers ENOSYS: statx (4.11) by
# fstat64, stat64, lstat64 or fstatat64; clock_gettime64 (5.1) by
# clock_gettime; pipe2 (2.6.27, which the ARM kernels have) by pipe and fcntl.
# (socket with SOCK_CLOEXEC|SOCK_NONBLOCK, 2.6.27, musl repeats without the
# flags and sets them with fcntl when the kernel answers EINVAL; open's
# O_CLOEXEC, 2.6.23, a 2.6.22 kernel ignores and musl sets it with fcntl.)
old_calls="access bind brk chmod clock_gettime clock_nanosleep clone close connect dup dup2
 execve exit exit_group fchmod fchown fchown32 fcntl fcntl64 fdatasync fstat64 fstatat64 fsync
 fork ftruncate64 futex getcwd getdents64 getegid getegid32 geteuid geteuid32 getgid getgid32 getpid
 getppid getsockname gettid gettimeofday getuid getuid32 ioctl kill _llseek lseek lstat64 madvise mkdir
 mmap2 mprotect mremap munmap nanosleep open pipe poll prctl pread64 pwrite64 read readlink readv
 recvfrom rename rmdir rt_sigaction rt_sigprocmask rt_sigreturn sched_yield sendto set_thread_area
 set_tid_address setsockopt sigreturn socket socketpair stat64 statfs64 time umask uname unlink utimes wait4
 write writev"
fallback_calls="statx clock_gettime64 pipe2"

for entry in "armv7-2.6|arm|2.6.36" "armv7-3.2|arm|" "mipselsf|mips|2.6.22" "mipsel-3.4|mips|"; do
  arch=${entry%%|*} rest=${entry#*|}
  target=${rest%%|*} kernel=${rest#*|}
  case $target in
    mips) qemu="qemu-mipsel-static -cpu 74Kf" ;;
    arm) qemu="qemu-arm-static -cpu cortex-a9,vfp=off,neon=off" ;;
  esac
  ipk=$root/build-ipk/vetrel_${new}_$arch.ipk
  old_ipk=$work/old/vetrel_${old}_$arch.ipk
  echo "-- $arch: the package of the $target build"
  scratch=$work/$arch
  r=$scratch/root
  mkdir -p "$scratch/unpacked"

  # ---- the package file itself
  check "the package exists" test -s "$ipk"
  check "a gzip-compressed tar of ./debian-binary, ./data.tar.gz and ./control.tar.gz" \
    test "$(tar -tzf "$ipk" 2>/dev/null | tr '\n' ' ')" = "./debian-binary ./data.tar.gz ./control.tar.gz "
  tar -xzf "$ipk" -C "$scratch/unpacked"
  check "every archive is owned by root" holds - "for a in '$ipk' '$scratch/unpacked/data.tar.gz' '$scratch/unpacked/control.tar.gz'; do
    tar -tvzf \"\$a\" | awk '\$2 != \"0/0\" { exit 1 }' || exit 1; done"
  check "debian-binary says 2.0" test "$(cat "$scratch/unpacked/debian-binary")" = "2.0"
  check "control: the package tree's architecture name" \
    holds - "tar -xzOf '$scratch/unpacked/control.tar.gz' ./control | grep -qx 'Architecture: $arch'"

  # ---- the older package, then the database the owner makes with it
  router "$r" "$arch"
  run_opkg "$r" install "$old_ipk" >"$scratch/install.out" 2>&1
  check "opkg installs the older package" test $? -eq 0
  check "opkg names the older version" grep -q "^Installing vetrel ($old) to root" "$scratch/install.out"
  create=$(sed -n 's|^ *\(/opt/bin/vetrel flags=commandtype=11 .*\)$|\1|p' "$scratch/install.out")
  check "the post-install message gives a database line with command 11" test -n "$create"
  program="$qemu $r/opt/bin/vetrel"
  # the message's lines with /opt moved into the offline root
  in_root() { echo "$1" | sed "s|/opt/|$r/opt/|g; s|^$r/opt/bin/vetrel|$program|"; }
  mkdir -p "$r/opt/var"
  $(in_root "$create") >"$scratch/create.out" 2>&1
  db=$r/opt/var/vetrel.db
  check "the database line makes the database under /opt/var" \
    grep -q "^Created database \[$db\] with [0-9]* tables and [0-9]* indexes$" "$scratch/create.out"
  printf '%s\n' 'Chain vetrel-traffic-all (1 references)' \
    '    pkts      bytes target     prot opt in     out     source               destination' \
    '       1    3145728            all  --  *      *       0.0.0.0/0            192.168.1.10' \
    '       1    1048576            all  --  *      *       192.168.1.10         0.0.0.0/0' >"$scratch/listing"
  capture() {
    $program flags=commandtype=2 "flags=database=$db" "flags=iptables-get-stats-cmd=cat $scratch/listing" \
      flags=iptables-clear-stats-cmd=true >"$scratch/capture.out" 2>&1
  }
  capture
  check "a capture into it" test $? -eq 0
  cp "$db" "$scratch/db.before-upgrade"
  # a file of the older package that differs, so that the upgrade shows
  echo '<!-- older page -->' >>"$r/opt/share/vetrel/usage.html"

  # ---- the upgrade
  run_opkg "$r" install "$ipk" >"$scratch/upgrade.out" 2>&1
  check "opkg upgrades to the new package" test $? -eq 0
  check "opkg says it upgrades from the older version" \
    grep -q "^Upgrading vetrel on root from $old to $new" "$scratch/upgrade.out"
  check "opkg lists the new version as installed" \
    test "$(run_opkg "$r" list-installed 2>&1)" = "vetrel - $new"
  check "the upgrade keeps the database as it was" cmp -s "$db" "$scratch/db.before-upgrade"
  check "the upgrade does not print the removal message" holds - "! grep -q 'vetrel is removed' '$scratch/upgrade.out'"
  check "the files: exactly the program, the schema and the page" \
    test "$(cd "$r/opt" && find . -type f ! -path './var/*' -printf '%m %u %p\n' | sort | tr '\n' ' ')" = \
    "644 root ./share/vetrel/schema.sql 644 root ./share/vetrel/usage.html 755 root ./bin/vetrel "
  check "opkg knows the three files as the package's" \
    test "$(run_opkg "$r" files vetrel 2>&1 | sed -n "s|^$r/|/|p" | sort | tr '\n' ' ')" = \
    "/opt/bin/vetrel /opt/share/vetrel/schema.sql /opt/share/vetrel/usage.html "
  check "the program is the router build" cmp -s "$r/opt/bin/vetrel" "build-$target/vetrel-stripped"
  check "the schema is schema.sql" cmp -s "$r/opt/share/vetrel/schema.sql" schema.sql
  check "the page is the shipped page (the upgrade replaced the older one)" \
    cmp -s "$r/opt/share/vetrel/usage.html" data/templates/usage.html

  # ---- the post-install message
  out=$scratch/upgrade.out
  check "post-install: the database line, the firewall line and six scheduler lines" \
    test "$(grep -c -E '^ +(/opt/bin/vetrel flags=|cru a vetrel)' "$out")" -eq 8
  check "post-install: the firewall line runs command 6" grep -q '^ *\/opt\/bin\/vetrel flags=commandtype=6$' "$out"
  check "post-install: a cru line for each scheduler job, in order" \
    test "$(sed -n 's/^ *cru a \([a-z-]*\) ".*"$/\1/p' "$out" | tr '\n' ' ')" = "$jobs "
  check "post-install: the database on persistent storage" holds - "! grep -q ' /tmp/' '$out'"

  # ---- the installed program, from the offline root
  check "the installed program runs" holds - "$program --version | grep -q '^vetrel v$version \\['"
  capture
  check "a capture into the kept database" test $? -eq 0
  $program flags=commandtype=4 flags=startdate=today flags=enddate=today "flags=database=$db" \
    "flags=usehtmltemplate=$r/opt/share/vetrel/usage.html" >"$scratch/page.html" 2>&1
  check "the shipped page from it, with the traffic before and after the upgrade" \
    grep -q '192.168.1.10' "$scratch/page.html"
  if [ -n "$kernel" ]; then
    # The system calls of the jobs a router runs, under emulation.
    printf '%s\n' 'Dec 20 21:18:00 dnsmasq[812]: query[A] news.site.test from 192.168.1.10' >"$scratch/messages"
    mkdir -p "$scratch/calls"
    (
      export QEMU_LOG=strace QEMU_LOG_FILENAME="$scratch/calls/%d.log"
      capture
      $program flags=commandtype=8 "flags=database=$db" "flags=dnslogfile=$scratch/messages" \
        flags=dnsignorehosts=127.0.0.1
      $program flags=commandtype=4 flags=startdate=bw_startday=1 flags=enddate=today "flags=database=$db" \
        "flags=usehtmltemplate=$r/opt/share/vetrel/usage.html"
      $program flags=commandtype=3 flags=startdate=bw_startday=1 flags=enddate=today "flags=database=$db" \
        flags=format=json
      $program flags=commandtype=7 "flags=database=$db" flags=purgeoldrecords=90
      $program flags=commandtype=8 "flags=database=$db" flags=dnslogfile= flags=purgeoldrecords=30
    ) >/dev/null 2>&1
    calls=$(cat "$scratch/calls"/*.log 2>/dev/null | sed -n 's/^[0-9]* \([a-z_0-9]*\)(.*/\1/p' | sort -u)
    check "the jobs' system calls were recorded" test "$(echo "$calls" | wc -w)" -gt 10
    newer=""
    for call in $calls; do
      case " $(echo $old_calls $fallback_calls) " in
        *" $call "*) ;;
        *) newer="$newer $call" ;;
      esac
    done
    check "every system call is one kernel $kernel has, or one musl replaces there ($(echo $calls | tr ' ' ','))" \
      test -z "$newer"
    [ -z "$newer" ] || echo "  not known to kernel $kernel or without a replacement:$newer"
  fi

  # ---- the removal
  cp "$db" "$scratch/db.before-removal"
  run_opkg "$r" remove vetrel >"$scratch/remove.out" 2>&1
  check "opkg removes the package" test $? -eq 0
  check "opkg lists nothing installed" test -z "$(run_opkg "$r" list-installed 2>&1)"
  check "the removal takes the package's files and folder" \
    holds - "[ ! -e '$r/opt/bin/vetrel' ] && [ ! -e '$r/opt/share/vetrel' ]"
  check "the removal keeps the database as it was" cmp -s "$db" "$scratch/db.before-removal"
  out=$scratch/remove.out
  check "the removal message says the database is kept" grep -q 'database (/opt/var/vetrel.db' "$out"
  check "the removal message: the jump, the rules and the chain" holds - \
    "grep -qx ' *iptables -D FORWARD -j vetrel-traffic-all' '$out' && grep -qx ' *iptables -F vetrel-traffic-all' '$out' &&
     grep -qx ' *iptables -X vetrel-traffic-all' '$out'"
  check "the removal message: the firewall-script line" grep -q '"/opt/bin/vetrel flags=commandtype=6"' "$out"
  check "the removal message: cru d for every job the post-install message adds" \
    test "$(sed -n 's/^ *cru d \([a-z-]*\)$/\1/p' "$out" | tr '\n' ' ')" = "$jobs "

  # ---- the routers of the other trees refuse it
  for other in $trees; do
    [ "$other" = "$arch" ] && continue
    o=$scratch/$other
    router "$o" "$other"
    run_opkg "$o" install "$ipk" >"$o.out" 2>&1
    status=$?
    check "a router of $other refuses it" holds - \
      "[ $status -ne 0 ] && grep -q 'incompatible with the architectures configured' '$o.out' && [ ! -e '$o/opt' ]"
  done
done
echo "ipk: $(ls build-ipk/*.ipk | xargs -n1 basename | tr '\n' ' ')"
echo "ipk: installed, upgraded from $old and removed with $("$opkg" --version 2>/dev/null | head -1)"
finish
