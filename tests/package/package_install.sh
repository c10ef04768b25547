#!/usr/bin/env bash
# The two Debian packages of this build, installed with apt as a user would (root, as CI runs):
# elant-monitor (the service, its unit, elant-history and elant-reg) needs none of Qt's GUI
# libraries, elant (the windows) depends on it; the programs answer, the manual pages are found,
# both programs hold the raw-socket capability (or the install says why not), the unit is one
# systemd accepts, the desktop entry, icon, metainfo and copyright files are in place and the
# binaries stripped. Removing elant leaves elant-monitor working; removing that too leaves nothing
# of either behind. Skips where it would change the machine beyond the packages themselves.
set -euo pipefail
src=${ELANT_SOURCE_DIR:?run through ctest}
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack apt-get dpkg dpkg-deb dpkg-shlibdeps getcap man readelf desktop-file-validate; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
for package in elant elant-monitor; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] ||
    skip "a package named $package is already on this machine; not touching it"
done
for file in /usr/bin/elant /usr/bin/elant-monitor /usr/bin/elant-reg /usr/bin/elant-history; do
  [ ! -e "$file" ] || skip "$file exists outside the packages; not touching it"
done

tmp=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && { dpkg --purge elant elant-monitor >/dev/null 2>&1 || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT

cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$tmp" >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"
desktop_debs=("$tmp"/elant_*.deb)
monitor_debs=("$tmp"/elant-monitor_*.deb)
[ -f "${desktop_debs[0]}" ] || fail "cpack made no elant_*.deb: $(cat "$tmp/cpack.log")"
[ -f "${monitor_debs[0]}" ] || fail "cpack made no elant-monitor_*.deb: $(cat "$tmp/cpack.log")"
deb=${desktop_debs[0]}
monitor_deb=${monitor_debs[0]}
for package in "$monitor_deb" "$deb"; do
  echo "built $(basename "$package")"
  dpkg-deb --field "$package"
done

# The service's package needs no GUI library, nor any package that only a desktop wants.
monitor_depends=$(dpkg-deb -f "$monitor_deb" Depends)
for gui in libqt6widgets6 libqt6gui6 qt6-qpa-plugins fonts-liberation; do
  ! grep -qw -- "$gui" <<<"$monitor_depends" || fail "elant-monitor depends on $gui: $monitor_depends"
done
grep -qw libqt6core6 <<<"$monitor_depends" || fail "elant-monitor's dependencies were not scanned: $monitor_depends"
version=$(dpkg-deb -f "$deb" Version)
grep -qF "elant-monitor (= $version)" <<<"$(dpkg-deb -f "$deb" Depends)" || fail "elant does not depend on elant-monitor $version"

# Each file in its package, and the binaries stripped.
dpkg-deb -x "$deb" "$tmp/desktop"
dpkg-deb -x "$monitor_deb" "$tmp/monitor"
for file in desktop/usr/bin/elant monitor/usr/bin/elant-monitor monitor/usr/bin/elant-reg monitor/usr/bin/elant-history; do
  [ -f "$tmp/$file" ] || fail "${file#*/} is not in the ${file%%/*} package"
  ! readelf -S "$tmp/$file" | grep -q '\.symtab' || fail "${file#*/} is not stripped"
done
for file in usr/bin/elant-monitor usr/bin/elant-reg usr/bin/elant-history usr/lib/systemd/user/elant-monitor.service; do
  [ ! -e "$tmp/desktop/$file" ] || fail "/$file is in both packages"
done

# Only the packages themselves may change the machine: apt must have nothing else to install.
export DEBIAN_FRONTEND=noninteractive
others=$(apt-get install -s --no-install-recommends "$monitor_deb" "$deb" 2>/dev/null |
  sed -n 's/^Inst \([^ ]*\).*/\1/p' | grep -vxE 'elant|elant-monitor' || true)
[ -z "$others" ] || skip "installing would also install: $others"

installed=1
apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$monitor_deb" "$deb" >"$tmp/install.log" 2>&1 ||
  fail "apt-get install: $(cat "$tmp/install.log")"
cat "$tmp/install.log"
files=$(dpkg -L elant elant-monitor)

for program in elant elant-monitor; do
  said=$("/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "Echolant $version" ] || fail "$program --version says '$said'"
done
/usr/bin/elant-reg --help >/dev/null || fail "elant-reg --help failed"
/usr/bin/elant-history --help >/dev/null || fail "elant-history --help failed"
for page in elant elant-monitor elant-reg elant-history; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $(man -w "$page" 2>&1)"
done
for program in /usr/bin/elant /usr/bin/elant-monitor; do
  if getcap "$program" | grep -q 'cap_net_raw[=+]ep'; then
    echo "capability: $(getcap "$program")"
  else
    # A file system without capabilities: the install must have said so.
    grep -q "could not give $program the raw-socket capability" "$tmp/install.log" ||
      fail "no capability on $program and no note about it"
    echo "no capability on $program; the install said why"
  fi
done
if command -v systemd-analyze >/dev/null; then
  mkdir -m 0700 "$tmp/runtime"
  out=$(XDG_RUNTIME_DIR=$tmp/runtime systemd-analyze verify --user /usr/lib/systemd/user/elant-monitor.service 2>&1) ||
    fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi
desktop-file-validate /usr/share/applications/org.echolant.elant.desktop || fail "installed desktop entry is invalid"
for file in /usr/share/icons/hicolor/scalable/apps/elant.svg /usr/share/icons/hicolor/48x48/apps/elant.png \
  /usr/share/metainfo/org.echolant.elant.metainfo.xml /usr/share/doc/elant/copyright /usr/share/doc/elant-monitor/copyright; do
  [ -f "$file" ] || fail "$file is not installed"
done
cmp -s <(sed -n 's/^Copyright: //p' /usr/share/doc/elant/copyright) \
  <(sed -n 's/^Copyright (c) //p' "$src/LICENSE") || fail "the copyright file and LICENSE name different holders"

# left PACKAGE_FILES: the package's own files and folders still on disk (shared folders such as
# /usr/share/man stay).
left() {
  while read -r path; do
    if [ -f "$path" ] || [ -L "$path" ]; then echo "$path"; fi
    case "$path" in /usr/share/doc/elant | /usr/share/doc/elant-monitor) [ -e "$path" ] && echo "$path" ;; esac
  done <<<"$1"
}
apt-get remove -y -q -o DPkg::Lock::Timeout=120 elant >"$tmp/remove.log" 2>&1 || fail "apt-get remove elant: $(cat "$tmp/remove.log")"
/usr/bin/elant-monitor --version >/dev/null || fail "elant-monitor no longer runs once elant is removed"
apt-get remove -y -q -o DPkg::Lock::Timeout=120 elant-monitor >"$tmp/remove.log" 2>&1 ||
  fail "apt-get remove elant-monitor: $(cat "$tmp/remove.log")"
installed=0
for package in elant elant-monitor; do
  state=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed)
  [ "$state" = not-installed ] || fail "after removal dpkg still holds $package as '$state'"
done
leftover=$(left "$files")
[ -z "$leftover" ] || fail "left behind after removal: $leftover"
echo "PASSED"
