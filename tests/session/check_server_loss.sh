#!/usr/bin/env bash
# A test whose Wine server is lost or stops answering ends within its hang
# limit with a line that names it and says so, and the session's end leaves
# no Wine process behind. Each case breaks a session of its own, on a copy of
# the build's prefix, so that the server of the suite around it is not
# touched. Usage: check_server_loss.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
probe=$build/simtests/session_probe.exe
test_name=SessionProbe.WaitsBesideADeviceProcess
source "$src/scripts/wine-procs.sh"

work=$(mktemp -d "$build/session-loss.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$build/wineprefix" "$work/wineprefix"

failures=0
fail() {
  echo "FAIL [$case]: $*"
  failures=$((failures + 1))
}

# Waits up to $1 seconds for the command after it to succeed.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}
has_line() { grep -qF -- "$2" "$1" 2>/dev/null; }
run_ended() { ! kill -0 "$1" 2>/dev/null; }
none_left() { [ -z "$(tolvane_wine_pids "$1")" ]; }

# One session: the probe runs through wine-run.sh, the fault is done to the
# session's server once the probe waits beside its device, then the run is
# waited for (a hang deadline, far above what it needs). What the session saw
# goes to $work/$case.*; the session ends with the subshell.
break_session() {
  local fault=$1 limit=$2 bound=$3
  (
    unset DISPLAY
    build=$work
    source "$src/scripts/wine-session.sh"
    echo "$TOLVANE_WINE_SESSION" >"$work/$case.session"
    echo "$TOLVANE_WINESERVER_PID" >"$work/$case.server"
    TOLVANE_TEST_HANG_SECONDS=$limit "$src/scripts/wine-run.sh" "$probe" --gtest_filter="$test_name" \
      >"$work/$case.out" 2>&1 &
    run=$!
    if ! wait_until 60 has_line "$work/$case.out" "probe: device plugged, waiting"; then
      echo "the probe did not start" >"$work/$case.setup"
      exit
    fi
    for pid in $(tolvane_wine_pids "TOLVANE_WINE_SESSION=$TOLVANE_WINE_SESSION"); do
      has_line "/proc/$pid/cmdline" TolvaneSimDevice.exe && echo "$pid" >"$work/$case.device"
    done
    kill "-$fault" "$TOLVANE_WINESERVER_PID"
    started=$SECONDS
    if wait_until "$bound" run_ended "$run"; then
      wait "$run"
      echo "rc=$? seconds=$((SECONDS - started))" >"$work/$case.result"
    fi
    # A client started once the server is gone must not start one of its own.
    if ! tolvane_proc_alive "$TOLVANE_WINESERVER_PID"; then
      "$src/scripts/wine-run.sh" "$probe" >"$work/$case.after" 2>&1
      echo "rc=$?" >>"$work/$case.after"
    fi
  ) 2>"$work/$case.session-err"
}

check_case() {
  local after=$1 expect=$2
  local session server device
  session=$(cat "$work/$case.session" 2>/dev/null)
  server=$(cat "$work/$case.server" 2>/dev/null)
  device=$(cat "$work/$case.device" 2>/dev/null)
  if [ -f "$work/$case.setup" ] || [ -z "$server" ]; then
    fail "set-up: $(cat "$work/$case.setup" 2>/dev/null) server '${server}'"
    cat "$work/$case.out" "$work/$case.session-err" 2>/dev/null
    return
  fi
  [ -n "$device" ] || fail "no device process was seen beside the probe"
  if [ ! -f "$work/$case.result" ]; then
    fail "the run did not end after the fault"
  else
    grep -q "rc=0 " "$work/$case.result" && fail "the run ended with $(cat "$work/$case.result")"
  fi
  expect=${expect//@server@/$server}
  expect=${expect//@test@/$test_name}
  has_line "$work/$case.out" "$expect" || fail "no line '$expect'"
  if [ "$after" = refused ]; then
    has_line "$work/$case.after" "Wine's server (pid $server) was lost before session_probe.exe started" ||
      fail "a run started after the fault was not refused"
    grep -qx "rc=3" "$work/$case.after" ||
      fail "a run started after the fault ended with $(tail -n 1 "$work/$case.after" 2>/dev/null)"
  fi
  # The session has ended: nothing of it may be left.
  wait_until 10 none_left "TOLVANE_WINE_SESSION=$session" ||
    fail "Wine processes left behind: $(tolvane_wine_pids "TOLVANE_WINE_SESSION=$session")"
  [ -n "$device" ] && tolvane_proc_alive "$device" && fail "the device process $device was left behind"
  has_line "$work/wineserver.log" "session $session ended" || fail "the server's log has no end of the session"
  echo "--- $case: $(cat "$work/$case.result" 2>/dev/null)"
  grep -F -e "[  HUNG    ]" -e "[  ENDED   ]" "$work/$case.out"
  grep -F "wine-session:" "$work/$case.session-err"
}

# case | signal to the server | hang limit (s) | the run ends within (s) |
# a run started after it | what the line says
while read -r case fault limit bound after expect; do
  break_session "$fault" "$limit" "$bound"
  check_case "$after" "$expect"
done <<'EOF'
terminated TERM 120 30 refused [  HUNG    ] @test@: Wine's server (pid @server@) was lost
killed KILL 120 30 refused [  HUNG    ] @test@: Wine's server (pid @server@) was lost
interrupted INT 120 30 - [  ENDED   ] @test@: session_probe.exe ended in the middle of the test with exit code
stopped STOP 5 90 - [  HUNG    ] @test@: ran over 5 s and could not end itself: Wine's server (pid @server@) stopped answering (state T)
EOF

# A run that passes passes through the watch: a skipped test, listed last in
# the summary, then one that outlasts the hang limit while the server answers.
case=passing
(
  unset DISPLAY
  build=$work
  source "$src/scripts/wine-session.sh"
  TOLVANE_TEST_HANG_SECONDS=5 timeout 180 "$src/scripts/wine-run.sh" "$probe" --no-hang-watch \
    --gtest_filter=SessionProbe.Skipped:SessionProbe.OutlastsTheHangLimit >"$work/$case.out" 2>&1
  echo "rc=$?" >"$work/$case.result"
) 2>"$work/$case.session-err"
echo "--- $case: $(cat "$work/$case.result" 2>/dev/null)"
if ! grep -qx "rc=0" "$work/$case.result" 2>/dev/null ||
  grep -qF -e "[  HUNG    ]" -e "[  ENDED   ]" "$work/$case.out" ||
  ! has_line "$work/$case.out" "[       OK ] SessionProbe.OutlastsTheHangLimit" ||
  ! has_line "$work/$case.out" "[  SKIPPED ] SessionProbe.Skipped"; then
  fail "the run did not pass"
  cat "$work/$case.out" "$work/$case.session-err"
fi

if [ $failures -ne 0 ]; then
  echo "--- server log"
  cat "$work/wineserver.log"
  exit 1
fi
echo "ok"
