"""The Windows executables as Explorer and the loader see them, read from their PE
headers without running them: both are windowed programs (subsystem 2, no console),
and quillmark.exe carries the application icon (the images of icons/icon.ico, byte for
byte) and the application manifest (no elevation, per-monitor DPI awareness, long
paths, the common controls of version 6); the loopback host carries the manifest too.

    executable_test.py --app quillmark.exe --devhost quillmark-devhost.exe --icon icons/icon.ico
"""

import argparse
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import report  # noqa: E402

SUBSYSTEM_WINDOWS_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
MANIFEST_ID = 1  # the one the loader reads when the process starts


class PortableExecutable:
    def __init__(self, path: str):
        self.data = open(path, "rb").read()
        header = struct.unpack_from("<I", self.data, 0x3C)[0]
        if self.data[header:header + 4] != b"PE\0\0":
            raise ValueError(f"{path} is not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", self.data, header + 6)
        optional = header + 24
        if struct.unpack_from("<H", self.data, optional)[0] != 0x20B:
            raise ValueError(f"{path} is not a 64-bit PE file")
        self.subsystem = struct.unpack_from("<H", self.data, optional + 68)[0]
        # Data directory 2 of a PE32+ optional header: the resources.
        self.resource_rva = struct.unpack_from("<I", self.data, optional + 112 + 2 * 8)[0]
        self.sections = [struct.unpack_from("<8sIIII", self.data, optional + optional_size + 40 * i)
                         for i in range(sections)]

    def offset(self, rva: int) -> int:
        for _, size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} in no section")

    def resources(self) -> dict:
        """{(type, id): bytes} of every resource with a numeric type and id (first language)."""
        if self.resource_rva == 0:
            return {}
        base = self.offset(self.resource_rva)

        def entries(directory: int):
            named, numbered = struct.unpack_from("<12xHH", self.data, base + directory)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * i)
                yield name, target & 0x7FFFFFFF, bool(target & 0x80000000)

        found = {}
        for kind, kind_dir, _ in entries(0):
            for ident, ident_dir, _ in entries(kind_dir):
                _, leaf, _ = next(entries(ident_dir))
                rva, size = struct.unpack_from("<II", self.data, base + leaf)
                start = self.offset(rva)
                found[(kind, ident)] = self.data[start:start + size]
        return found


def icon_images(ico: bytes) -> list:
    """(width, height, bit count, image bytes) of each image of an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1, "not an icon file"
    images = []
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        images.append((width, height, bits, ico[offset:offset + size]))
    return images


def group_icon_images(group: bytes, resources: dict) -> list:
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1, "not an icon group"
    images = []
    for i in range(count):
        width, height, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((width, height, bits, resources.get((RT_ICON, ident), b"")))
    return images


def manifest_failures(manifest: bytes) -> list:
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as error:
        return [f"manifest is not XML: {error}"]
    values = {element.tag.split("}")[-1]: (element.text or "").strip() for element in root.iter()}
    failures = []
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        failures.append(f"execution level {levels}")
    if values.get("dpiAwareness") != "PerMonitorV2":
        failures.append(f"dpiAwareness {values.get('dpiAwareness')!r}")
    if values.get("longPathAware") != "true":
        failures.append(f"longPathAware {values.get('longPathAware')!r}")
    controls = [(e.get("name"), e.get("version")) for e in root.iter() if e.tag.endswith("assemblyIdentity")]
    if ("Microsoft.Windows.Common-Controls", "6.0.0.0") not in controls:
        failures.append(f"no common controls 6 among {controls}")
    return failures


def check(app: str, devhost: str, icon: str) -> list:
    failures = []
    executables = {"quillmark.exe": PortableExecutable(app), "quillmark-devhost.exe": PortableExecutable(devhost)}
    for name, exe in executables.items():
        if exe.subsystem != SUBSYSTEM_WINDOWS_GUI:
            failures.append(f"{name}: subsystem {exe.subsystem}, not {SUBSYSTEM_WINDOWS_GUI} (Windows GUI)")
        resources = exe.resources()
        manifest = resources.get((RT_MANIFEST, MANIFEST_ID))
        if manifest is None:
            failures.append(f"{name}: no application manifest among {sorted(resources)}")
        else:
            failures += [f"{name}: {failure}" for failure in manifest_failures(manifest)]

    resources = executables["quillmark.exe"].resources()
    groups = [data for (kind, _), data in sorted(resources.items()) if kind == RT_GROUP_ICON]
    if not groups:
        failures.append("quillmark.exe: no icon")
    elif group_icon_images(groups[0], resources) != icon_images(open(icon, "rb").read()):
        failures.append(f"quillmark.exe: its icon is not the images of {icon}")
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--devhost", required=True)
    parser.add_argument("--icon", required=True)
    args = parser.parse_args()
    return report("executable_test", check(args.app, args.devhost, args.icon))


if __name__ == "__main__":
    sys.exit(main())
