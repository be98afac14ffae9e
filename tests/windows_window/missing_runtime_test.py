"""The window application on a machine without WebView2, under Wine (which has no
WebView2 runtime) on the X display of $DISPLAY: the shell's message box appears (its
caption read from the X window, its text through message_box_text.exe), and once it is
closed from the X side the process ends with status 101 and the failure on standard
error.

    missing_runtime_test.py --app quillmark.exe --box-reader message_box_text.exe
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from wine_session import WinePrefix, find_x_window, report, wait_for_end, x_window_name  # noqa: E402
from x11_close import request_close  # noqa: E402

CAPTION = "quillmark: no web view runtime"
EXPECTED_TEXT = (
    "The web view runtime that this program needs was not found.\n\n"
    "Install the Microsoft Edge WebView2 Runtime (Evergreen) and start quillmark again."
)
EXPECTED_STDERR = "Failed to setup app: no web view runtime found: no WebView2 runtime: "


def check(app_exe: str, box_reader: str) -> list:
    failures = []
    with WinePrefix() as wine:
        app = wine.start(app_exe)
        try:
            window = find_x_window(CAPTION, 120)
            if x_window_name(window) != CAPTION:
                failures.append(f"X window name {x_window_name(window)!r}")
            text = wine.run(box_reader, CAPTION, "30").stdout.decode("utf-8").replace("\r\n", "\n")
            if text != EXPECTED_TEXT:
                failures.append(f"message box text {text!r}")
            if app.poll() is not None:
                failures.append("the process ended before its message box was closed")
            request_close(os.environ["DISPLAY"], window)
            _, stderr, ended = wait_for_end(app, 60)
            if not ended:
                failures.append("the process did not end once its message box was closed")
            if app.returncode != 101:
                failures.append(f"exit status {app.returncode}, not 101")
            if not stderr.startswith(EXPECTED_STDERR):
                failures.append(f"standard error {stderr!r}")
        finally:
            if app.poll() is None:
                app.kill()
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--box-reader", required=True)
    args = parser.parse_args()
    return report("missing_runtime_test", check(args.app, args.box_reader))


if __name__ == "__main__":
    sys.exit(main())
