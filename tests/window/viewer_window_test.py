#!/usr/bin/env python3
"""The image viewer in the real window under Xvfb: a slip image shown through the window's
own asset scheme, in the viewer, turned and zoomed, and a screenshot taken of it.

    viewer_window_test.py --webdriver-app build/quillmark-webdriver \
                          --harness dist/harness/browser --out build/window-test

The viewer is not on any screen of the application yet, so the test loads the harness page's
build (e2e/harness) into the running page: the build is copied under images/ in the data
folder and imported through the asset scheme, from the page's own origin, so that the viewer
reaches the bridge and the asset scheme exactly as the application does."""

import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_test import UserFolders, WebDriver, screenshot, visible_window_named, wait_until  # noqa: E402

HARNESS = None

# Puts the harness's view of the viewer in place of the application's screen.
LOAD_VIEWER = """
const [base, query] = arguments;
for (const child of document.body.children) child.style.display = 'none';
history.replaceState(null, '', location.pathname + '?' + query);
const style = document.createElement('link');
style.rel = 'stylesheet';
style.href = base + 'styles.css';
document.head.append(style);
document.body.append(document.createElement('app-harness'));
import(base + 'main.js').then(() => done('ok'), (e) => done('failed: ' + e));
"""

VIEWER_STATE = """
const viewer = window.imageViewerView && window.imageViewerView.viewer();
const img = document.querySelector('.stage img');
return viewer && img && img.complete && img.naturalWidth > 0 ? {
  src: img.getAttribute('src'),
  natural: [img.naturalWidth, img.naturalHeight],
  viewport: viewer.viewportSize(),
  transform: document.querySelector('.stage').style.transform,
  label: document.querySelector('.zoom-label').textContent.trim(),
} : null;
"""


class ViewerInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        images = os.path.join(cls.folders.data, "images")
        shutil.copytree(HARNESS, os.path.join(images, "harness"))
        # A slip-like page: white paper, a header band, lines of "text" and a stamp.
        draw = ["-size", "1200x1600", "xc:white", "-fill", "#1b3a6b", "-draw", "rectangle 80,80 1120,220",
                "-fill", "#444444"]
        for line in range(14):
            y = 300 + line * 80
            draw += ["-draw", f"rectangle 100,{y} {300 + (line * 137) % 800},{y + 24}"]
        draw += ["-fill", "none", "-stroke", "#c0392b", "-strokewidth", "12", "-draw", "circle 950,1380 950,1480",
                 os.path.join(images, "slip.jpg")]
        subprocess.run(["convert", *draw], check=True)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {}}')
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        wait_until("the window", lambda: visible_window_named("quillmark"))

    def test_slip_image_in_the_viewer_through_the_asset_scheme(self):
        # The leading "/" of the absolute path is encoded and the others are not, so that the
        # harness's relative imports resolve to files beside it.
        harness = os.path.join(self.folders.data, "images", "harness")
        base = "asset://localhost/%2F" + urllib.parse.quote(harness.lstrip("/")) + "/"
        loaded = self.driver.async_script(LOAD_VIEWER, base, "view=image-viewer&path=images/slip.jpg"
                                          "&width=1560&height=860")
        probe = self.driver.async_script(
            "fetch(arguments[0]).then(r => done([r.status, r.headers.get('Content-Type'), "
            "r.headers.get('Access-Control-Allow-Origin')]), e => done(String(e)));", base + "main.js")
        self.assertEqual(loaded, "ok", probe)
        shown = wait_until("the slip in the viewer", lambda: self.driver.script(VIEWER_STATE))
        self.assertTrue(shown["src"].startswith("asset://localhost/"), shown)
        self.assertIn("images%2Fslip.jpg", shown["src"])
        self.assertEqual(shown["natural"], [1200, 1600])
        self.assertEqual(shown["label"], "100%")

        self.driver.click('button[title="順時針旋轉"]')
        self.driver.click('button[title="放大"]')
        turned = wait_until("the turned view", lambda: (lambda s: s if s and s["label"] == "125%" else None)(
            self.driver.script(VIEWER_STATE)))
        self.assertIn("rotate(90deg)", turned["transform"])
        self.assertEqual(turned["src"], shown["src"])
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('image-viewer.png')}", file=sys.stderr)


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

    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
