#!/bin/sh
# make install into a scratch DESTDIR puts exactly the program (stripped), the
# man page, the schema and the shipped page where the GNU conventions say,
# without running a package manager; the installed program runs, the
# installed man page names the installed schema; make uninstall takes every
# file away again.
#   tests/docs/install_test.sh SOURCE_DIR      (MAKE from the environment)
set -u
root=${1:?usage: install_test.sh SOURCE_DIR}
make=${MAKE:-make}
stage=$(mktemp -d)
tools=$(mktemp -d)
trap 'rm -rf "$stage" "$tools"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# make install runs no package manager: stand-ins first on PATH note any call.
for tool in apt-get apt dpkg dpkg-query; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$tools" >"$tools/$tool"
  chmod 755 "$tools/$tool"
done
# MAKEFLAGS of an outer make would pass its own variables down.
PATH="$tools:$PATH" MAKEFLAGS= $make -s -C "$root" install DESTDIR="$stage" PREFIX=/opt/vt >"$stage.log" 2>&1
made=$?
[ -e "$tools/called" ] && fail "make install ran a package manager: $(cat "$tools/called")"
if [ "$made" -ne 0 ]; then
  cat "$stage.log"; rm -f "$stage.log"
  fail "make install ended with an error"
  exit 1
fi
rm -f "$stage.log"
echo "installed:"
(cd "$stage" && find . -type f -printf '  %m %P\n' | sort -k2)
expected="opt/vt/bin/vetrel
opt/vt/share/man/man1/vetrel.1
opt/vt/share/vetrel/schema.sql
opt/vt/share/vetrel/usage.html"
actual=$(cd "$stage" && find . -type f -printf '%P\n' | sort)
[ "$actual" = "$expected" ] || fail "installed files differ from the expected four"
[ -x "$stage/opt/vt/bin/vetrel" ] || fail "the program is not executable"
readelf -S "$stage/opt/vt/bin/vetrel" | grep -q '\.symtab' && fail "the installed program is not stripped"
"$stage/opt/vt/bin/vetrel" --version | grep -q '^vetrel v' || fail "the installed program does not print its banner"
cmp -s "$root/schema.sql" "$stage/opt/vt/share/vetrel/schema.sql" || fail "schema.sql differs from the source"
cmp -s "$root/data/templates/usage.html" "$stage/opt/vt/share/vetrel/usage.html" || fail "usage.html differs from the source"
grep -q '/opt/vt/share/vetrel/schema.sql' "$stage/opt/vt/share/man/man1/vetrel.1" \
  || fail "the installed man page does not name the installed schema"
grep -q '/usr/local/share/vetrel' "$stage/opt/vt/share/man/man1/vetrel.1" \
  && fail "the installed man page still names /usr/local/share/vetrel"
MANWIDTH=80 man -M "$stage/opt/vt/share/man" vetrel 2>/dev/null | grep -q '^NAME' \
  || fail "man -M finds no vetrel page in the installed tree"

if ! MAKEFLAGS= $make -s -C "$root" uninstall DESTDIR="$stage" PREFIX=/opt/vt; then
  fail "make uninstall ended with an error"
fi
left=$(cd "$stage" && find . \( -type f -o -type l \) -printf '%P\n')
[ -z "$left" ] || fail "left after make uninstall: $left"
[ -e "$stage/opt/vt/share/vetrel" ] && fail "make uninstall left share/vetrel"
[ "$status" -eq 0 ] && echo "ok: four files installed under DESTDIR/opt/vt, none left after uninstall"
exit "$status"
