#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, in a prefix private to the
# build tree (created on first use). Usage: wine-run.sh PROGRAM.exe [ARGS...]
set -euo pipefail

exe=$1
shift

find_build_dir() {
  local dir
  dir=$(cd "$(dirname "$1")" && pwd)
  while [ "$dir" != / ]; do
    [ -f "$dir/CMakeCache.txt" ] && { echo "$dir"; return; }
    dir=$(dirname "$dir")
  done
  pwd
}

if [ -z "${TOLVANE_WINEPREFIX:-}" ]; then
  TOLVANE_WINEPREFIX="$(find_build_dir "$exe")/wineprefix"
fi
export WINEPREFIX=$TOLVANE_WINEPREFIX
export WINEDEBUG=${WINEDEBUG:--all}
export WINEARCH=win64
# No Mono or Gecko prompts in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-}${WINEDLLOVERRIDES:+;}mscoree,mshtml=

"$(dirname "$0")/wine-prefix.sh" "$WINEPREFIX"

# Wine may start its services from this process; they must not hold the
# caller's pipes open (ctest waits for them), so output goes through a file.
# It is passed on while the program runs: a program that the caller ends for
# running too long still shows how far it got.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
wine "$exe" "$@" </dev/null >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.2 -f --pid=$pid "$out" &
tailer=$!
rc=0
wait $pid || rc=$?
wait $tailer || true
exit $rc
