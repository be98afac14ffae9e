#!/usr/bin/env python3
"""The data folder's lock in the real window under Xvfb: while a window runs, a second start
that cannot take the lock at all (the lock file replaced by a folder, a symbolic link or a hard
link, or the data folder read-only to it) ends with 101 and its text, opens no window, and
leaves the running program's inbox and the file behind a link as they were.

    lock_window_test.py --app build/quillmark --out build/window-test

The read-only case runs the second start in a mount namespace of its own in which the data
folder is a read-only bind mount (tests run as root, and root writes past permission bits);
where no such namespace can be made (no root) it is skipped."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_test import IDENTIFIER, UserFolders, run_tool, visible_window_named, wait_until  # noqa: E402
from x11_close import request_close  # noqa: E402

WAIT = window_test.WAIT
SETTINGS = '{"settings": {"pharmacy_name": "", "cloud_mode": false}}'
NOTES = "the pharmacy's own notes\n"
LOCK = "instance.lock"
# The second start sees the data folder read-only: a bind mount of itself, remounted.
READ_ONLY = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1"'
READ_ONLY_START = READ_ONLY + ' && exec "$2"'


def read(path):
    with open(path, "rb") as source:
        return source.read()


def inbox_of(data):
    """Every file below the inbox, with its bytes."""
    found = {}
    inbox = os.path.join(data, "inbox")
    for folder, _, names in os.walk(inbox):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, inbox)] = read(path)
    return found


class LockRefused(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.data = os.path.join(cls.folders.env["XDG_DATA_HOME"], IDENTIFIER)
        os.makedirs(cls.data)
        with open(os.path.join(cls.data, "settings.json"), "w") as out:
            out.write(SETTINGS)
        cls.log = open(os.path.join(cls.folders.root, "first.log"), "w+")
        cls.first = subprocess.Popen([window_test.ARGS.app], env=cls.folders.env, stdout=cls.log,
                                     stderr=subprocess.STDOUT)
        cls.window = wait_until("the first window",
                                lambda: cls.first.poll() is None and visible_window_named("quillmark", cls.first.pid))
        # The running program's work, put there after its setup step emptied the inbox:
        # three photos received and one on its way in.
        for name in ("3f2a.jpg", "77c1.jpg", "a09e.png", os.path.join(".incoming", "part-1")):
            path = os.path.join(cls.data, "inbox", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(b"photo " + name.encode())
        cls.elsewhere = os.path.join(cls.folders.root, "elsewhere", "notes.txt")
        os.makedirs(os.path.dirname(cls.elsewhere))
        with open(cls.elsewhere, "w") as out:
            out.write(NOTES)

    @classmethod
    def tearDownClass(cls):
        if cls.first.poll() is None:
            request_close(window_test.DISPLAY, cls.window)
            try:
                cls.first.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                cls.first.kill()
                cls.first.wait()
        cls.log.close()
        cls.folders.remove()

    def lock_file_replaced(self, make):
        """Runs a second start with the lock file's name taken by what `make` puts there; the
        running program's own lock file is put back afterwards (it holds it open throughout)."""
        lock = os.path.join(self.data, LOCK)
        kept = lock + ".kept"
        os.rename(lock, kept)
        try:
            make(lock)
            return self.second_start([window_test.ARGS.app])
        finally:
            if os.path.isdir(lock) and not os.path.islink(lock):
                os.rmdir(lock)
            elif os.path.lexists(lock):
                os.remove(lock)
            os.rename(kept, lock)

    def second_start(self, command):
        return subprocess.run(command, env=self.folders.env, capture_output=True, text=True, timeout=WAIT)

    def test_a_start_that_cannot_take_the_lock_exits_101_and_touches_nothing(self):
        before = inbox_of(self.data)
        self.assertEqual(len(before), 4)
        cases = [
            ("a folder", lambda: self.lock_file_replaced(os.mkdir), "instance.lock is a folder, not a file"),
            ("a symbolic link", lambda: self.lock_file_replaced(lambda lock: os.symlink(self.elsewhere, lock)),
             "instance.lock is a link to another place"),
            ("a hard link", lambda: self.lock_file_replaced(lambda lock: os.link(self.elsewhere, lock)),
             "instance.lock is a hard link: its file has other names as well"),
            ("a read-only data folder",
             lambda: self.second_start(["unshare", "-m", "sh", "-c", READ_ONLY_START, "sh", self.data,
                                        window_test.ARGS.app]),
             "Read-only file system (os error 30)"),
        ]
        for name, start, reason in cases:
            with self.subTest(name):
                if name == "a read-only data folder":
                    # A mount namespace takes root, and a machine that lets root make one.
                    probe = subprocess.run(["unshare", "-m", "sh", "-c", READ_ONLY, "sh", self.data],
                                           capture_output=True, text=True, timeout=WAIT)
                    if probe.returncode != 0:
                        self.skipTest(f"no read-only mount of its own: {probe.stderr.strip()}")
                done = start()
                self.assertEqual(done.returncode, 101, done.stderr)
                self.assertIn(f"error while running application: cannot lock the data folder {self.data}: {reason}",
                              done.stderr)
                # It opened no window: the running program's is the only one.
                found = run_tool("xdotool", "search", "--onlyvisible", "--name", "^quillmark$").stdout.split()
                self.assertEqual(found, [str(self.window)])
                self.assertIsNone(self.first.poll())
                self.assertEqual(inbox_of(self.data), before)
                self.assertEqual(read(self.elsewhere), NOTES.encode())
                self.assertEqual(read(os.path.join(self.data, LOCK)), f"{self.first.pid}\n".encode())


def main():
    rest = test_session.window_args("--app")
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
