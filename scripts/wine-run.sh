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
# The program and every process it starts carry this entry, so that a run
# that cannot end itself can be ended whole.
export TOLVANE_WINE_RUN=$$.$(date +%s%N)
# The program's own hang watch ends a test at this limit; when Wine cannot
# run it any more, the watch below does.
export TOLVANE_TEST_HANG_SECONDS=${TOLVANE_TEST_HANG_SECONDS:-240}
grace=15

source "$(dirname "$0")/wine-procs.sh"
server=${TOLVANE_WINESERVER_PID:-}
program=${exe##*/}

# Ends the whole run with a line that names the test it was in.
end_run() {
  local why=$1
  # The shell's word on the jobs it loses here is not wanted.
  {
    tolvane_kill_wine_pids "TOLVANE_WINE_RUN=$TOLVANE_WINE_RUN" >/dev/null
    wait "$pid" || true
    wait "$tailer" || true
  } 2>/dev/null
  echo "[  HUNG    ] ${test:-$program (no test running)}: $why" >&2
  exit 3
}

# A client started after its server was lost would start a second server of
# its own and run there, apart from the session.
if [ -n "$server" ] && ! tolvane_proc_alive "$server"; then
  pid= tailer=
  end_run "Wine's server (pid $server) was lost before $program started"
fi

wine "$exe" "$@" </dev/null >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.2 -f --pid=$pid "$out" &
tailer=$!

# Follows the test that runs now from the output, and Wine's server.
test=
started=0
partial=
exec {follow}<"$out"
watch_output() {
  local line
  while IFS= read -r line <&"$follow" || { partial+=$line; false; }; do
    line=${partial}${line%$'\r'}
    partial=
    case $line in
      "[ RUN      ] "*) test=${line#"[ RUN      ] "}; started=$SECONDS ;;
      # Unguarded: a guard's failed status would end this script (set -e)
      # when the summary's "[  SKIPPED ] X" line, a passing run's last, comes
      # with no test running.
      "[       OK ] $test"*|"[  FAILED  ] $test"*|"[  SKIPPED ] $test"*) test= ;;
      # Printed only outside tests: an OK line merged into another one's
      # output must not leave a finished run in the middle of a test.
      "[==========] "*) test= ;;
    esac
  done
}
# Whether a new client gets an answer from the session's server. One that
# finds no server must not start one of its own (WINESERVER).
server_answers() {
  timeout -k 5 20 env WINESERVER=/bin/false wine cmd /c exit </dev/null >/dev/null 2>&1
}
# Wakes every second, or at once when the program ends.
rc=
next_probe=0
while [ -z "$rc" ]; do
  sleep 1 &
  ticker=$!
  ended=
  wait -n -p ended "$pid" "$ticker" && status=0 || status=$?
  if [ "$ended" = "$pid" ]; then
    rc=$status
    kill "$ticker" 2>/dev/null || true
  fi
  watch_output
  # A program whose server went away may even end with 0, its tests unrun.
  if [ -n "$server" ] && ! tolvane_proc_alive "$server"; then
    end_run "Wine's server (pid $server) was lost"
  fi
  # A program without the in-process watch (the acceptance runs) may run a
  # test this long on a server that answers: only one that does not is ended.
  if [ -z "$rc" ] && [ -n "$test" ] && [ $((SECONDS - started)) -gt $((TOLVANE_TEST_HANG_SECONDS + grace)) ] &&
    [ "$SECONDS" -ge "$next_probe" ]; then
    if server_answers; then
      next_probe=$((SECONDS + 30))
    else
      if [ -n "$server" ] && ! tolvane_proc_alive "$server"; then
        end_run "Wine's server (pid $server) was lost"
      fi
      state=$(tolvane_proc_state "$server" 2>/dev/null || true)
      end_run "ran over $TOLVANE_TEST_HANG_SECONDS s and could not end itself: Wine's server (pid ${server:-unknown}) stopped answering${state:+ (state $state)}"
    fi
  fi
done
wait "$tailer" || true
# A server that ends its processes (wineserver -k, or its SIGINT) may end
# them with 0: a test cut off in the middle must not read as passed.
if [ -n "$test" ]; then
  echo "[  ENDED   ] $test: $program ended in the middle of the test with exit code $rc" >&2
  [ "$rc" = 0 ] && rc=3
fi
exit "$rc"
