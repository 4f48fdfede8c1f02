#!/usr/bin/env bash
# The main job: installs what is missing and builds the tool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLVANE_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"
echo "Built: $build/bin/Tolvane.exe"
