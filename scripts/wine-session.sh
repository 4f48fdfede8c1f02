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
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    _tolvane_xvfb=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
fi

"$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh" "$TOLVANE_WINEPREFIX"
# One wineserver for the session: each process then starts in a fraction of a
# second. Daemons must not hold the caller's pipes open.
wineserver -p </dev/null >/dev/null 2>&1 || true
# Start Wine's services and desktop now, detached from the caller's pipes.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
