"""The Windows executables as Explorer and the loader see them, read from their PE
headers without running them: both are windowed programs (subsystem 2, no console),
and quillmark.exe carries the application icon (the images of icons/icon.ico, byte for
byte) and the application manifest (no elevation, per-monitor DPI awareness, long
paths, the common controls of version 6); the loopback host carries the manifest too.
Both carry the version resource that Explorer's file properties show, in Traditional
Chinese (Taiwan) and English: the product name and version of the fixed
configuration, a description and the executable's own file name.

    executable_test.py --app quillmark.exe --devhost quillmark-devhost.exe --icon icons/icon.ico \
        --config config/app.json
"""

import argparse
import json
import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import report  # noqa: E402

SUBSYSTEM_WINDOWS_GUI = 2
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
VERSION_ID = 1
FIXED_FILE_INFO_SIGNATURE = 0xFEEF04BD
# The string tables Explorer picks from: language and code page 1200 (UTF-16).
TRANSLATIONS = [(0x0404, 1200), (0x0409, 1200)]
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


def version_blocks(data: bytes, start: int = 0, end: int = None):
    """The blocks of a version resource from `start`: (key, value bytes, value is text,
    children) each; a block is length, value length, type, key, value, children, every
    part aligned to four bytes."""
    end = len(data) if end is None else end
    at = start
    while at + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        if length == 0:
            break
        block_end = at + length
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_start:value_start + value_size]
        children_start = (value_start + value_size + 3) & ~3
        yield key, value, kind == 1, list(version_blocks(data, children_start, block_end))
        at = (block_end + 3) & ~3


def version_info(data: bytes) -> dict:
    """{"fixed": (file version, product version) as 4-tuples, "translations": [(language,
    code page)], "strings": {table key: {name: text}}} of a version resource."""
    blocks = list(version_blocks(data))
    if not blocks or blocks[0][0] != "VS_VERSION_INFO":
        raise ValueError(f"not a version resource: {blocks[:1]}")
    _, fixed, _, children = blocks[0]
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_FILE_INFO_SIGNATURE:
        raise ValueError(f"fixed file info signature {signature:#x}")

    def numbers(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    info = {"fixed": (numbers(file_ms, file_ls), numbers(product_ms, product_ls)), "translations": [], "strings": {}}
    for key, _, _, entries in children:
        if key == "StringFileInfo":
            for table, _, _, strings in entries:
                info["strings"][table] = {name: value.decode("utf-16-le").rstrip("\0") for name, value, _, _ in strings}
        elif key == "VarFileInfo":
            for name, value, _, _ in entries:
                if name == "Translation":
                    info["translations"] += list(struct.iter_unpack("<HH", value))
    return info


def version_failures(name: str, resource: bytes, config: dict) -> list:
    try:
        info = version_info(resource)
    except (ValueError, struct.error, UnicodeDecodeError) as error:
        return [f"version resource unreadable: {error}"]
    failures = []
    version = config["version"]
    numbers = tuple(int(part) for part in re.match(r"[0-9]+(?:\.[0-9]+)*", version).group().split("."))
    numbers = (numbers + (0, 0, 0, 0))[:4]
    if info["fixed"] != (numbers, numbers):
        failures.append(f"fixed file and product version {info['fixed']}, not {numbers}")
    if info["translations"] != TRANSLATIONS:
        failures.append(f"translations {info['translations']}, not {TRANSLATIONS}")
    expected = {"ProductName": config["productName"], "FileVersion": version, "ProductVersion": version,
                "OriginalFilename": name}
    for language, code_page in TRANSLATIONS:
        table_key = f"{language:04X}{code_page:04X}"
        table = next((t for key, t in info["strings"].items() if key.upper() == table_key), None)
        if table is None:
            failures.append(f"no string table {table_key} among {sorted(info['strings'])}")
            continue
        failures += [f"{table_key} {key}: {table.get(key)!r}, not {value!r}" for key, value in expected.items()
                     if table.get(key) != value]
        description = table.get("FileDescription", "")
        chinese = any("\u4e00" <= c <= "\u9fff" for c in description)
        if not description or chinese != (language == 0x0404):
            failures.append(f"{table_key} FileDescription {description!r} is not in the table's language")
    return failures


def check(app: str, devhost: str, icon: str, config: dict) -> list:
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
        version = resources.get((RT_VERSION, VERSION_ID))
        if version is None:
            failures.append(f"{name}: no version resource among {sorted(resources)}")
        else:
            failures += [f"{name}: {failure}" for failure in version_failures(name, version, config)]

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
    parser.add_argument("--config", required=True, help="the fixed configuration (config/app.json)")
    args = parser.parse_args()
    config = json.load(open(args.config, encoding="utf-8"))
    return report("executable_test", check(args.app, args.devhost, args.icon, config))


if __name__ == "__main__":
    sys.exit(main())
