#!/usr/bin/env python3
"""The hand-over between starts on the same folders, in the real window under Xvfb: ten starts
at once make one program with one window, round after round, and a later start then brings
that window to the front; a bus name that another process owned before the start neither
delays the window nor keeps later starts from it once that process lets go.

    hand_over_window_test.py --app build/quillmark --webdriver-app build/quillmark-webdriver \\
                             --out build/window-test"""

import argparse
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_life_test import fresh_folders, focused_window, read_log, topmost_viewable, viewable  # noqa: E402
from window_test import IDENTIFIER, run_tool, wait_until  # noqa: E402
from x11_close import request_close  # noqa: E402
from x11_cover import CoveringWindow  # noqa: E402

WAIT = window_test.WAIT
APP = None
STARTS = 10
ROUNDS = 20
# A start that asked an owner that never answers before showing its window would wait for
# the bus's own call timeout (25 s) first.
WINDOW_WITHOUT_WAITING = 15

# Owns a bus name and then answers nothing of its own: the name's owner for the test.
NAME_OWNER = r"""
import ctypes, sys, time
gio = ctypes.CDLL("libgio-2.0.so.0")
gio.g_bus_get_sync.restype = ctypes.c_void_p
gio.g_bus_get_sync.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
gio.g_variant_new.restype = ctypes.c_void_p
gio.g_dbus_connection_call_sync.restype = ctypes.c_void_p
gio.g_dbus_connection_call_sync.argtypes = [ctypes.c_void_p] + [ctypes.c_char_p] * 4 + [
    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
bus = gio.g_bus_get_sync(2, None, None)  # the session bus
DO_NOT_QUEUE = 4
request = gio.g_variant_new(b"(su)", sys.argv[1].encode(), ctypes.c_uint(DO_NOT_QUEUE))
reply = gio.g_dbus_connection_call_sync(bus, b"org.freedesktop.DBus", b"/org/freedesktop/DBus",
                                        b"org.freedesktop.DBus", b"RequestName", request, None, 0, -1, None, None)
PRIMARY_OWNER = 1
gio.g_variant_get.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
answer = ctypes.c_uint(0)
if reply:
    gio.g_variant_get(reply, b"(u)", ctypes.byref(answer))
print("owned" if answer.value == PRIMARY_OWNER else "not owned", flush=True)
time.sleep(3600)
"""


def hand_over_name(folders):
    """The name under which the program on `folders` answers (hand_over_id.h)."""
    identity = os.stat(folders.data)
    return f"{IDENTIFIER}.i{identity.st_dev:x}_{identity.st_ino:x}"


def name_owner(name):
    """The process that owns `name` on the session bus, or None."""
    asked = run_tool("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                     "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
    # (uint32 1234,)
    return int(asked.stdout.split()[1].rstrip(",)")) if asked.returncode == 0 else None


def windows_of(pid):
    found = run_tool("xdotool", "search", "--onlyvisible", "--pid", str(pid), "--classname", "^quillmark$")
    return [int(window) for window in found.stdout.split()]


def all_windows():
    found = run_tool("xdotool", "search", "--onlyvisible", "--classname", "^quillmark$")
    return [int(window) for window in found.stdout.split()]


class Starts:
    """Starts of the product on `folders`, each with its own output file."""

    def __init__(self, test, folders):
        self.test = test
        self.folders = folders
        self.count = 0

    def start(self, **env):
        self.count += 1
        log = open(os.path.join(self.folders.root, f"start-{self.count}.log"), "w+")
        self.test.addCleanup(log.close)
        app = subprocess.Popen([APP], env=dict(self.folders.env, **env), stdout=log, stderr=subprocess.STDOUT)
        self.test.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        app.log = log
        return app


class HandOver(unittest.TestCase):
    def assert_later_start_raises(self, starts, window):
        """A later start with the window covered by another, which holds the focus: the window
        comes back mapped, on top and focused, with the later start's startup notification id,
        and the later start ends 0 having said nothing."""
        cover = CoveringWindow(window_test.DISPLAY)
        self.addCleanup(cover.close)
        cover.take_focus()
        wait_until("the cover on top", lambda: topmost_viewable() == cover.window)
        startup_id = f"quillmark-later-start-{starts.count + 1}"
        later = starts.start(DESKTOP_STARTUP_ID=startup_id)
        self.assertEqual(later.wait(timeout=WAIT), 0, read_log(later.log))
        self.assertNotIn("could not be raised", read_log(later.log))
        wait_until("the window mapped", lambda: viewable(window))
        wait_until("the window on top", lambda: topmost_viewable() == window)
        wait_until("the window's focus", lambda: focused_window() == window)
        # _NET_STARTUP_ID(UTF8_STRING) = "quillmark-later-start-12"
        shown = run_tool("xprop", "-id", str(window), "_NET_STARTUP_ID").stdout.strip()
        self.assertEqual(shown.split(" = ", 1)[-1], f'"{startup_id}"')
        cover.close()

    def one_round(self, starts, apps):
        wait_until("all starts but one to end",
                   lambda: sum(app.poll() is not None for app in apps) >= STARTS - 1)
        running = [app for app in apps if app.poll() is None]
        self.assertEqual(len(running), 1, [read_log(app.log) for app in apps])
        holder = running[0]
        for app in apps:
            if app is not holder:
                self.assertEqual(app.returncode, 0, read_log(app.log))
                self.assertNotIn("could not be raised", read_log(app.log))
        window = wait_until("the window", lambda: windows_of(holder.pid))[0]
        self.assertEqual(all_windows(), [window])
        self.assertNotIn("cannot bring this window to the front", read_log(holder.log))
        self.assert_later_start_raises(starts, window)
        self.assertEqual(all_windows(), [window])
        request_close(window_test.DISPLAY, window)
        self.assertEqual(holder.wait(timeout=WAIT), 0, read_log(holder.log))

    def test_ten_starts_at_once_make_one_window_that_a_later_start_raises(self):
        folders = fresh_folders()
        self.addCleanup(folders.remove)
        starts = Starts(self, folders)
        for round_number in range(1, ROUNDS + 1):
            with self.subTest(round=round_number):
                apps = [starts.start() for _ in range(STARTS)]
                try:
                    self.one_round(starts, apps)
                finally:
                    # A round that fails leaves nothing running for the next.
                    for app in apps:
                        if app.poll() is None:
                            app.kill()
                            app.wait()

    def test_a_name_owned_before_the_start_neither_delays_the_window_nor_keeps_later_starts_away(self):
        folders = fresh_folders()
        self.addCleanup(folders.remove)
        owner = subprocess.Popen([sys.executable, "-c", NAME_OWNER, hand_over_name(folders)], stdout=subprocess.PIPE,
                                 text=True)
        self.addCleanup(owner.stdout.close)
        self.addCleanup(lambda: owner.poll() is None and (os.kill(owner.pid, signal.SIGCONT), owner.kill(),
                                                           owner.wait()))
        self.assertEqual(owner.stdout.readline().strip(), "owned")
        # Stopped, it answers nothing at all, not even that it has no such object.
        os.kill(owner.pid, signal.SIGSTOP)

        starts = Starts(self, folders)
        holder = starts.start()
        window = wait_until("the window", lambda: holder.poll() is None and windows_of(holder.pid),
                            timeout=WINDOW_WITHOUT_WAITING)[0]

        # Meanwhile a later start reaches only the other owner, and says so.
        os.kill(owner.pid, signal.SIGCONT)
        later = starts.start()
        self.assertEqual(later.wait(timeout=WAIT), 0, read_log(later.log))
        self.assertIn("the running window could not be raised", read_log(later.log))
        self.assertEqual(windows_of(holder.pid), [window])

        # Once the other owner lets go, the name is the holder's.
        owner.kill()
        owner.wait()
        wait_until("the holder to take the name", lambda: name_owner(hand_over_name(folders)) == holder.pid)
        self.assert_later_start_raises(starts, window)
        request_close(window_test.DISPLAY, window)
        self.assertEqual(holder.wait(timeout=WAIT), 0, read_log(holder.log))


def main():
    global APP
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    args, rest = parser.parse_known_args(test_session.window_args())
    APP = os.path.abspath(args.app)
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
