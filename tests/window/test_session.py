"""Runs a window test script's cases the way every window test runs: inside a D-Bus session of
its own (so that the window's accessibility and portal look-ups never reach the caller's
desktop) and on a fresh Xvfb display."""

import argparse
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


def window_args(app_option="--webdriver-app"):
    """The two options of a window test: the program it starts (--webdriver-app, the WebDriver
    build, unless it names another option such as --app, the product) and --out, the
    screenshots' folder; kept as window_test.ARGS. Returns the arguments left."""
    parser = argparse.ArgumentParser()
    parser.add_argument(app_option, required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    args, rest = parser.parse_known_args()
    app = app_option.lstrip("-").replace("-", "_")
    setattr(args, app, os.path.abspath(getattr(args, app)))
    args.out = os.path.abspath(args.out)
    window_test.ARGS = args
    return rest
