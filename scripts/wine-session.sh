# Sourced by the scripts that run Windows programs of the build: a display
# (Xvfb when DISPLAY is unset), the build's Wine prefix and one wineserver for
# the whole session, all stopped again when the calling script exits.
# Needs: $build (the build directory).

source "$(dirname "${BASH_SOURCE[0]}")/wine-procs.sh"

mkdir -p "$build"
export TOLVANE_WINEPREFIX=$build/wineprefix
export WINEPREFIX=$TOLVANE_WINEPREFIX WINEDEBUG=-all WINEARCH=win64
# Every process of the session carries this in its environment, the Windows
# ones too: the session's end finds them by it, even when the server that
# would have ended them is gone.
export TOLVANE_WINE_SESSION=$$.$(date +%s%N)
# The server's own output, and the session's word on how the server ended.
export TOLVANE_WINESERVER_LOG=$build/wineserver.log
export TOLVANE_WINESERVER_PID=

_tolvane_xvfb=
_tolvane_session_end() {
  local entry=TOLVANE_WINE_SESSION=$TOLVANE_WINE_SESSION server=$TOLVANE_WINESERVER_PID state left
  state=$(tolvane_proc_state "$server" 2>/dev/null || true)
  if [ -n "$server" ] && ! tolvane_proc_alive "$server"; then
    _tolvane_session_note "Wine's server (pid $server) was lost before the session's end"
  elif [ "$state" = T ]; then
    _tolvane_session_note "Wine's server (pid $server) was stopped at the session's end"
  else
    # The server ends its processes; one that stopped answering would hold
    # -k up for good.
    timeout 20 env WINEPREFIX="$TOLVANE_WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    for _ in $(seq 50); do
      [ -z "$(tolvane_wine_pids "$entry")" ] && break
      sleep 0.1
    done
  fi
  # What the server did not end: its clients when it was lost, the server
  # itself when it hung, a second server that a client started after it.
  left=$(tolvane_kill_wine_pids "$entry")
  [ -n "$left" ] && _tolvane_session_note "ended Wine processes left behind: $left"
  echo "== $(date '+%F %T') session $TOLVANE_WINE_SESSION ended" >>"$TOLVANE_WINESERVER_LOG"
  [ -n "$_tolvane_xvfb" ] && kill "$_tolvane_xvfb" 2>/dev/null || true
}
_tolvane_session_note() {
  echo "wine-session: $*" | tee -a "$TOLVANE_WINESERVER_LOG" >&2
}
trap _tolvane_session_end EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb takes a free display itself and names it once it listens. A number
  # picked here could be picked at the same moment by another session on this
  # machine; this one's Xvfb would then fail, and its programs would run on
  # the other session's server and die with it when that session ends.
  _tolvane_display=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$_tolvane_display" >/dev/null 2>&1 &
  _tolvane_xvfb=$!
  for _ in $(seq 300); do [ "$(wc -l <"$_tolvane_display")" -ge 1 ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$_tolvane_display")"
  rm -f "$_tolvane_display"
  if [ "$DISPLAY" = ":" ]; then
    echo "wine-session: Xvfb gave no display" >&2
    exit 1
  fi
fi

"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$TOLVANE_WINEPREFIX"
# One wineserver for the session: each process then starts in a fraction of a
# second. Daemons must not hold the caller's pipes open; the server's output
# goes to its log.
echo "== $(date '+%F %T') session $TOLVANE_WINE_SESSION" >>"$TOLVANE_WINESERVER_LOG"
wineserver -p </dev/null >>"$TOLVANE_WINESERVER_LOG" 2>&1 || true
TOLVANE_WINESERVER_PID=$(tolvane_wine_pids "TOLVANE_WINE_SESSION=$TOLVANE_WINE_SESSION" server | head -n 1)
# One that an earlier session left running serves the prefix instead.
[ -z "$TOLVANE_WINESERVER_PID" ] &&
  TOLVANE_WINESERVER_PID=$(tolvane_wine_pids "WINEPREFIX=$TOLVANE_WINEPREFIX" server | head -n 1)
echo "wineserver pid ${TOLVANE_WINESERVER_PID:-unknown}" >>"$TOLVANE_WINESERVER_LOG"
# Start Wine's services and desktop now, detached from the caller's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
