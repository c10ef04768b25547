#!/usr/bin/env bash
# The desktop entry and the AppStream description pass the validators that desktops and software
# centres use, and name each other and the program's desktop file name the same way.
set -euo pipefail
src=${ELANT_SOURCE_DIR:?run through ctest}
bin=${ELANT_BINARY_DIR:?run through ctest}
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate (desktop-file-utils) is not installed"
command -v appstreamcli >/dev/null || skip "appstreamcli (appstream) is not installed"

id=org.echolant.elant
entry=$src/data/$id.desktop
metainfo=$bin/data/$id.metainfo.xml
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo launches another entry"
echo "PASSED"
