#!/usr/bin/env bash
# The Debian package of this build, installed with apt as a user would (root, as CI runs): the
# programs answer, the manual pages are found, /usr/bin/elant holds the raw-socket capability (or
# the install says why not), the desktop entry, icon, metainfo and copyright are in place and the
# binaries stripped. Removing it leaves nothing of it behind. Skips where it would change the
# machine beyond the package itself.
set -euo pipefail
src=${ELANT_SOURCE_DIR:?run through ctest}
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack apt-get dpkg dpkg-deb dpkg-shlibdeps getcap man readelf desktop-file-validate; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
status=$(dpkg-query -W -f='${db:Status-Status}' elant 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || skip "a package named elant is already on this machine; not touching it"
for file in /usr/bin/elant /usr/bin/elant-reg /usr/bin/elant-history; do
  [ ! -e "$file" ] || skip "$file exists outside the package; not touching it"
done

tmp=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && { dpkg --purge elant >/dev/null 2>&1 || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT

cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
debs=("$tmp"/elant_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no elant_*.deb: $(cat "$tmp/cpack.log")"
deb=${debs[0]}
echo "built $(basename "$deb")"
dpkg-deb --field "$deb"

# The binaries are stripped.
dpkg-deb -x "$deb" "$tmp/contents"
for program in elant elant-reg elant-history; do
  ! readelf -S "$tmp/contents/usr/bin/$program" | grep -q '\.symtab' || fail "/usr/bin/$program is not stripped"
done

# Only the package itself may change the machine: apt must have nothing else to install.
export DEBIAN_FRONTEND=noninteractive
others=$(apt-get install -s --no-install-recommends "$deb" 2>/dev/null | sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vx elant || true)
[ -z "$others" ] || skip "installing would also install: $others"

installed=1
apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$deb" >"$tmp/install.log" 2>&1 || fail "apt-get install: $(cat "$tmp/install.log")"
cat "$tmp/install.log"
files=$(dpkg -L elant)

version=$(/usr/bin/elant --version) || fail "elant --version failed"
[ "$version" = "Echolant $(dpkg-deb -f "$deb" Version)" ] || fail "elant --version says '$version'"
/usr/bin/elant-reg --help >/dev/null || fail "elant-reg --help failed"
/usr/bin/elant-history --help >/dev/null || fail "elant-history --help failed"
[ "$(man -w elant)" = /usr/share/man/man1/elant.1.gz ] || fail "man -w elant: $(man -w elant 2>&1)"
[ "$(man -w elant-reg)" = /usr/share/man/man1/elant-reg.1.gz ] || fail "man -w elant-reg: $(man -w elant-reg 2>&1)"
[ "$(man -w elant-history)" = /usr/share/man/man1/elant-history.1.gz ] || fail "man -w elant-history: $(man -w elant-history 2>&1)"
if getcap /usr/bin/elant | grep -q 'cap_net_raw[=+]ep'; then
  echo "capability: $(getcap /usr/bin/elant)"
else
  # A file system without capabilities: the install must have said so.
  grep -q "could not give /usr/bin/elant the raw-socket capability" "$tmp/install.log" ||
    fail "no capability on /usr/bin/elant and no note about it"
  echo "no capability on /usr/bin/elant; the install said why"
fi
desktop-file-validate /usr/share/applications/org.echolant.elant.desktop || fail "installed desktop entry is invalid"
for file in /usr/share/icons/hicolor/scalable/apps/elant.svg /usr/share/icons/hicolor/48x48/apps/elant.png \
  /usr/share/metainfo/org.echolant.elant.metainfo.xml /usr/share/doc/elant/copyright; do
  [ -f "$file" ] || fail "$file is not installed"
done
cmp -s <(sed -n 's/^Copyright: //p' /usr/share/doc/elant/copyright) \
  <(sed -n 's/^Copyright (c) //p' "$src/LICENSE") || fail "the copyright file and LICENSE name different holders"

apt-get remove -y -q -o DPkg::Lock::Timeout=120 elant >"$tmp/remove.log" 2>&1 || fail "apt-get remove: $(cat "$tmp/remove.log")"
installed=0
state=$(dpkg-query -W -f='${db:Status-Status}' elant 2>/dev/null || echo not-installed)
[ "$state" = not-installed ] || fail "after removal dpkg still holds elant as '$state'"
left=$(while read -r path; do
  # Shared folders such as /usr/share/man stay; only the package's own files and folders count.
  if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
  case "$path" in /usr/share/doc/elant) [ -e "$path" ] && echo "$path" ;; esac
done <<<"$files")
[ -z "$left" ] || fail "left behind after removal: $left"
echo "PASSED"
