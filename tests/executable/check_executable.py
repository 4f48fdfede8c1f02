#!/usr/bin/env python3
"""Checks the built executable: 64-bit GUI, system DLL imports only, image embedded read-only."""
import argparse
import re
import subprocess
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
    "oleaut32.dll", "comctl32.dll", "uxtheme.dll", "msimg32.dll", "gdiplus.dll", "setupapi.dll",
    "hid.dll", "msvcrt.dll", "shlwapi.dll", "version.dll", "imm32.dll",
}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--image", required=True)
    args = ap.parse_args()

    headers = subprocess.run([args.objdump, "-p", "-h", args.exe], check=True, capture_output=True, text=True).stdout
    check(re.search(r"^Magic\s+020b", headers, re.M), "not a PE32+ image")
    check(re.search(r"^Subsystem\s+00000002", headers, re.M), "not a Windows GUI subsystem executable")

    dlls = {m.lower() for m in re.findall(r"DLL Name: (\S+)", headers)}
    check(dlls, "no imports found")
    check(dlls <= SYSTEM_DLLS, "non-system DLL imports: %s" % sorted(dlls - SYSTEM_DLLS))

    with open(args.exe, "rb") as f:
        exe = f.read()
    with open(args.image, "rb") as f:
        image = f.read()
    check(len(image) == 465920, "image is %d bytes" % len(image))
    at = exe.find(image)
    check(at >= 0, "firmware image not embedded")
    if at >= 0:
        # Section table rows: idx name size vma lma file_off align, then a flags line.
        rows = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\n\s+(.*)$",
                          headers, re.M)
        owner = [r for r in rows if int(r[2], 16) <= at and at + len(image) <= int(r[2], 16) + int(r[1], 16)]
        check(owner, "image not inside one section")
        if owner:
            check("READONLY" in owner[0][3], "image section %s is writable" % owner[0][0])

    for f in failures:
        print("FAIL:", f)
    print("checked %s: %s" % (args.exe, "ok" if not failures else "%d failures" % len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
