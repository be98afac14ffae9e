#!/usr/bin/env python3
"""The phone panel in the real window under Xvfb: a phone session opened through the window's
own bridge, its upload address drawn as a QR code, and a screenshot of the screen that
zbarimg reads back to that address.

    phone_window_test.py --webdriver-app build/quillmark-webdriver \
                         --harness dist/harness/browser --out build/window-test

Like the viewer's window test, it loads the harness page's view of the panel into the running
page through the asset scheme, so the panel reaches the bridge as the application does."""

import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_test  # noqa: E402
from test_session import run_cases  # noqa: E402
from viewer_window_test import LOAD_VIEWER as LOAD_HARNESS_VIEW  # noqa: E402
from window_test import UserFolders, WebDriver, screenshot, visible_window_named, wait_until  # noqa: E402

HARNESS = None

QR_SHOWN = """
const img = document.querySelector('app-phone-upload-panel img.qr');
return img && img.complete && img.naturalWidth > 0 ? window.phonePanelView.urls() : null;
"""


class PhonePanelInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        shutil.copytree(HARNESS, os.path.join(cls.folders.data, "images", "harness"))
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {}}')
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        wait_until("the window", lambda: visible_window_named("quillmark"))

    def test_open_panel_shows_a_qr_code_of_the_session_address(self):
        harness = os.path.join(self.folders.data, "images", "harness")
        base = "asset://localhost/%2F" + urllib.parse.quote(harness.lstrip("/")) + "/"
        self.assertEqual(self.driver.async_script(LOAD_HARNESS_VIEW, base, "view=phone-panel"), "ok")
        self.driver.click(".open-entry button")
        urls = wait_until("the QR code", lambda: self.driver.script(QR_SHOWN))
        self.assertRegex(urls[0], r"^http://\d+\.\d+\.\d+\.\d+:\d+/u/[0-9a-f]{64}$")
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        shot = screenshot("phone-panel.png")
        print(f"\nscreenshot: {shot}", file=sys.stderr)
        decoded = subprocess.run(["zbarimg", "--quiet", "--raw", shot], capture_output=True, text=True)
        self.assertEqual(decoded.stdout.strip(), urls[0], decoded.stderr)


def main():
    global HARNESS
    parser = argparse.ArgumentParser()
    parser.add_argument("--webdriver-app", required=True)
    parser.add_argument("--harness", required=True, help="the harness build (dist/harness/browser)")
    parser.add_argument("--out", required=True, help="folder for the screenshot")
    args, rest = parser.parse_known_args()
    args.webdriver_app = os.path.abspath(args.webdriver_app)
    args.out = os.path.abspath(args.out)
    HARNESS = os.path.abspath(args.harness)
    window_test.ARGS = args
    run_cases(__file__, rest)


if __name__ == "__main__":
    main()
