#!/usr/bin/env bash
# Builds and runs the benchmarks against the simulated device; prints figures only.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"

source "$root/scripts/wine-session.sh"

WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$build/simtests/hid_link_bench.exe"
echo
WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$build/simtests/sim_upload_bench.exe"
echo
WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$build/simtests/upgrade_transfer_bench.exe"
