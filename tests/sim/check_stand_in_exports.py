#!/usr/bin/env python3
"""Every function the executable imports from setupapi.dll and hid.dll is
exported by the stand-in of the same name.

Usage: check_stand_in_exports.py OBJDUMP EXE SETUPAPI_DLL HID_DLL"""
import re
import subprocess
import sys


def imports(objdump, exe):
    text = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
    found = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"\s*DLL Name: (\S+)", line)
        if m:
            current = m.group(1).lower()
            found.setdefault(current, set())
            continue
        m = re.match(r"\s*[0-9a-f]+\s+\d+\s+(\w+)$", line)
        if current and m:
            found[current].add(m.group(1))
        elif current and not line.strip():
            pass
    return found


def exports(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    names = set()
    in_table = False
    for line in text.splitlines():
        if "[Ordinal/Name Pointer] Table" in line:
            in_table = True
            continue
        if in_table:
            m = re.match(r"\s*\[\s*\d+\]\s+(\w+)", line)
            if not m:
                break
            names.add(m.group(1))
    return names


def main():
    objdump, exe, setupapi, hid = sys.argv[1:5]
    wanted = imports(objdump, exe)
    failures = 0
    for dll, path in (("setupapi.dll", setupapi), ("hid.dll", hid)):
        need = wanted.get(dll, set())
        have = exports(objdump, path)
        for name in sorted(need - have):
            print(f"FAIL: {dll} stand-in lacks {name}")
            failures += 1
        print(f"{dll}: executable imports {sorted(need)}; stand-in exports {sorted(have)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
