#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test bench under Wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"

export TOLVANE_WINEPREFIX=$build/wineprefix
export WINEPREFIX=$TOLVANE_WINEPREFIX WINEDEBUG=-all WINEARCH=win64

started_xvfb=
cleanup() {
  WINEPREFIX=$TOLVANE_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  [ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    started_xvfb=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

"$root/scripts/wine-prefix.sh" "$TOLVANE_WINEPREFIX"
# One wineserver for the whole run: each test process then starts in a fraction of a second.
wineserver -p </dev/null >/dev/null 2>&1
# Start Wine's services and desktop now, detached from ctest's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

cd "$build"
ctest --output-on-failure -j "${TOLVANE_TEST_JOBS:-2}" "$@"
