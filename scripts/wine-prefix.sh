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
key='HKCU\Software\Wine\Fonts\Replacements'
for face in "新宋体" "NSimSun" "宋体" "SimSun"; do
  wine reg add "$key" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1 || true
done
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
# A crashing test process ends at once instead of waiting in the debugger.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 || true
# Let this set-up's wineserver end, so the caller can start a persistent one.
wineserver -w >/dev/null 2>&1 || true
touch "$prefix/.tolvane-ready-3"
