"""The window application where its window cannot open, under Wine on the X display of
$DISPLAY: the shell's message box tells the user why, in Traditional Chinese and
English (its caption read from the X window, its text through message_box_text.exe),
and once it is closed from the X side the process ends with status 101 and the
failure on standard error. Two causes are told apart: the machine has no WebView2
runtime (Wine has none; the loader lies beside the executable), and the executable's
folder lacks WebView2Loader.dll.

    missing_runtime_test.py --app quillmark.exe --box-reader message_box_text.exe

--app names an executable with the loader beside it; the loader case runs a copy of it
alone in a folder of its own.
"""

import argparse
import os
import shutil
import sys
import tempfile
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from wine_session import WinePrefix, find_x_window, report, wait_for_end, x_window_name  # noqa: E402
from x11_close import request_close  # noqa: E402


@dataclass
class MissingPiece:
    caption: str
    text: str
    stderr: str


RUNTIME = MissingPiece(
    caption="quillmark：找不到 WebView2 Runtime / no web view runtime",
    text=(
        "這台電腦沒有 quillmark 需要的 WebView2 Runtime。\n"
        "請安裝 Microsoft Edge WebView2 Runtime（Evergreen），再開啟 quillmark。\n\n"
        "The web view runtime that this program needs was not found.\n"
        "Install the Microsoft Edge WebView2 Runtime (Evergreen) and start quillmark again."
    ),
    stderr="Failed to setup app: no web view runtime found: no WebView2 runtime: ",
)
LOADER = MissingPiece(
    caption="quillmark：缺少 WebView2Loader.dll / WebView2Loader.dll missing",
    text=(
        "quillmark 的資料夾裡缺少 WebView2Loader.dll，或這個檔案已損毀。\n"
        "請重新解壓縮 quillmark 的 zip 檔，讓 WebView2Loader.dll 和 quillmark.exe 放在同一個資料夾，"
        "再開啟 quillmark。\n\n"
        "WebView2Loader.dll is missing from the folder of quillmark.exe, or it is damaged.\n"
        "Unpack the quillmark zip again so that WebView2Loader.dll lies beside quillmark.exe, "
        "and start quillmark again."
    ),
    stderr="Failed to setup app: WebView2Loader.dll missing beside the program: cannot load ",
)


def check_box(wine: WinePrefix, app_exe: str, box_reader: str, missing: MissingPiece) -> list:
    failures = []
    app = wine.start(app_exe)
    try:
        window = find_x_window(missing.caption, 120)
        if x_window_name(window) != missing.caption:
            failures.append(f"X window name {x_window_name(window)!r}")
        # Found by the caption's ASCII start; the X window above has shown it whole.
        text = wine.run(box_reader, missing.caption.split("：")[0], "30").stdout.decode("utf-8").replace("\r\n", "\n")
        if text != missing.text:
            failures.append(f"message box text {text!r}")
        if app.poll() is not None:
            failures.append("the process ended before its message box was closed")
        request_close(os.environ["DISPLAY"], window)
        _, stderr, ended = wait_for_end(app, 60)
        if not ended:
            failures.append("the process did not end once its message box was closed")
        if app.returncode != 101:
            failures.append(f"exit status {app.returncode}, not 101")
        if not stderr.startswith(missing.stderr):
            failures.append(f"standard error {stderr!r}")
    finally:
        if app.poll() is None:
            app.kill()
    return failures


def check(app_exe: str, box_reader: str) -> list:
    # The X tools show the captions in UTF-8.
    os.environ["LC_ALL"] = "C.UTF-8"
    alone = tempfile.mkdtemp(prefix="quillmark-no-loader-")
    try:
        shutil.copy(app_exe, alone)
        with WinePrefix() as wine:
            failures = [f"no runtime: {f}" for f in check_box(wine, app_exe, box_reader, RUNTIME)]
            lone_app = os.path.join(alone, os.path.basename(app_exe))
            failures += [f"no loader: {f}" for f in check_box(wine, lone_app, box_reader, LOADER)]
    finally:
        shutil.rmtree(alone, ignore_errors=True)
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--box-reader", required=True)
    args = parser.parse_args()
    return report("missing_runtime_test", check(args.app, args.box_reader))


if __name__ == "__main__":
    sys.exit(main())
