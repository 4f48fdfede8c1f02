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
# The upgrade engine in-process: whole-image transfers beside the same reports
# through the link alone and through bare overlapped I/O; presence scans.
WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$build/simtests/upgrade_bench.exe"
echo
# The shipped tool in its own process, one click per upgrade: its times as
# read from its window, its memory sampled from outside.
WINEDLLOVERRIDES=setupapi,hid=n,b "$root/scripts/wine-run.sh" "$build/acceptance/tolvane_acceptance.exe" --bench
