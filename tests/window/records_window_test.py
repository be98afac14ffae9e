#!/usr/bin/env python3
"""The records screens in the real window under Xvfb: the audit zip exported through the real
GTK save dialog (a path typed into it with xdotool) and read back, a cancelled dialog leaving
no file and no notice, and pictures of the search screen, the detail dialog in edit mode and
the export panel. Two slips are filed first through the intake screen (cloud recognition off).

    records_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import save_dialog  # noqa: E402
import test_session  # noqa: E402
import window_test  # noqa: E402
from day_screens import DataFolder, Screens, roc, today_iso  # noqa: E402
from window_test import UserFolders, WebDriver, visible_window_named, wait_until  # noqa: E402

EXPORT_TITLE = "匯出抽查處方箋"
# name of the slip, hospital, patient
SLIPS = (("first.jpg", "杏林醫院", "陳大文"), ("second.png", "仁愛醫院", "林美"))
NOTICE = "app-prescription-search section.cart .notice"


class RecordsInTheWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        os.makedirs(cls.folders.data)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {"pharmacy_name": "", "cloud_mode": false}}')
        cls.data = DataFolder(cls.folders)
        cls.slips = []
        for name, _, _ in SLIPS:
            cls.slips.append(os.path.join(cls.folders.root, name))
            subprocess.run(["convert", "-size", "300x400", "xc:#dde6f0", cls.slips[-1]], check=True)
        # The save dialog opens in the application's working folder: an empty one of its own,
        # so that a cancelled dialog can be seen to have written nothing.
        cls.workdir = os.path.join(cls.folders.root, "work")
        os.makedirs(cls.workdir)
        cls.addClassCleanup(os.chdir, os.getcwd())
        os.chdir(cls.workdir)
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        cls.screens = Screens(cls.driver)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        wait_until("the window", lambda: visible_window_named("quillmark"))
        cls.file_slips()

    @classmethod
    def file_slips(cls):
        s = cls.screens
        s.add_and_pick("王藥師")
        s.tab("intake")
        cls.driver.choose_files('app-prescription-intake .drop-zone input[type="file"]', cls.slips)
        form = 'app-prescription-intake p-tabpanel[data-p-active="true"] app-ocr-review-form'
        for index, (_, hospital, patient) in enumerate(SLIPS):
            cls.screens.click(f"app-prescription-intake p-tab:nth-of-type({index + 1})")
            s.type_into(f'{form} input[name="hospital"]', hospital)
            s.type_into(f'{form} input[name="patient_name"]', patient)
            store = "//p-tabpanel[@data-p-active='true']//button[normalize-space(.)='入庫']"
            s.wait_enabled(store)
            s.click_at(store)
            wait_until("the saved badge", lambda: s.count(f"{form} .saved-badge") == 1)
        cls.records = cls.data.records()
        s.tab("search")

    def test_export_through_the_save_dialog_and_a_cancelled_one(self):
        s = self.screens
        s.search()
        first, second = self.records
        self.assertEqual([row[0] for row in s.result_rows()], [second["id"], first["id"]])
        s.shot("records-search-results.png")

        # The detail dialog in edit mode, left again without saving.
        s.click_at(s.row_cell(first["id"], 4))
        s.wait_text(".detail-dialog .p-dialog-title", f"處方箋 #{first['id']}")
        s.dialog_ready(".detail-dialog")
        s.press("detail-dialog", "修改")
        s.find(s.button("detail-dialog", "儲存"))
        s.shot("records-detail-edit.png")
        s.press("detail-dialog", "取消")
        s.press("detail-dialog", "關閉")
        s.wait_gone(".p-dialog.detail-dialog")

        for record, (_, _, patient) in zip(self.records, SLIPS):
            s.click_at(s.row_cell(record["id"], 7) + "//button[normalize-space(.)='加入']")
            s.wait_text(NOTICE, f"已加入待匯出區：{patient}")
        s.shot("records-export-panel.png")

        destination = os.path.join(tempfile.mkdtemp(prefix="export-", dir=self.folders.root), "audit.zip")
        s.press("cart", "匯出 zip")
        save_dialog.save_to(EXPORT_TITLE, destination)
        s.wait_text(NOTICE, "已匯出 2 張處方箋")
        day = roc(today_iso(), separator="")
        names = [f"{day}陳大文.jpg", f"{day}林美.png"]
        with zipfile.ZipFile(destination) as archive:
            self.assertEqual(archive.namelist(), names + ["處方箋清單.csv"])
            for name, record in zip(names, self.records):
                self.assertEqual(archive.read(name), self.data.image(record["image_path"]))
            self.assertEqual(archive.read("處方箋清單.csv"),
                             ("\ufeff檔名,調劑日期,醫院名稱,病患姓名\r\n"
                              f"{names[0]},{day},杏林醫院,陳大文\r\n"
                              f"{names[1]},{day},仁愛醫院,林美\r\n").encode("utf-8"))

        s.press("cart", "匯出 zip")
        save_dialog.cancel(EXPORT_TITLE)
        s.wait_enabled(s.button("cart", "匯出 zip"))
        self.assertEqual(s.count(NOTICE), 0)
        self.assertEqual(os.listdir(self.workdir), [])
        self.assertEqual(os.listdir(os.path.dirname(destination)), ["audit.zip"])
        self.assertEqual(s.count("app-prescription-search .cart-row"), 2)


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
