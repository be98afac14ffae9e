#!/usr/bin/env python3
"""A web process that keeps dying, in the real window under Xvfb: the window brings its page
back a few times, spaced out, then stops and shows a page that says so, and stays up; the
pharmacist's click on that page's link brings the interface back and the reloads anew.

    web_process_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test"""

import os
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_life_test import UncontrolledWindow, children_of, read_log, web_process  # noqa: E402
from window_test import run_tool, screenshot, wait_until  # noqa: E402

RELOADED = 'quillmark: the web process of the window "main" crashed or was killed; loading the interface again'
GAVE_UP = "no more reloads"


UNKNOWN = "unknown"


def pid_socket(pid):
    """What the web process `pid` holds under the descriptor on which it tells the program that
    it started (its last argument); None once it has closed it, having told."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            descriptor = cmdline.read().split(b"\0")[3].decode()
    except (OSError, IndexError):
        return UNKNOWN  # not yet the web process, or gone
    try:
        return os.readlink(f"/proc/{pid}/fd/{descriptor}")
    except FileNotFoundError:
        return None if os.path.exists(f"/proc/{pid}") else UNKNOWN
    except OSError:
        return UNKNOWN


class Killer:
    """Kills every web process of `window` as soon as it has started, until the window says it
    gives up reloading (the page it shows then is left to live) or the program ends. Started
    means past telling the program its process id, unless `at_birth`: the engine ends the whole
    program on a web process that dies before (its own fatal error), whatever the program does."""

    def __init__(self, window, at_birth=False):
        self.window = window
        self.at_birth = at_birth  # to kill it before it tells, too
        self.killed = 0
        self.births = {}  # web process -> its pid socket when first seen, and when
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def started(self, pid):
        if self.at_birth:
            return True
        now = pid_socket(pid)
        if now == UNKNOWN:
            return False
        first, seen = self.births.setdefault(pid, (now, time.monotonic()))
        # First seen after it told, its descriptor may hold another socket already: one that
        # has lived for seconds has told.
        return now is None or not now.startswith("socket:") or now != first or time.monotonic() - seen > 5

    def run(self):
        while not self.done.is_set() and self.window.app.poll() is None:
            found = [pid for pid, name in children_of(self.window.app.pid)
                     if name.startswith("WebKitWebProces") and self.started(pid)]
            # Read after the look: the failure page's web process starts only after the line.
            if GAVE_UP in read_log(self.window.log):
                self.done.set()
                return
            for pid in found:
                try:
                    os.kill(pid, signal.SIGKILL)
                    self.killed += 1
                except ProcessLookupError:
                    pass
            time.sleep(0.01)


class WebProcessKeepsDying(unittest.TestCase):
    def test_the_window_stops_reloading_shows_why_and_reloads_again_when_asked(self):
        window = UncontrolledWindow(self, "load")
        window.wait_title("loaded ")
        killer = Killer(window)
        self.addCleanup(killer.thread.join)
        self.addCleanup(killer.done.set)
        self.assertTrue(killer.done.wait(timeout=window_test.WAIT), read_log(window.log))
        log = read_log(window.log)
        # Three reloads: at once, after a second, after three more; then the failure page.
        self.assertEqual(log.count(RELOADED), 3, log)
        self.assertIn(RELOADED + "\n", log)
        self.assertIn(RELOADED + " in 1 s\n", log)
        self.assertIn(RELOADED + " in 3 s\n", log)
        self.assertEqual(log.count(GAVE_UP), 1, log)

        failure = window.wait_title("failure ")
        _, x, y, target = failure.split()
        self.assertEqual(target, "quillmark://localhost/index.html")
        time.sleep(1)  # let it paint before the picture is taken
        print(f"\nscreenshot: {screenshot('web-process-failure-page.png')}", file=sys.stderr)
        self.assertTrue(window.alive())
        self.assertEqual(read_log(window.log).count(RELOADED), 3)

        # The pharmacist's click on "重新載入": the interface, and a fresh spell of reloads.
        run_tool("xdotool", "mousemove", "--window", str(window.window), x, y, "click", "1")
        first = window.wait_title("loaded ")
        wait_until("the window to say it was asked", lambda: "again, as asked" in read_log(window.log))
        os.kill(web_process(window.app.pid), signal.SIGKILL)
        wait_until("the page loaded anew", lambda: window.wait_title("loaded ") != first)
        log = read_log(window.log)
        self.assertEqual(log.count(RELOADED + "\n"), 2, log)
        self.assertTrue(window.alive())


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
