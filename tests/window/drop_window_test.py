#!/usr/bin/env python3
"""Files dragged onto the real window from another X client, as from a file manager: a small
GTK drag source (drag_source.py) offers image files as text/uri-list, xdotool moves the
pointer from it onto the intake screen's drop zone and lets go. The page's drop zone must get
the files and start a batch, and the window must stay on its own page; a file let go outside
the zone must not be opened either.

    drop_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test"""

import argparse
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_test import UserFolders, WebDriver, run_tool, screenshot, visible_window_named, wait_until  # noqa: E402

DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
# The GTK bindings are Debian's, whatever python3 comes first on the PATH.
SYSTEM_PYTHON = "/usr/bin/python3"
SOURCE_AT = (1680, 960)

# The screen position of an element's centre: the window's place plus the element's box.
CENTRE = """
const box = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
"""

# What reaches the page of a drag: each event's type and the files it carries.
WATCH_DRAGS = """
window.__drags = [];
for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) {
  document.addEventListener(type, (e) => {
    const last = window.__drags[window.__drags.length - 1];
    const entry = type + ':' + (e.dataTransfer ? e.dataTransfer.files.length + ':' + [...e.dataTransfer.types].join('|') : '-');
    if (last !== entry) window.__drags.push(entry);
  }, true);
}
"""


def window_origin(window):
    info = run_tool("xwininfo", "-id", str(window)).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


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

    def drag_from_source(self, files, target):
        """Starts the drag source beside the window and drags `files` to `target` (screen x, y)."""
        source = subprocess.Popen([SYSTEM_PYTHON, DRAG_SOURCE, str(SOURCE_AT[0]), str(SOURCE_AT[1]), *files],
                                  env=self.folders.env, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(source.stdout.readline().strip(), "ready")
            found = wait_until("the drag source", lambda: visible_window_named("quillmark drag source"))
            sx, sy = window_origin(found)
            steps = [(sx + 60, sy + 40), (sx + 80, sy + 50), (sx + 100, sy + 60)]
            run_tool("xdotool", "mousemove", "--sync", str(sx + 50), str(sy + 40), "mousedown", "1")
            for x, y in steps:
                run_tool("xdotool", "mousemove", "--sync", str(x), str(y))
                time.sleep(0.1)
            # Across the screen in small steps, so that both sides see the pointer travel.
            tx, ty = target
            for i in range(1, 21):
                x = steps[-1][0] + (tx - steps[-1][0]) * i // 20
                y = steps[-1][1] + (ty - steps[-1][1]) * i // 20
                run_tool("xdotool", "mousemove", str(x), str(y))
                time.sleep(0.05)
            for dx in (1, -1, 0):
                run_tool("xdotool", "mousemove", str(tx + dx), str(ty))
                time.sleep(0.2)
            run_tool("xdotool", "mouseup", "1")
            lines = []
            while (line := source.stdout.readline().strip()) != "drag ended":
                lines.append(line)
            print(f"drag source: {lines}", file=sys.stderr)
        finally:
            source.terminate()
            source.wait(timeout=window_test.WAIT)

    def screen_point(self, css):
        x, y = self.driver.script(CENTRE, css)
        ox, oy = window_origin(self.window)
        return ox + x, oy + y

    def test_1_files_let_go_outside_the_zone_are_not_opened(self):
        self.driver.click('nav.side .tab[data-tab="intake"]')
        self.driver.element("app-prescription-intake .drop-zone")
        self.drag_from_source(self.slips[:1], self.screen_point("nav.side .brand"))
        time.sleep(1)
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)
        self.assertTrue(self.driver.script("return !!document.querySelector('app-prescription-intake .drop-zone');"))

    def test_2_files_dropped_on_the_zone_start_a_batch(self):
        self.driver.click('nav.side .tab[data-tab="intake"]')
        self.driver.element("app-prescription-intake .drop-zone")
        self.driver.script(WATCH_DRAGS)
        self.drag_from_source(self.slips, self.screen_point("app-prescription-intake .drop-zone"))
        try:
            wait_until("the review form", lambda: self.driver.script(
                "return !!document.querySelector('p-tabpanel[data-p-active=\"true\"] app-ocr-review-form');"))
        except AssertionError:
            screenshot("intake-drop-failed.png")
            raise AssertionError(f"page saw {self.driver.script('return window.__drags;')}, banner "
                                 f"{self.driver.text('app-prescription-intake .banner')!r}") from None
        self.assertEqual(self.driver.script("return location.href;"), self.page_url)
        names = self.driver.script(
            "return [...document.querySelectorAll('p-tab .tab-name')].map(e => e.textContent);")
        self.assertEqual(names, ["slip-a.jpg", "slip-b.PNG"])
        self.assertEqual(self.driver.text("app-prescription-intake .progress"), "2/2")
        copies = sorted(os.listdir(os.path.join(self.folders.data, "images")))
        self.assertEqual(len(copies), 2, copies)
        wait_until("the slip in the viewer", lambda: self.driver.script(
            "const i = document.querySelector('p-tabpanel[data-p-active=\"true\"] app-image-viewer img');"
            "return !!i && i.complete && i.naturalWidth === 600;"))
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('intake-review-form.png')}", file=sys.stderr)
        self.driver.click('p-tab:nth-of-type(2)')
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('intake-batch-second-tab.png')}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--webdriver-app", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    args, rest = parser.parse_known_args()
    args.webdriver_app = os.path.abspath(args.webdriver_app)
    args.out = os.path.abspath(args.out)
    window_test.ARGS = args

    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
