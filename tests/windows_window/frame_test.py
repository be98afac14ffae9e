"""The window `main` of the configuration as the Windows transport frames it, under
Wine on the X display of $DISPLAY (the web view inside needs the WebView2 runtime,
which Wine lacks): 1600 by 900 of content with the title "quillmark", resizable, not
maximized, shown; the X window carries the title; closing it from the X side ends the
program with status 0.

    frame_test.py --frame quillmark-frame.exe
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
from wine_session import WinePrefix, find_x_window, report, wait_for_end, x_window_name  # noqa: E402
from x11_close import request_close  # noqa: E402

EXPECTED = {"client": "1600x900", "title": "quillmark", "resizable": "1", "maximized": "0", "visible": "1"}


def check(frame_exe: str) -> list:
    failures = []
    with WinePrefix() as wine:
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
            for key, value in EXPECTED.items():
                if shown.get(key) != value:
                    failures.append(f"{key}: {shown.get(key)!r}, not {value!r}")
            if frame.returncode != 0:
                failures.append(f"exit status {frame.returncode}")
        finally:
            if frame.poll() is None:
                frame.kill()
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--frame", required=True)
    return report("frame_test", check(parser.parse_args().frame))


if __name__ == "__main__":
    sys.exit(main())
