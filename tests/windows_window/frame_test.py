"""The window `main` of the configuration as the Windows transport frames it, under
Wine on an X display of its own (the web view inside needs the WebView2 runtime,
which Wine lacks): 1600 by 900 device-independent pixels of content (in the pixels of
a display at 96 and at 144 DPI) with the title "quillmark", resizable, not maximized,
shown; the X window carries the title; closing it from the X side ends the
program with status 0.

    frame_test.py --frame quillmark-frame.exe
"""

import argparse
import contextlib
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from wine_session import WinePrefix, find_x_window, report, wait_for_end, x_window_name  # noqa: E402
from x11_close import request_close  # noqa: E402

EXPECTED = {"title": "quillmark", "resizable": "1", "maximized": "0", "visible": "1"}
# The content in the monitor's pixels: 1600 by 900 device-independent pixels at the
# DPI that the prefix's display settings give (96, and 144 as at 150 % scaling).
CLIENT_AT_DPI = {96: "1600x900", 144: "2400x1350"}


def set_dpi(wine: WinePrefix, dpi: int) -> None:
    wine.run("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    # The next program reads the setting when it starts.
    subprocess.run(["wineserver", "-w"], env=wine.env, timeout=60)


def check_frame(wine: WinePrefix, frame_exe: str, client: str) -> list:
    failures = []
    frame = wine.start(frame_exe)
    try:
        window = find_x_window("quillmark", 120)
        if x_window_name(window) != "quillmark":
            failures.append(f"X window name {x_window_name(window)!r}")
        request_close(os.environ["DISPLAY"], window)
        stdout, _, ended = wait_for_end(frame, 60)
        if not ended:
            failures.append("the window did not close")
        shown = dict(line.split(" ", 1) for line in stdout.replace("\r\n", "\n").splitlines() if " " in line)
        for key, value in {**EXPECTED, "client": client}.items():
            if shown.get(key) != value:
                failures.append(f"{key}: {shown.get(key)!r}, not {value!r}")
        if frame.returncode != 0:
            failures.append(f"exit status {frame.returncode}")
    finally:
        if frame.poll() is None:
            frame.kill()
    return failures


@contextlib.contextmanager
def display_of(width: int, height: int):
    """An X display of its own, large enough for the window at the highest DPI: the
    system keeps a window within the size of the screen."""
    number = 150
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{number}") and time.monotonic() < deadline:
            time.sleep(0.1)
        yield f":{number}"
    finally:
        server.terminate()
        server.wait()


def check(frame_exe: str) -> list:
    failures = []
    with display_of(3200, 2000) as display:
        os.environ["DISPLAY"] = display
        with WinePrefix() as wine:
            for dpi, client in CLIENT_AT_DPI.items():
                set_dpi(wine, dpi)
                failures += [f"at {dpi} DPI: {failure}" for failure in check_frame(wine, frame_exe, client)]
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--frame", required=True)
    return report("frame_test", check(parser.parse_args().frame))


if __name__ == "__main__":
    sys.exit(main())
