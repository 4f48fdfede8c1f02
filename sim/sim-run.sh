#!/usr/bin/env bash
# Runs the shipped Tolvane.exe (the byte-identical copy in BUILD/simbin)
# against a simulated device under Wine: the device as its own process
# (TolvaneSimDevice.exe), the stand-in setupapi.dll and hid.dll selected for
# the tool's process alone. When the tool exits the device is stopped and
# prints what it recorded.
#
# Usage: sim/sim-run.sh BUILD_DIR [device options ...] [-- tool arguments ...]
#   e.g. sim/sim-run.sh build --out 65 --in 65 --restart-return-ms 2000
# Device options: see sim/SimDeviceOptions.h. The bus is TOLVANE_SIM_BUS
# (default "demo"); DISPLAY is used when set, else a private Xvfb is started
# (scripts/wine-session.sh).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: sim-run.sh BUILD_DIR [device options] [-- tool args]}" && pwd)
shift
device_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do device_args+=("$1"); shift; done
[ $# -gt 0 ] && shift
simbin=$build/simbin

export TOLVANE_SIM_BUS=${TOLVANE_SIM_BUS:-demo}

device=
stop_device() {
  [ -n "$device" ] && kill "$device" 2>/dev/null || true
}
source "$root/scripts/wine-session.sh"
trap 'stop_device; _tolvane_session_end' EXIT

log=$(mktemp)
"$root/scripts/wine-run.sh" "$simbin/TolvaneSimDevice.exe" "${device_args[@]}" >"$log" 2>&1 &
device=$!

rc=0
WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$simbin/Tolvane.exe" "$@" || rc=$?

"$root/scripts/wine-run.sh" "$simbin/TolvaneSimDevice.exe" --stop >/dev/null 2>&1 || true
wait "$device" || true
device=
echo "--- simulated device ---"
cat "$log"
rm -f "$log"
exit $rc
