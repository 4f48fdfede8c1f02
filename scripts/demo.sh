#!/usr/bin/env bash
# The main job, shown: installs what is missing, builds the tool, then runs a
# whole upgrade of a simulated device with the shipped Tolvane.exe.
#
# With DISPLAY set, a person clicks the upgrade button. Without it the demo
# runs on a private Xvfb and clicks the button itself (real X input, xdotool)
# once the device is found; TOLVANE_DEMO_AUTO=1 makes it click on a real
# display too. Each status text is printed as it changes and a screenshot of
# each state is saved under BUILD/demo. The demo ends with the outcome and the
# device's image check; after TOLVANE_DEMO_LIMIT seconds (default 120, or 600
# with a person) a stuck run ends as a failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "Built: $build/bin/Tolvane.exe"

auto=${TOLVANE_DEMO_AUTO:-}
if [ -z "$auto" ]; then
  if [ -n "${DISPLAY:-}" ]; then auto=0; else auto=1; fi
fi
limit=${TOLVANE_DEMO_LIMIT:-}
if [ -z "$limit" ]; then
  if [ "$auto" = 1 ]; then limit=120; else limit=600; fi
fi
shots=$build/demo
rm -rf "$shots"
mkdir -p "$shots"

device=
tool=
stop_all() {
  [ -n "$tool" ] && kill "$tool" 2>/dev/null || true
  [ -n "$device" ] && kill "$device" 2>/dev/null || true
}
source "$root/scripts/wine-session.sh"
trap 'stop_all; _tolvane_session_end' EXIT

simbin=$build/simbin
export TOLVANE_SIM_BUS=demo$$
# The device leaves and comes back slowly enough for every wait to be seen.
wine "$simbin/TolvaneSimDevice.exe" --restart-leave-ms 800 --restart-return-ms 1500 \
  </dev/null >"$shots/device.log" 2>&1 &
device=$!
for _ in $(seq 300); do grep -q '^plugged' "$shots/device.log" 2>/dev/null && break; sleep 0.1; done
grep -q '^plugged' "$shots/device.log" || { echo "FAILED: the simulated device did not start"; exit 1; }
echo "Simulated device plugged in (bus $TOLVANE_SIM_BUS)."

# Only this process loads the stand-in setupapi.dll and hid.dll beside it.
WINEDLLOVERRIDES=setupapi,hid=n,b wine "$simbin/Tolvane.exe" </dev/null >/dev/null 2>&1 &
tool=$!
if [ "$auto" = 1 ]; then
  echo "Tolvane.exe started on display $DISPLAY; the demo clicks the upgrade button itself."
else
  echo "Tolvane.exe started on display $DISPLAY: click its upgrade button once the device is found."
  echo "(Ctrl+C ends the demo.)"
fi

# The test bench's window watcher prints what the window shows.
coproc WATCH { wine "$build/acceptance/tolvane_acceptance.exe" --watch --limit "$limit" 2>/dev/null; }
n=0
last=
outcome=
clicked=0
button=
shot() {
  n=$((n + 1))
  import -window root "$shots/$(printf '%02d' "$n")-$1.png" 2>/dev/null || true
}
while IFS= read -r line <&"${WATCH[0]}"; do
  line=${line%$'\r'}
  case $line in
    button\ *)
      button=${line#button }
      ;;
    status\ *)
      rest=${line#status }
      seconds=${rest%% *}; rest=${rest#* }
      bar=${rest%% *}; text=${rest#* }
      [ "$bar" -ge 0 ] 2>/dev/null && bar="$bar%" || bar=-
      printf '%8ss  bar %4s  %s\n' "$seconds" "$bar" "$text"
      last=$text
      shot status
      if [ "$auto" = 1 ] && [ $clicked = 0 ] && [ "$text" = "发现设备，请点击 <升级> 按钮" ] && [ -n "$button" ]; then
        xdotool mousemove ${button% *} ${button#* } click 1
        clicked=1
        echo "                     (the demo clicked the upgrade button)"
      fi
      ;;
    held)
      # The window is about to close: its last state, then let it go.
      shot final
      echo go >&"${WATCH[1]}"
      ;;
    closed)
      outcome=closed
      break
      ;;
    timeout)
      outcome=timeout
      break
      ;;
  esac
done
wait "$WATCH_PID" 2>/dev/null || true
[ -n "$outcome" ] || outcome=timeout
# A stuck tool is ended; one that closed itself is already going.
[ "$outcome" = timeout ] && kill "$tool" 2>/dev/null
wait "$tool" 2>/dev/null || true
tool=

wine "$simbin/TolvaneSimDevice.exe" --stop >/dev/null 2>&1 || true
wait "$device" 2>/dev/null || true
device=

echo
echo "Screenshots: $shots"
if [ "$outcome" = timeout ]; then
  echo "FAILED: no end within $limit s (last status: ${last:-none})"
  exit 1
fi
record() { tr -d '\r' <"$shots/device.log" | sed -n "s/^$1 //p"; }
matches=$(record image_matches)
crc=$(record image_crc32)
errors=$(record protocol_errors)
echo "Outcome: ${last:-no status}"
if [ "$matches" = 1 ] && [ "$errors" = 0 ]; then
  echo "Device image check: the image received equals the embedded one (CRC-32 $crc), no protocol errors."
else
  echo "Device image check: FAILED (image_matches ${matches:-?}, protocol_errors ${errors:-?})"
  exit 1
fi
[ "$last" = "固件升级成功." ] || exit 1
