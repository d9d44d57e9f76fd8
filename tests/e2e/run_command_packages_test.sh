#!/usr/bin/env bash
# The run command installs what its build needs and no more, and the test
# command's bootstrap still installs the rest after it. scripts/tolv,
# scripts/bootstrap and scripts/packages.txt are copied into a temporary
# tree and run there with the package tools stubbed on PATH (dpkg-query,
# apt-get, sudo, and id for a user who is not root); the build is a stub
# that makes the release program a script.
#   run_command_packages_test.sh SOURCE_DIR
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
top=$tmp/tree
mkdir -p "$top/scripts" "$tmp/bin"
cp "$src/scripts/tolv" "$src/scripts/bootstrap" "$src/scripts/packages.txt" "$top/scripts/"
calls=$tmp/calls        # every call of a stub, a line each
installed=$tmp/installed  # the packages the stubs count as installed
: >"$calls"
: >"$installed"
cat >"$top/scripts/oracles" <<'EOF'
#!/usr/bin/env bash
echo "oracles" >>"$STUB_CALLS"
EOF
cat >"$top/scripts/build" <<'EOF'
#!/usr/bin/env bash
echo "build $*" >>"$STUB_CALLS"
mkdir -p "$1"
: >"$1/build.ninja"
printf '#!/bin/sh\necho "the program ran: $*"\n' >"$1/tolv"
chmod +x "$1/tolv"
EOF
# The stubs are sh scripts: the list is looked up a package at a time.
cat >"$tmp/bin/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
echo "dpkg-query $p" >>"$STUB_CALLS"
while read -r i; do
  [ "$i" != "$p" ] || { printf 'install ok installed'; exit 0; }
done <"$STUB_INSTALLED"
echo "dpkg-query: no packages found matching $p" >&2
exit 1
EOF
cat >"$tmp/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$STUB_CALLS"
if [ "$1" = install ]; then
  for a; do
    case $a in -* | install) ;; *) echo "$a" >>"$STUB_INSTALLED" ;; esac
  done
fi
EOF
cat >"$tmp/bin/sudo" <<'EOF'
#!/bin/sh
echo "sudo $1" >>"$STUB_CALLS"
exec "$@"
EOF
printf '#!/bin/sh\necho 1000\n' >"$tmp/bin/id"
chmod +x "$top/scripts/"* "$tmp/bin/"*
export STUB_CALLS=$calls STUB_INSTALLED=$installed PATH=$tmp/bin:$PATH
export CORVALEN_SERVER_URL=http://127.0.0.1:9

failed=0
# Whether the line $1 is one of the lines of $2.
in_list() { [[ $'\n'$2$'\n' == *$'\n'"$1"$'\n'* ]]; }
fail() {
  echo "FAIL: $*"
  failed=1
}
# The packages of the named section of the list, in its order.
section() {
  awk -v want="[$1]" '{ sub(/#.*/, ""); gsub(/[ \t]/, "") }
    /^\[/ { in_it = ($0 == want); next } in_it && NF' "$top/scripts/packages.txt"
}
# The packages a stub was asked about or told to install since the mark.
asked() { sed -n "$1,\$p" "$calls" | sed -n 's/^dpkg-query //p'; }
put() { sed -n "$1,\$p" "$calls" | sed -n 's/^apt-get install -y -qq --no-install-recommends //p' | tr ' ' '\n'; }
mark() { echo $(($(wc -l <"$calls") + 1)); }
build=$(section build)
others=$(section test; section windows)
[[ -n $build && -n $others ]] || fail "no build, test or windows section in scripts/packages.txt"
# The packages the issue named: none is the build's.
for p in wine wine64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev golang-go \
  golang-github-hashicorp-yamux-dev golang-github-gorilla-websocket-dev nginx-light tinyproxy \
  haproxy clang libclang-rt-14-dev python3 zip pigz libarchive-tools strace; do
  in_list "$p" "$build" && fail "$p is in the build section"
  in_list "$p" "$others" || fail "$p is in no test or windows section"
done
dups=$(printf '%s\n' "$build" "$others" | sort | uniq -d)
[[ -z $dups ]] || fail "listed twice: $dups"

echo "== a fresh tree: the run command installs the build section alone"
at=$(mark)
out=$(cd "$tmp" && "$top/scripts/tolv" identity whoami 2>"$tmp/err") || fail "exit $?: $(cat "$tmp/err")"
[[ $out == "the program ran: identity whoami" ]] || fail "output: $out"
[[ $(asked "$at") == "$build" ]] || fail "asked about: $(asked "$at" | tr '\n' ' ')"
[[ $(put "$at") == "$build" ]] || fail "installed: $(put "$at" | tr '\n' ' ')"
named=$(asked "$at"; put "$at")
for p in $others; do
  in_list "$p" "$named" && fail "the run command's package step named $p"
done
grep -qx "sudo apt-get" "$calls" || fail "apt-get did not go through sudo"
grep -qx oracles "$calls" && fail "the run command unpacked the test oracles"
[[ -f $top/build/packages.build.installed ]] || fail "no stamp of the build section"
[[ -e $top/build/packages.installed ]] && fail "the run command stamped the whole list as installed"
grep -q "checking the Debian packages" "$tmp/err" || fail "no stage line: $(cat "$tmp/err")"

echo "== once installed, the run command looks nothing up"
at=$(mark)
(cd "$tmp" && "$top/scripts/tolv" version >/dev/null 2>&1) || fail "second run failed"
[[ -z $(asked "$at") ]] || fail "looked up again: $(asked "$at" | tr '\n' ' ')"

echo "== the test command's bootstrap installs the rest after it"
at=$(mark)
"$top/scripts/bootstrap" 2>/dev/null || fail "bootstrap failed"
[[ $(asked "$at") == "$(printf '%s\n' "$build" "$others")" ]] || fail "bootstrap asked about: $(asked "$at" | tr '\n' ' ')"
[[ $(put "$at") == "$others" ]] || fail "bootstrap installed: $(put "$at" | tr '\n' ' ')"
grep -qx oracles "$calls" || fail "bootstrap did not unpack the oracles"
cmp -s "$top/scripts/packages.txt" "$top/build/packages.installed" || fail "no stamp of the whole list"

echo "== a changed list: the run command looks the build section up again, and only it"
echo "# changed" >>"$top/scripts/packages.txt"
at=$(mark)
(cd "$tmp" && "$top/scripts/tolv" version >/dev/null 2>&1) || fail "run after the change failed"
[[ $(asked "$at") == "$build" ]] || fail "after the change asked about: $(asked "$at" | tr '\n' ' ')"
[[ -z $(put "$at") ]] || fail "after the change installed: $(put "$at" | tr '\n' ' ')"
# The whole list's stamp is now stale: a full bootstrap would look again.
cmp -s "$top/scripts/packages.txt" "$top/build/packages.installed" && fail "the run command renewed the whole list's stamp"

echo "== a section the list does not have"
"$top/scripts/bootstrap" nosuch 2>"$tmp/err" && fail "an unknown section was accepted"
grep -q "no section \[nosuch\]" "$tmp/err" || fail "unknown section: $(cat "$tmp/err")"

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
