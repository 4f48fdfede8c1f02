#!/usr/bin/env bash
# A vendor image of the wrong size stops the configure step and names both sizes;
# one of the right size is taken.
set -uo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

head -c 1000 /dev/zero > "$tmp/short.bin"
out=$(cmake -S "$src" -B "$tmp/b1" -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_FIRMWARE_IMAGE="$tmp/short.bin" 2>&1)
if [ $? -eq 0 ]; then echo "FAIL: a 1000-byte image was accepted"; exit 1; fi
echo "$out" | grep -q "expected 465920 bytes, got 1000 bytes" || { echo "FAIL: message"; echo "$out"; exit 1; }

head -c 465920 /dev/urandom > "$tmp/vendor.bin"
out=$(cmake -S "$src" -B "$tmp/b2" -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_FIRMWARE_IMAGE="$tmp/vendor.bin" 2>&1) \
  || { echo "FAIL: a 465920-byte image was refused"; echo "$out"; exit 1; }
echo "ok"
