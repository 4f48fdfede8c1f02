# Sourced by the scripts that run Windows programs of the build: a display
# (Xvfb when DISPLAY is unset), the build's Wine prefix and one wineserver for
# the whole session, all stopped again when the calling script exits.
# Needs: $build (the build directory).

export TOLVANE_WINEPREFIX=$build/wineprefix
export WINEPREFIX=$TOLVANE_WINEPREFIX WINEDEBUG=-all WINEARCH=win64

_tolvane_xvfb=
_tolvane_session_end() {
  WINEPREFIX=$TOLVANE_WINEPREFIX wineserver -k >/dev/null 2>&1 || true
  [ -n "$_tolvane_xvfb" ] && kill "$_tolvane_xvfb" 2>/dev/null || true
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
# second. Daemons must not hold the caller's pipes open.
wineserver -p </dev/null >/dev/null 2>&1 || true
# Start Wine's services and desktop now, detached from the caller's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
