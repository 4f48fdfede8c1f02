#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test bench under Wine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"

source "$root/scripts/wine-session.sh"

cd "$build"
ctest --output-on-failure -j "${TOLVANE_TEST_JOBS:-2}" "$@"
