#!/usr/bin/env bash
# Creates the Wine prefix given as $1 once: boots it and points the dialog's
# Chinese font at the installed CJK font so that its text renders.
set -euo pipefail

prefix=$1
[ -f "$prefix/.tolvane-ready" ] && exit 0

mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.tolvane-ready" ] && exit 0

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
key='HKCU\Software\Wine\Fonts\Replacements'
for face in "新宋体" "NSimSun" "宋体" "SimSun"; do
  wine reg add "$key" /v "$face" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
touch "$prefix/.tolvane-ready"
