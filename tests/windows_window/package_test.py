"""The pharmacies' zip: unpacked into a fresh folder, it holds one folder with the
executable the build made, the WebView2 loader and the installation text (Traditional
Chinese and English, both naming the runtime's download and telling how an unsigned
program starts the first time; UTF-8 with its byte order mark, CR LF line ends),
nothing else; and the unpacked
quillmark.exe, started from there under Wine (which has no WebView2 runtime) on the X
display of $DISPLAY, runs to the missing-runtime message box and status 101, and a copy
of it without the loader beside it to the missing-loader box.

    package_test.py --zip quillmark-windows-x64.zip --exe quillmark.exe \
        --loader WebView2Loader.dll --box-reader message_box_text.exe
"""

import argparse
import filecmp
import os
import shutil
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from missing_runtime_test import check as check_missing_runtime  # noqa: E402
from wine_session import report  # noqa: E402

ENTRIES = {"quillmark/quillmark.exe", "quillmark/WebView2Loader.dll", "quillmark/README.txt"}
# What the text must tell, in both languages: where the runtime comes from, which
# installer to take, and that the loader stays beside the executable.
README_PHRASES = [
    "安裝 WebView2 Runtime",
    "WebView2Loader.dll 必須和 quillmark.exe 放在同一個資料夾",
    "Installing the WebView2 Runtime",
    "Keep WebView2Loader.dll in the same folder as quillmark.exe",
    "https://developer.microsoft.com/microsoft-edge/webview2/",
    "Evergreen Standalone Installer",
    "The web view runtime that this program needs was not found",
    # The firewall: what the administrator allows, in both languages.
    "手機上傳與 Windows 防火牆",
    "Phone uploads and the Windows firewall",
    "New-NetFirewallRule -DisplayName",
    "netsh advfirewall firewall add rule",
    "-Profile Private",
    # The first start of an unsigned program, in both languages.
    "第一次啟動未簽署的程式",
    "「Windows 已保護您的電腦」",
    "「其他資訊」",
    "「仍要執行」",
    "「解除封鎖」",
    "「智慧型應用程式控制」",
    "「以系統管理員身分執行」",
    "檔案總管視窗拖放進來的檔案",
    "First start of an unsigned program",
    '"Windows protected your PC"',
    '"More info"',
    '"Run anyway"',
    '"Unblock"',
    "Smart App Control",
    "does not take files dragged from a normal Explorer window",
]
BYTE_ORDER_MARK = b"\xef\xbb\xbf"


def text_format_failures(raw: bytes) -> list:
    """Notepad of older systems shows the text right only as UTF-8 with its byte order
    mark and CR LF line ends."""
    failures = []
    if not raw.startswith(BYTE_ORDER_MARK):
        failures.append(f"README.txt begins with {raw[:3]!r}, not the UTF-8 byte order mark")
    lines = raw.split(b"\n")
    if lines[-1] != b"":
        failures.append("README.txt does not end with a line end")
    bare = [number for number, line in enumerate(lines[:-1], 1) if not line.endswith(b"\r") or b"\r" in line[:-1]]
    if bare:
        failures.append(f"README.txt lines without CR LF: {bare[:10]}")
    return failures


def check_contents(archive: str, unpacked: str, exe: str, loader: str) -> list:
    failures = []
    with zipfile.ZipFile(archive) as zipped:
        names = {name for name in zipped.namelist() if not name.endswith("/")}
        if names != ENTRIES:
            failures.append(f"entries {sorted(names)}, not {sorted(ENTRIES)}")
        if zipped.testzip() is not None:
            failures.append(f"damaged entry {zipped.testzip()}")
        zipped.extractall(unpacked)
    folder = os.path.join(unpacked, "quillmark")
    for name, built in (("quillmark.exe", exe), ("WebView2Loader.dll", loader)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or not filecmp.cmp(path, built, shallow=False):
            failures.append(f"{name} in the zip is not the build's {built}")
    readme_path = os.path.join(folder, "README.txt")
    if os.path.isfile(readme_path):
        raw = open(readme_path, "rb").read()
        failures += text_format_failures(raw)
        readme = raw.decode("utf-8-sig", errors="replace")
        failures += [f"README.txt lacks {phrase!r}" for phrase in README_PHRASES if phrase not in readme]
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True)
    parser.add_argument("--box-reader", required=True)
    args = parser.parse_args()
    unpacked = tempfile.mkdtemp(prefix="quillmark-unpacked-")
    try:
        failures = check_contents(args.zip, unpacked, args.exe, args.loader)
        app = os.path.join(unpacked, "quillmark", "quillmark.exe")
        if os.path.isfile(app):
            failures += [f"unpacked: {failure}" for failure in check_missing_runtime(app, args.box_reader)]
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)
    return report("package_test", failures)


if __name__ == "__main__":
    sys.exit(main())
