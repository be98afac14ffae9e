#!/usr/bin/env python3
"""A long audit export in the real window under Xvfb: a few hundred MiB of slip images go into
the zip while the page goes on asking the host (a records search through the SQL module, the
phone panel's inbox listing, the device id) and the window answers the window system's ping;
the export button stays busy until the export's reply. A picture of the window during the
export is kept as export-busy.png in the screenshots' folder.

    export_busy_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test"""

import json
import os
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import save_dialog  # noqa: E402
import test_session  # noqa: E402
import window_test  # noqa: E402
import x11_ping  # noqa: E402
from day_screens import Screens, today_iso  # noqa: E402
from window_test import BRIDGE_CALL, UserFolders, WebDriver, visible_window_named, wait_until  # noqa: E402

EXPORT_TITLE = "匯出抽查處方箋"
NOTICE = "app-prescription-search section.cart .notice"
EXPORT_BUTTON = "//section[contains(@class, 'cart')]//button[normalize-space(.)='匯出 zip']"
# Sparse files: made at once and read back fast, while the archive holds every byte of them,
# written and flushed to the disk. Enough for an export of seconds.
SLIPS = 10
SLIP_BYTES = 48 * 1024 * 1024

# Three calls from the page at once while the export runs, each timed; then whether the
# export's button is still busy, which it stays until the export's reply reaches the page.
CALLS_DURING_EXPORT = """
const [db] = arguments;
const call = async (command, payload) => {
  const start = performance.now();
  const r = await fetch('ipc://localhost/' + encodeURIComponent(command), {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(payload)});
  return {status: r.status, body: await r.text(), ms: performance.now() - start};
};
Promise.all([
  call('plugin:sql|select', {db, query: 'SELECT count(*) AS n FROM prescriptions WHERE deleted_at IS NULL',
                             values: []}),
  call('phone_list_inbox', {}),
  call('get_device_id', {}),
]).then((replies) => {
  const button = document.evaluate(arguments[1], document, null, 9, null).singleNodeValue;
  done({replies, busy: !!button && button.disabled && button.classList.contains('p-button-loading')});
}, (e) => done({failed: String(e)}));
"""

EXPORT_BUTTON_STATE = """
const button = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;
if (!button) return null;
return {busy: button.disabled && button.classList.contains('p-button-loading')};
"""


class LongExportInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        images = os.path.join(cls.folders.data, "images")
        os.makedirs(images)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {"pharmacy_name": "", "cloud_mode": false}}')
        cls.slips = [f"{n:032x}.jpg" for n in range(1, SLIPS + 1)]
        for name in cls.slips:
            with open(os.path.join(images, name), "wb") as slip:
                slip.truncate(SLIP_BYTES)
        # The save dialog's working folder: one of the test's own.
        workdir = os.path.join(cls.folders.root, "work")
        os.makedirs(workdir)
        cls.addClassCleanup(os.chdir, os.getcwd())
        os.chdir(workdir)
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        cls.screens = Screens(cls.driver)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        cls.window = wait_until("the window", lambda: visible_window_named("quillmark"))
        cls.screens.add_and_pick("王藥師")
        cls.db = cls.bridge("plugin:sql|load", {"db": "sqlite:quillmark.db"})
        cls.store_records()

    @classmethod
    def bridge(cls, command, payload):
        reply = cls.driver.async_script(BRIDGE_CALL, command, "json", payload)
        if reply.get("status") != 200:
            raise AssertionError(f"{command}: {reply}")
        return json.loads(reply["body"])

    @classmethod
    def store_records(cls):
        """One record for every slip, stored as the interface stores them, found and added to the
        export list through the search screen."""
        (user,) = cls.bridge("plugin:sql|select", {"db": cls.db, "query": "SELECT id FROM users", "values": []})
        for n, name in enumerate(cls.slips):
            cls.bridge("plugin:sql|execute", {
                "db": cls.db,
                "query": "INSERT INTO prescriptions (dispense_date, hospital, patient_name, image_path, created_by, "
                         "updated_by) VALUES ($1, $2, $3, $4, $5, $5)",
                "values": [today_iso(), "杏林醫院", f"病患{n + 1}", name, user["id"]]})
        s = cls.screens
        s.tab("search")
        s.search()
        ids = [row[0] for row in s.result_rows()]
        assert len(ids) == SLIPS, ids
        for count, record_id in enumerate(ids, start=1):
            s.click_at(s.row_cell(record_id, 7) + "//button[normalize-space(.)='加入']")
            s.wait_text("app-prescription-search .cart-title", f"待匯出區（{count}）")

    def test_the_page_and_the_window_answer_while_the_export_runs(self):
        s = self.screens
        folder = tempfile.mkdtemp(prefix="export-", dir=self.folders.root)
        destination = os.path.join(folder, "audit.zip")
        s.press("cart", "匯出 zip")
        save_dialog.save_to(EXPORT_TITLE, destination)
        began = time.monotonic()
        # The archive is written under a temporary name beside its place until it is whole.
        wait_until("the export to be writing", lambda: os.listdir(folder), every=0.02)
        self.assertFalse(os.path.exists(destination), "the export ended before it could be watched")

        during = self.driver.async_script(CALLS_DURING_EXPORT, self.db, EXPORT_BUTTON)
        self.assertNotIn("failed", during, during)
        search, inbox, device = during["replies"]
        self.assertEqual((search["status"], json.loads(search["body"])), (200, [{"n": SLIPS}]))
        self.assertEqual((inbox["status"], inbox["body"]), (200, "[]"))
        self.assertEqual(device["status"], 200, device)
        self.assertTrue(during["busy"], "the calls were answered only once the export had replied")
        print("during the export: search %.0f ms, inbox %.0f ms, device id %.0f ms"
              % (search["ms"], inbox["ms"], device["ms"]), file=sys.stderr)

        answered = x11_ping.ping(window_test.DISPLAY, self.window, timeout=window_test.WAIT)
        self.assertIsNotNone(answered, "the window did not answer the window system's ping")
        print(f"ping answered in {answered * 1000:.0f} ms", file=sys.stderr)

        self.assertFalse(os.path.exists(destination), "the ping was answered only once the export had ended")

        # What the pharmacist sees meanwhile: the busy button. The web process paints on its own
        # time; a loaded machine shows the change a little later.
        time.sleep(1)
        path = window_test.screenshot("export-busy.png")
        shown_busy = self.driver.script(EXPORT_BUTTON_STATE, EXPORT_BUTTON)["busy"]
        print(f"screenshot: {path}" + ("" if shown_busy else " (taken after the export had ended)"), file=sys.stderr)

        s.wait_text(NOTICE, f"已匯出 {SLIPS} 張處方箋")
        print(f"export: {time.monotonic() - began:.1f} s after the save dialog", file=sys.stderr)
        self.assertFalse(self.driver.script(EXPORT_BUTTON_STATE, EXPORT_BUTTON)["busy"])
        s.wait_enabled(EXPORT_BUTTON)
        with zipfile.ZipFile(destination) as archive:
            entries = archive.infolist()
        self.assertEqual(len(entries), SLIPS + 1)
        self.assertEqual([e.file_size for e in entries[:SLIPS]], [SLIP_BYTES] * SLIPS)
        self.assertEqual(os.listdir(folder), ["audit.zip"])


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
