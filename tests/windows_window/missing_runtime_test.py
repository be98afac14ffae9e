"""The window application on a machine without WebView2, under Wine (which has no
WebView2 runtime) on the X display of $DISPLAY: the shell's message box appears (its
caption read from the X window, its text through message_box_text.exe), and once it is
closed from the X side the process ends with status 101 and the failure on standard
error.

    missing_runtime_test.py --app quillmark.exe --box-reader message_box_text.exe
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "window"))
from x11_close import request_close  # noqa: E402

CAPTION = "quillmark: no web view runtime"
EXPECTED_TEXT = (
    "The web view runtime that this program needs was not found.\n\n"
    "Install the Microsoft Edge WebView2 Runtime (Evergreen) and start quillmark again."
)
EXPECTED_STDERR = "Failed to setup app: no web view runtime found: no WebView2 runtime: "


def wine_environment(prefix: str) -> dict:
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    # No offers to install Mono or Gecko into the fresh prefix.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def find_x_window(name: str, timeout: float) -> int:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.2)
    raise AssertionError(f"no X window named {name!r} within {timeout} s")


def x_window_name(window: int) -> str:
    shown = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], capture_output=True, text=True, check=True)
    # _NET_WM_NAME(UTF8_STRING) = "..."
    return shown.stdout.split("=", 1)[1].strip().strip('"')


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--box-reader", required=True)
    args = parser.parse_args()
    if "DISPLAY" not in os.environ:
        print("missing_runtime_test: no X display (run under scripts/with-test-session.sh)", file=sys.stderr)
        return 1

    prefix = tempfile.mkdtemp(prefix="quillmark-wine-")
    env = wine_environment(prefix)
    failures = []
    app = None
    try:
        subprocess.run(["wineboot", "--init"], env=env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        app = subprocess.Popen(["wine", args.app], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        window = find_x_window(CAPTION, 120)
        if x_window_name(window) != CAPTION:
            failures.append(f"X window name {x_window_name(window)!r}")
        text = subprocess.run(["wine", args.box_reader, CAPTION, "30"], env=env, capture_output=True,
                              timeout=120).stdout.decode("utf-8").replace("\r\n", "\n")
        if text != EXPECTED_TEXT:
            failures.append(f"message box text {text!r}")
        if app.poll() is not None:
            failures.append("the process ended before its message box was closed")
        request_close(os.environ["DISPLAY"], window)
        try:
            _, stderr = app.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("the process did not end once its message box was closed")
            app.kill()
            _, stderr = app.communicate()
        if app.returncode != 101:
            failures.append(f"exit status {app.returncode}, not 101")
        if not stderr.startswith(EXPECTED_STDERR):
            failures.append(f"standard error {stderr!r}")
    finally:
        if app is not None and app.poll() is None:
            app.kill()
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(prefix, ignore_errors=True)

    for failure in failures:
        print(f"missing_runtime_test: {failure}", file=sys.stderr)
    if not failures:
        print("missing_runtime_test: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
