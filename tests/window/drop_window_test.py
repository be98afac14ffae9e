#!/usr/bin/env python3
"""Files dragged onto the real window from another X client, as from a file manager: a small
GTK drag source (drag_source.py) offers image files as text/uri-list, xdotool moves the
pointer from it onto the intake screen's drop zone and lets go (drag.py). The page's drop
zone must get the files and start a batch, and the window must stay on its own page; a file
let go outside the zone, or what is no local file, starts nothing; text dragged into a field
lands in the field.

    drop_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from drag import drag_onto, screen_point  # noqa: E402
from window_test import (RecordingServer, UserFolders, WebDriver, screenshot, visible_window_named,  # noqa: E402
                         wait_until)

ZONE = "app-prescription-intake .drop-zone"
ACTIVE_FORM = 'p-tabpanel[data-p-active="true"] app-ocr-review-form'

# What reaches the page of a drag: each event's type, whether the browser made it, and the
# files it carries.
WATCH_DRAGS = """
window.__drags = [];
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
  document.addEventListener(type, (e) => {
    const last = window.__drags[window.__drags.length - 1];
    const data = e.dataTransfer;
    const entry = [type, e.isTrusted, data ? data.files.length + ':' + [...data.types].join('|') : '-'].join(':');
    if (last !== entry) window.__drags.push(entry);
  }, true);
}
"""


def sha256_of(path):
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


class DropOnTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        os.makedirs(cls.folders.data)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {"pharmacy_name": "", "cloud_mode": false}}')
        cls.slips = []
        for name, colour in (("slip-a.jpg", "#3366cc"), ("slip-b.PNG", "#cc6633")):
            path = os.path.join(cls.folders.root, name)
            subprocess.run(["convert", "-size", "600x800", f"xc:{colour}", path], check=True)
            cls.slips.append(path)
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        cls.window = wait_until("the window", lambda: visible_window_named("quillmark"))
        cls.start_as("王藥師")
        cls.page_url = cls.driver.script("return location.href;")

    @classmethod
    def start_as(cls, name):
        cls.driver.element(".identity-dialog")
        cls.driver.send_text('.identity-dialog input[name="new_name"]', name)
        cls.driver.click('.identity-dialog button[type="submit"]')
        cls.driver.click(".identity-dialog .user-button")
        wait_until("the pharmacist", lambda: cls.driver.text("nav.side .identity-button") == name)

    def setUp(self):
        self.driver.click('nav.side .tab[data-tab="intake"]')

    def point(self, css):
        return screen_point(self.driver, self.window, css)

    def drag(self, offered, target, before_release=None):
        self.driver.script(WATCH_DRAGS)
        lines = drag_onto(self.folders.env, offered, target, before_release)
        print(f"\ndrag source: {lines}", file=sys.stderr)

    def image_copies(self):
        folder = os.path.join(self.folders.data, "images")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def assert_nothing_started(self):
        # A drop that is taken leaves a trace at once; allow one that goes wrong time to show.
        time.sleep(1.5)
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)
        self.driver.element(ZONE)
        self.assertFalse(self.driver.script("return !!document.querySelector('app-prescription-intake p-tabs');"))
        self.assertFalse(self.driver.script("return document.querySelector(arguments[0]).matches('.dragging');", ZONE))
        self.assertIsNone(self.driver.text("app-prescription-intake .banner"))
        self.assertEqual(self.image_copies(), [])

    def test_1_files_let_go_outside_the_zone_are_not_opened(self):
        self.driver.element(ZONE)
        self.drag(self.slips[:1], self.point("nav.side .brand"))
        self.assert_nothing_started()

    def test_2_what_is_no_local_file_starts_no_batch(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        folder = tempfile.mkdtemp(prefix="slips-", dir=self.folders.root)
        # what is dragged, as the drag source's arguments
        cases = [
            ("a web address", ["--uris", f"{server.url}/slip.jpg"]),
            ("a file on another machine", ["--uris", f"file://elsewhere{self.slips[0]}"]),
            ("a folder", [folder]),
            ("a file gone before the drop", [os.path.join(folder, "gone.jpg")]),
        ]
        for name, offered in cases:
            with self.subTest(name):
                self.drag(offered, self.point(ZONE))
                self.assert_nothing_started()
        self.assertEqual(server.paths, [])

    def test_3_a_file_gone_while_it_is_dragged_fails_to_read(self):
        slip = os.path.join(self.folders.root, "slip-gone.jpg")
        shutil.copy(self.slips[0], slip)
        # The window has seen the file offered by the time the pointer reaches the zone.
        self.drag([slip, self.slips[1]], self.point(ZONE), before_release=lambda: os.remove(slip))
        wait_until("the failure", lambda: (self.driver.text("app-prescription-intake .banner") or "").startswith(
            "上傳失敗："))
        banner = self.driver.text("app-prescription-intake .banner")
        print(f"\nbanner: {banner}", file=sys.stderr)
        self.assertTrue(banner.startswith("上傳失敗：NotReadableError: "), banner)
        self.assertIn(slip, banner)
        self.assertEqual(self.image_copies(), [])
        self.assertFalse(self.driver.script("return !!document.querySelector('app-prescription-intake p-tabs');"))
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)

    def test_4_files_dropped_on_the_zone_start_a_batch(self):
        self.driver.element(ZONE)
        self.drag(self.slips, self.point(ZONE))
        try:
            wait_until("the review form", lambda: self.driver.script(
                "return !!document.querySelector(arguments[0]);", ACTIVE_FORM))
        except AssertionError:
            screenshot("intake-drop-failed.png")
            raise AssertionError(f"page saw {self.driver.script('return window.__drags;')}, banner "
                                 f"{self.driver.text('app-prescription-intake .banner')!r}") from None
        # The web view's own drop, without the files, never reaches the page: the page gets one
        # drop, carrying both files.
        drops = [e for e in self.driver.script("return window.__drags;") if e.startswith("drop:")]
        self.assertEqual(drops, ["drop:false:2:Files"])
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)
        # The drop's files are handed out once: asked again, the window has none.
        again = self.driver.async_script(
            "fetch('/.dropped-files/').then(async (r) => done([r.status, await r.text()]), (e) => done(String(e)));")
        self.assertEqual(again, [200, "[]"])
        names = self.driver.script(
            "return [...document.querySelectorAll('p-tab .tab-name')].map(e => e.textContent);")
        self.assertEqual(names, ["slip-a.jpg", "slip-b.PNG"])
        wait_until("the batch's end", lambda: self.driver.text("app-prescription-intake .progress") == "2/2")

        # Fresh copies under images/, named by 32 hex digits, byte for byte the files dropped.
        copies = self.image_copies()
        self.assertEqual(len(copies), 2, copies)
        for copy in copies:
            self.assertRegex(copy, r"^[0-9a-f]{32}\.(jpg|png)$")
        self.assertEqual(sorted(sha256_of(os.path.join(self.folders.data, "images", c)) for c in copies),
                         sorted(sha256_of(path) for path in self.slips))
        self.assertEqual({re.sub(r"^.*\.", "", c) for c in copies}, {"jpg", "png"})

        wait_until("the slip in the viewer", lambda: self.driver.script(
            f"const i = document.querySelector('{ACTIVE_FORM} app-image-viewer img');"
            "return !!i && i.complete && i.naturalWidth === 600;"))
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('intake-review-form.png')}", file=sys.stderr)
        self.driver.click('p-tab:nth-of-type(2)')
        wait_until("the second slip's form", lambda: self.driver.script(
            f"const i = document.querySelector('{ACTIVE_FORM} app-image-viewer img');"
            "return !!i && i.complete && i.src.endsWith('.png');"))
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('intake-batch-second-tab.png')}", file=sys.stderr)

    def test_5_text_dragged_into_a_field_lands_there(self):
        field = f'{ACTIVE_FORM} input[name="hospital"]'
        self.driver.element(field)
        self.drag(["--text", "仁愛醫院"], self.point(field))
        try:
            wait_until("the dropped text", lambda: self.driver.script(
                "return document.querySelector(arguments[0]).value;", field) == "仁愛醫院", timeout=10)
        except AssertionError:
            screenshot("text-drop-failed.png")
            raise AssertionError(f"page saw {self.driver.script('return window.__drags;')}, field "
                                 f"{self.driver.script('return document.querySelector(arguments[0]).value;', field)!r}")
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)
        self.assertEqual(len(self.image_copies()), 2)


def main():
    test_session.run_cases(__file__, test_session.window_args())


if __name__ == "__main__":
    main()
