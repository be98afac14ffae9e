"""Runs a window test script's cases the way every window test runs: inside a D-Bus session of
its own (so that the window's accessibility and portal look-ups never reach the caller's
desktop) and on a fresh Xvfb display."""

import os
import subprocess
import sys
import unittest

import window_test


def run_cases(script, rest):
    """`script` is the test file (its __file__); `rest` the arguments left for unittest."""
    if os.environ.get("QUILLMARK_WINDOW_TEST_BUS") != "1":
        env = dict(os.environ, QUILLMARK_WINDOW_TEST_BUS="1")
        sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(script)] + sys.argv[1:],
                                 env=env))
    xvfb, window_test.DISPLAY = window_test.start_xvfb()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=window_test.WAIT)
    sys.exit(0 if program.result.wasSuccessful() else 1)
