# Shared by run.sh and test.sh: install what is missing, configure and build.
# Sourced, not run.

# Debian packages that building and running the program need (run.sh): the build tools and
# libraries, the font of the fixed layout, and the virtual display with its screenshots for
# machines without a display.
ELANT_RUN_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libsqlite3-dev
  fonts-liberation
  xvfb xdotool imagemagick
)
# What the tests and benchmarks need besides (test.sh): test frameworks, X11 for the end-to-end
# helpers, test hosts, the desktop file, AppStream and manual page checkers, the package build,
# a session bus for the notification tests, fping for the benchmarks, clang for the format check
# and the fuzz targets, and systemd's unit checker.
ELANT_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev libx11-dev x11-utils
  iproute2 iputils-ping fping procps libcap2-bin util-linux
  # Loss on a test path's routers (tests/testpath); mtr traces the same paths beside ours, and
  # GNU time measures both in the path benchmark.
  nftables mtr-tiny time
  desktop-file-utils appstream man-db dpkg-dev
  dbus
  # The format check (scripts/check_format.sh) and the fuzz build: clang with libFuzzer and the
  # sanitizer runtimes, which Debian ships in libclang-rt-14-dev (only recommended by clang, so
  # named here for installs without recommends).
  clang-format clang libclang-rt-14-dev
  # The headless service's end-to-end tests: curl scrapes its metrics page, and Prometheus (the
  # server and promtool) reads and lints it.
  curl prometheus
  # systemd-analyze, which checks the service's user unit.
  systemd
)

die() {
  echo "error: $*" >&2
  exit 1
}

# Installs the packages that dpkg does not report as installed; nothing when all are there.
install_missing_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "these packages are missing and sudo is not available: ${missing[*]}"
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q || die "apt-get update failed"
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || die "could not install: ${missing[*]}"
}

# start_virtual_display SCREEN LOG: starts Xvfb with one screen of SCREEN (e.g. 1920x1080x24) on a
# display number that Xvfb picks itself among the free ones (-displayfd), so no other X server is
# ever touched; exports DISPLAY and sets XVFB_PID. Returns 1 with Xvfb's own words when it cannot
# start.
start_virtual_display() {
  local screen=$1 log=$2 number_file=$2.display _
  : >"$number_file"
  # A session of its own: Ctrl-C reaches the program, which then ends before its display does.
  setsid Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$number_file" >"$log" 2>&1 &
  XVFB_PID=$!
  # Xvfb writes the number once it accepts connections.
  for _ in $(seq 100); do
    if grep -qx '[0-9][0-9]*' "$number_file"; then
      export DISPLAY=:$(head -n 1 "$number_file")
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill "$XVFB_PID" 2>/dev/null || true
  rm -f "$number_file"
  echo "error: the virtual display (Xvfb) did not start: $(cat "$log")" >&2
  return 1
}

# configure_and_build PRESET [TARGET...]
configure_and_build() {
  local preset=$1
  shift
  cmake --preset "$preset" >"build-$preset.log" 2>&1 || { cat "build-$preset.log" >&2; die "cmake configure ($preset) failed"; }
  rm -f "build-$preset.log"
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build --preset "$preset" "${targets[@]}" || die "build ($preset) failed"
}
