#!/usr/bin/env bash
# Creates the Wine prefix given as $1 once: boots it, points the dialog's
# Chinese font at the installed CJK font so that its text renders, leaves
# windows unmanaged (Xvfb has no window manager, and Wine would otherwise wait
# for one each time a window is destroyed) and starts no debugger on a crash.
set -euo pipefail

prefix=$1
[ -f "$prefix/.tolvane-ready-3" ] && exit 0

mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.tolvane-ready-3" ] && exit 0

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1 || true
# The registry can still be settling after the boot: each value is written
# until it reads back.
set_value() {
  local key=$1 name=$2 data=$3
  for _ in $(seq 20); do
    wine reg add "$key" /v "$name" /t REG_SZ /d "$data" /f >/dev/null 2>&1 &&
      wine reg query "$key" /v "$name" >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "wine-prefix: could not set $key\\$name" >&2
  return 1
}
key='HKCU\Software\Wine\Fonts\Replacements'
for face in "新宋体" "NSimSun" "宋体" "SimSun"; do
  set_value "$key" "$face" "WenQuanYi Micro Hei" || true
done
set_value 'HKCU\Software\Wine\X11 Driver' Managed N || true
# A crashing test process ends at once instead of waiting in the debugger.
set_value 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' Debugger '' || true
# Let this set-up's wineserver end, so the caller can start a persistent one.
wineserver -w >/dev/null 2>&1 || true
touch "$prefix/.tolvane-ready-3"
