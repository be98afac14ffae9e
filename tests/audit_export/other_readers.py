#!/usr/bin/env python3
"""Reads an audit archive with every zip reader of the machine that is installed:
Python's zipfile, unzip, 7z and bsdtar. Each must read it without error or warning and
list exactly the expected names, in order.

    other_readers.py ARCHIVE NAMES   (NAMES: a UTF-8 file of the expected names, one a line)

Prints one line per reader ("ok" and its time, "skipped: not installed" or what went
wrong) and ends 0 only when no installed reader found a fault."""
import os
import shutil
import subprocess
import sys
import time
import zipfile

ENV = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")


def run(command):
    done = subprocess.run(command, capture_output=True, env=ENV)
    return done.returncode, done.stdout.decode("utf-8", "replace") + done.stderr.decode("utf-8", "replace")


def names_fault(found, expected):
    if found == expected:
        return None
    for index, (a, b) in enumerate(zip(found, expected)):
        if a != b:
            return f"name {index} is {a!r}, expected {b!r}"
    return f"{len(found)} names, expected {len(expected)}"


def with_zipfile(archive, expected):
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
        fault = names_fault([i.filename for i in infos], expected)
        if fault:
            return fault
        for i in infos:
            # Made on Unix with mode 100644, so that the mode is read back.
            if i.create_system != 3 or i.external_attr >> 16 != 0o100644:
                return f"{i.filename!r}: made by {i.create_system}, attributes {i.external_attr:#x}"
        bad = z.testzip()
        return f"testzip: {bad!r} is damaged" if bad is not None else None


def with_unzip(archive, expected):
    code, output = run(["unzip", "-t", archive])
    if code != 0:
        return f"unzip -t ended {code}: {output[-2000:]}"
    if "warning" in output.lower() or "mismatch" in output.lower():
        warned = [line for line in output.splitlines() if "warn" in line.lower() or "mismatch" in line.lower()]
        return "unzip -t warned: " + "\n".join(warned[:5])
    code, output = run(["unzip", "-Z1", archive])
    if code != 0:
        return f"unzip -Z1 ended {code}: {output[-2000:]}"
    return names_fault(output.splitlines(), expected)


def with_7z(archive, expected):
    code, output = run(["7z", "t", archive])
    if code != 0 or "Everything is Ok" not in output:
        return f"7z t ended {code}: {output[-2000:]}"
    if "warning" in output.lower():
        return "7z t warned: " + output[-2000:]
    code, output = run(["7z", "l", "-ba", "-slt", archive])
    if code != 0:
        return f"7z l ended {code}: {output[-2000:]}"
    return names_fault([line[len("Path = "):] for line in output.splitlines() if line.startswith("Path = ")], expected)


def with_bsdtar(archive, expected):
    code, output = run(["bsdtar", "-tf", archive])
    if code != 0:
        return f"bsdtar -tf ended {code}: {output[-2000:]}"
    return names_fault(output.splitlines(), expected)


def main():
    archive, names_file = sys.argv[1], sys.argv[2]
    with open(names_file, encoding="utf-8") as f:
        expected = f.read().splitlines()
    faults = 0
    readers = [("zipfile", None, with_zipfile), ("unzip", "unzip", with_unzip), ("7z", "7z", with_7z),
               ("bsdtar", "bsdtar", with_bsdtar)]
    for name, program, check in readers:
        if program and shutil.which(program) is None:
            print(f"{name}: skipped: not installed")
            continue
        started = time.monotonic()
        try:
            fault = check(archive, expected)
        except Exception as error:  # a reader that cannot open the archive at all
            fault = f"{type(error).__name__}: {error}"
        print(f"{name}: {fault or 'ok'} ({time.monotonic() - started:.1f} s)")
        faults += fault is not None
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
