#!/usr/bin/env bash
# Refuses an #include that goes up a layer. Each folder of src/ (and tools/) may include the
# project's headers of the folders named for it below, and Qt's headers of the Qt modules named
# for it; anything else is reported as FILE:LINE and the exit status is 1. The map is the layering
# of src/CMakeLists.txt: a library reaching upward would also fail to link, but only once the code
# that needs the upper layer is called; this finds it at the include.
#   scripts/check_layers.sh [--root DIR] [--qt-include DIR]
# DIR: the tree to check (default: this checkout); the Qt include folder that holds QtCore/,
# QtGui/, ... (default: the one next to Debian's Qt 6 headers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
qt_include=
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --qt-include) qt_include=$2; shift 2 ;;
    *) echo "usage: $0 [--root DIR] [--qt-include DIR]" >&2; exit 2 ;;
  esac
done
if [ -z "$qt_include" ]; then
  for dir in /usr/include/*/qt6 /usr/include/qt6; do [ -d "$dir/QtCore" ] && { qt_include=$dir; break; }; done
fi
[ -d "$qt_include/QtCore" ] || { echo "no Qt 6 headers found (give --qt-include DIR)" >&2; exit 2; }

# The project's folders each folder may include, itself first.
declare -A folders=(
  [support]="support"
  [echo]="echo support"
  [settings]="settings support"
  [monitor]="monitor echo support"
  [path]="path monitor echo settings support"
  [history]="history path monitor echo settings support"
  [cmdline]="cmdline settings support"
  [report]="report history monitor echo settings support"
  [graph]="graph monitor echo support"
  [service]="service report cmdline history path monitor echo settings support"
  [app]="app service graph report cmdline history path monitor echo settings support"
  [tools]="tools history monitor echo settings support"
)
# The Qt modules whose headers each folder may include: Widgets in app alone, Gui in graph and app.
declare -A qt_modules=(
  [support]="Core"
  [echo]="Core"
  [settings]="Core"
  [monitor]="Core"
  [path]="Core Network"
  [history]="Core"
  [cmdline]="Core"
  [report]="Core DBus"
  [graph]="Core Gui"
  [service]="Core Network DBus"
  [app]="Core Gui Widgets Network DBus"
  [tools]="Core"
)

# Sets module to the Qt module that holds a header such as <QImage> or <QtGui/QImage> ("Gui");
# empty when none does. Looked up once per header.
declare -A module_of=()
qt_module() {
  local header=$1 dir
  if [ -z "${module_of[$header]+set}" ]; then
    module_of[$header]=
    if [[ $header == Qt*/* ]]; then
      module_of[$header]=${header%%/*}
    else
      for dir in "$qt_include"/Qt*; do
        [ -e "$dir/$header" ] && { module_of[$header]=${dir##*/}; break; }
      done
    fi
  fi
  module=${module_of[$header]#Qt}
}

problems=0
report() {
  echo "$1" >&2
  problems=$((problems + 1))
}

# Every folder must have its place in the map.
for dir in "$root"/src/*/; do
  dir=${dir%/}
  [ -n "${folders[${dir##*/}]+set}" ] || report "src/${dir##*/}/ has no place in the layer map of scripts/check_layers.sh"
done

# One pass over every #include of src/ and tools/: "PATH:LINE:#include ...".
while IFS=: read -r file number line; do
  folder=${file%/*}
  folder=${folder##*/}
  [ -n "${folders[$folder]+set}" ] || continue
  where=${file#"$root"/}:$number
  if [[ $line =~ ^#include\ \"([^\"]+)\" ]]; then
    target=${BASH_REMATCH[1]}
    if [[ $target == */* ]]; then
      # By folder: "monitor/Monitor.h".
      [[ " ${folders[$folder]} " == *" ${target%%/*} "* ]] ||
        report "$where: $folder may not include \"$target\" (only ${folders[$folder]})"
    elif [ ! -e "${file%/*}/$target" ]; then
      report "$where: \"$target\" is not in $folder; include another folder's header by its folder"
    fi
  elif [[ $line =~ ^#include\ \<(Q[A-Za-z0-9_/.]*)\> ]]; then
    qt_module "${BASH_REMATCH[1]}"
    [ -z "$module" ] || [[ " ${qt_modules[$folder]} " == *" $module "* ]] ||
      report "$where: $folder may not include <${BASH_REMATCH[1]}> of Qt $module (only Qt ${qt_modules[$folder]// /, })"
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include' "$root/src" "$root/tools" || true)

if [ "$problems" -gt 0 ]; then
  echo "$problems include(s) against the layers" >&2
  exit 1
fi
echo "Includes keep to the layers."
