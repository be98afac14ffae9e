#!/usr/bin/env python3
"""The window's end however its session ends, in the real window under Xvfb: SIGTERM, SIGINT
and SIGHUP (what a logout or a shutdown sends) end it as its close does, the end of its X
display ends it with 1 after its own end, and the end of its session bus leaves it running. In
each, quillmark.db alone holds every record the page had stored, also when the engine ends the
program on a web process killed at its birth; after SIGKILL, where no end can run, the database
with its -wal still does.

    session_end_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test

Every case runs on an Xvfb display and a session bus of its own, so that ending them ends
nothing else. Records are stored through the page's bridge, one after another, while the
program is ended."""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from web_process_window_test import Killer  # noqa: E402
from window_life_test import fresh_folders, read_log  # noqa: E402
from window_test import IDENTIFIER, wait_until  # noqa: E402
from x11_close import request_close  # noqa: E402

WAIT = window_test.WAIT
ROWS = 200
# Rows stored before the end: the rest may or may not be stored, never half.
STORED_BEFORE_THE_END = 15

# Once the database is open (the identity chooser shows), stores ROWS users one after another,
# each acknowledged before the window's title says how many are.
STORE_ROWS = r"""
(() => {
  const call = async (command, args) => {
    const reply = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(args)});
    if (!reply.ok) throw new Error(command + ': ' + await reply.text());
  };
  const say = (text) => call('plugin:window|set_title', {label: 'main', value: text});
  const until = (probe) => new Promise((resolve) => {
    const timer = setInterval(() => { const v = probe(); if (v) { clearInterval(timer); resolve(v); } }, 100);
  });
  addEventListener('DOMContentLoaded', async () => {
    await until(() => document.querySelector('.identity-dialog input[name="new_name"]'));
    for (let row = 1; row <= %d; row++) {
      await call('plugin:sql|execute', {db: 'sqlite:quillmark.db', query: 'INSERT INTO users (name) VALUES ($1)',
                                        values: ['user ' + row]});
      await say('stored ' + row);
    }
  });
})();
""" % ROWS


def on_display(display, *command):
    return subprocess.run(command, capture_output=True, text=True, timeout=WAIT, env=dict(os.environ, DISPLAY=display))


class Session:
    """An Xvfb display and a session bus of the program's own."""

    def __init__(self, test):
        self.xvfb, self.display = window_test.start_xvfb()
        test.addCleanup(self.end_display)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.end_bus)
        self.bus_address = self.bus.stdout.readline().strip()

    def end_display(self):
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=WAIT)

    def end_bus(self):
        if self.bus.poll() is None:
            self.bus.terminate()
            self.bus.wait(timeout=WAIT)
        self.bus.stdout.close()


class StoringWindow:
    def __init__(self, test):
        self.session = Session(test)
        self.folders = fresh_folders()
        test.addCleanup(self.folders.remove)
        env = dict(self.folders.env, DISPLAY=self.session.display, DBUS_SESSION_BUS_ADDRESS=self.session.bus_address,
                   QUILLMARK_WEBDRIVER_UNCONTROLLED="1", QUILLMARK_WEBDRIVER_PAGE_SCRIPT=STORE_ROWS)
        self.log = open(os.path.join(self.folders.root, "app.log"), "w+")
        test.addCleanup(self.log.close)
        self.app = subprocess.Popen([window_test.ARGS.webdriver_app], env=env, stdout=self.log,
                                    stderr=subprocess.STDOUT)
        test.addCleanup(lambda: self.app.poll() is None and (self.app.kill(), self.app.wait()))
        found = wait_until("the window", lambda: self.alive() and on_display(
            self.session.display, "xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), "--classname",
            "^quillmark$").stdout.split())
        self.window = int(found[0])

    def alive(self):
        if self.app.poll() is not None:
            raise AssertionError(f"the window ended with {self.app.returncode}:\n{read_log(self.log)}")
        return True

    def stored(self):
        """How many rows the page has been told are stored."""
        line = on_display(self.session.display, "xprop", "-id", str(self.window), "_NET_WM_NAME").stdout.strip()
        title = json.loads(line.split(" = ", 1)[1]) if " = " in line else ""
        return int(title.split()[1]) if title.startswith("stored ") else 0

    def wait_stored(self, count):
        return wait_until(f"{count} rows stored", lambda: self.alive() and self.stored() >= count and self.stored())

    @property
    def database(self):
        return os.path.join(self.folders.env["XDG_CONFIG_HOME"], IDENTIFIER, "quillmark.db")


def rows_of(folder_files):
    """The users' names of a copy of `folder_files` (the database and whichever side files are
    given), away from anything its folder may still hold."""
    copy = tempfile.mkdtemp(prefix="quillmark-db-")
    try:
        for path in folder_files:
            if os.path.exists(path):
                shutil.copy(path, copy)
        connection = sqlite3.connect(os.path.join(copy, "quillmark.db"))
        try:
            return [row[0] for row in connection.execute("SELECT name FROM users ORDER BY id")]
        finally:
            connection.close()
    finally:
        shutil.rmtree(copy, True)


def end_by_signal(number):
    def end(test, window):
        os.kill(window.app.pid, number)
        return 0
    return end


def end_the_display(test, window):
    window.session.end_display()
    return 1


def end_the_bus(test, window):
    window.session.end_bus()
    wait_until("the window to say the bus is gone", lambda: "the session bus is gone" in read_log(window.log))
    # Still up: the page goes on storing, and the window closes as it always does.
    count = window.stored()
    window.wait_stored(min(count + 1, ROWS))
    request_close(window.session.display, window.window)
    return 0


class SessionEnd(unittest.TestCase):
    def assert_whole_rows(self, rows, stored):
        self.assertGreaterEqual(len(rows), stored)
        self.assertEqual(rows, [f"user {row}" for row in range(1, len(rows) + 1)])

    def test_the_database_alone_holds_every_stored_record_however_the_session_ends(self):
        # how the program is ended, and the exit status it ends with
        cases = [
            ("SIGTERM", end_by_signal(signal.SIGTERM)),
            ("SIGINT", end_by_signal(signal.SIGINT)),
            ("SIGHUP", end_by_signal(signal.SIGHUP)),
            ("the X display's end", end_the_display),
            ("the session bus's end", end_the_bus),
        ]
        for case, end in cases:
            with self.subTest(case):
                window = StoringWindow(self)
                stored = window.wait_stored(STORED_BEFORE_THE_END)
                status = end(self, window)
                self.assertEqual(window.app.wait(timeout=WAIT), status, read_log(window.log))
                self.assertFalse(os.path.exists(window.database + "-wal"), read_log(window.log))
                self.assert_whole_rows(rows_of([window.database]), stored)

    def test_web_processes_killed_at_birth_lose_no_record(self):
        # The engine may end the program on its own fatal error (SIGTRAP) when a web process dies
        # before it tells its process id; the program's end runs first. Or the window lives on.
        window = StoringWindow(self)
        stored = window.wait_stored(STORED_BEFORE_THE_END)
        killer = Killer(window, at_birth=True)
        self.addCleanup(killer.thread.join)
        self.addCleanup(killer.done.set)
        wait_until("the program to end or give up reloading",
                   lambda: window.app.poll() is not None or killer.done.is_set())
        if window.app.poll() is None:
            request_close(window.session.display, window.window)
            self.assertEqual(window.app.wait(timeout=WAIT), 0, read_log(window.log))
        else:
            self.assertEqual(window.app.returncode, -signal.SIGTRAP, read_log(window.log))
        self.assertFalse(os.path.exists(window.database + "-wal"), read_log(window.log))
        self.assert_whole_rows(rows_of([window.database]), stored)

    def test_after_sigkill_the_database_with_its_wal_holds_every_stored_record(self):
        window = StoringWindow(self)
        stored = window.wait_stored(STORED_BEFORE_THE_END)
        window.app.kill()
        window.app.wait(timeout=WAIT)
        self.assert_whole_rows(rows_of([window.database, window.database + "-wal"]), stored)


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
