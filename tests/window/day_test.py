#!/usr/bin/env python3
"""A pharmacy's day in the real window under Xvfb, end to end, in the order a pharmacy lives
it: first start, the pharmacy's name, a sign-in to the recognition platform (the fake
platform of the end-to-end suites, on 127.0.0.1), three slips dragged in from another X
client, recognised, corrected and stored, a second pharmacist, a search, a correction, an
audit zip through the real GTK save dialog, a soft delete, a photo from a phone, closing, and
a second start on the same folders. Every step is checked against what the application stored (the SQLite file
read-only, the store files, the images, the zip), not only against the page.

    day_test.py --webdriver-app build/quillmark-webdriver --out build/window-test

The steps are the test methods of one class, run in order; the first failure stops the run
(--failfast), since every later step stands on the earlier ones. Screenshots of every step go
to OUT/day/."""

import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import save_dialog  # noqa: E402
import test_session  # noqa: E402
import window_test  # noqa: E402
from day_screens import DataFolder, Screens, roc, today_iso  # noqa: E402
from drag import drag_onto, screen_point  # noqa: E402
from window_test import UserFolders, WebDriver, screenshot, visible_window_named, wait_until, window_title  # noqa: E402
from x11_close import request_close  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WITH_SECRET_SERVICE = os.path.join(HERE, "..", "..", "scripts", "with-secret-service.sh")
PHARMACY = "杏林藥局"
FIRST, SECOND = "王小明", "李美華"
ACCOUNT, PASSWORD = "pharmacy", "secret"  # the fake platform's one account
# What the fake platform reads on every slip.
RECOGNISED = {"hospital": "臺大醫院", "patient_name": "陳小美", "confidence": 0.93}
SLIPS = (("slip-a.jpg", "#e8eef8"), ("slip-b.PNG", "#f8eee0"), ("slip-c.jpg", "#eef8e8"))
EXPORT_TITLE = "匯出抽查處方箋"

# The program WebKitWebDriver starts: the application, its exit status kept in a file (the
# driver never reports it), a stop of the driver passed on to it.
APP_WRAPPER = """#!/bin/sh
"$QUILLMARK_DAY_APP" "$@" &
child=$!
trap 'kill $child; wait $child; exit 143' TERM INT HUP
wait $child
status=$?
echo $status > "$QUILLMARK_DAY_STATUS"
exit $status
"""


def out_dir():
    return os.path.join(window_test.ARGS.out, "day")


def screenshot_name(name):
    return os.path.join("day", name)


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class OutsideParty:
    """outside_parties.mjs as a process: the fake platform, or one phone upload."""

    @staticmethod
    def command(*args):
        return ["node", os.path.join(HERE, "outside_parties.mjs"), out_dir(), *args]

    def __init__(self):
        self.process = subprocess.Popen(self.command("platform"), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        started = json.loads(self.process.stdout.readline())
        self.url, self.api_key = started["url"], started["apiKey"]

    def ask(self, what):
        self.process.stdin.write(what + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def requests(self):
        return self.ask("requests")

    def tokens(self):
        return self.ask("tokens")

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=window_test.WAIT)

    @classmethod
    def phone_upload(cls, session_url, photos):
        done = subprocess.run(cls.command("phone", session_url, *photos), capture_output=True, text=True,
                              timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"the phone upload failed:\n{done.stderr}")
        return json.loads(done.stdout.strip().splitlines()[-1])


# fonts-noto-cjk, of scripts/packages.txt: the slips carry the Chinese of a real one.
SLIP_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def draw_slip(path, colour, label):
    """A slip-like image: a heading, a rule and a medication line."""
    subprocess.run(["convert", "-size", "600x800", f"xc:{colour}", "-font", SLIP_FONT, "-fill", "#333333",
                    "-pointsize", "40", "-annotate", "+60+100", f"臺大醫院 處方箋 {label}",
                    "-draw", "rectangle 60,130 540,134", "-pointsize", "28",
                    "-annotate", "+60+200", "姓名：陳小美", "-annotate", "+60+260", "Panadol 500mg  TID  3 日",
                    "-annotate", "+60+320", "總量 9", path], check=True)


class PharmacyDay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(out_dir(), exist_ok=True)
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        cls.data = DataFolder(cls.folders)
        cls.slips = []
        for name, colour in SLIPS:
            path = os.path.join(cls.folders.root, name)
            draw_slip(path, colour, name[5].upper())
            cls.slips.append(path)
        cls.platform = OutsideParty()
        cls.addClassCleanup(cls.platform.close)

        wrapper = os.path.join(cls.folders.root, "quillmark-day")
        with open(wrapper, "w") as out:
            out.write(APP_WRAPPER)
        os.chmod(wrapper, 0o755)
        cls.app = wrapper
        cls.status_file = os.path.join(cls.folders.root, "exit-status")
        # An installation's build carries the platform's address and key; this one gets them
        # as the globals that a build without them reads.
        cls.folders.env.update({
            "QUILLMARK_DAY_APP": window_test.ARGS.webdriver_app,
            "QUILLMARK_DAY_STATUS": cls.status_file,
            "QUILLMARK_WEBDRIVER_PAGE_SCRIPT": f"globalThis.QUILLMARK_API_BASE_URL = {json.dumps(cls.platform.url)};"
                                               f"globalThis.QUILLMARK_API_KEY = {json.dumps(cls.platform.api_key)};",
        })
        cls.start_window()

    @classmethod
    def start_window(cls):
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "a+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, cls.app, cls.log)
        cls.addClassCleanup(cls.close_driver, cls.driver)
        cls.screens = Screens(cls.driver)
        wait_until("the page", lambda: cls.driver.script("return document.querySelector('#version, #error') !== null;"))
        cls.window = wait_until("the window", lambda: visible_window_named(r".*quillmark"))

    @staticmethod
    def close_driver(driver):
        if driver.process.poll() is not None:
            return
        try:
            driver.close()
        except (AssertionError, OSError):
            # The window closed by the run ends the driver's session with it.
            driver.process.terminate()
            driver.process.wait(timeout=window_test.WAIT)

    def shot(self, name):
        return self.screens.shot(screenshot_name(name))

    def active_form(self, css=""):
        return f'app-prescription-intake p-tabpanel[data-p-active="true"] app-ocr-review-form {css}'.strip()

    # -- morning: setting up ---------------------------------------------------------------

    def test_01_first_start_adds_and_picks_the_first_pharmacist(self):
        s = self.screens
        self.driver.element(".identity-dialog")
        # The dialog reads "載入中…" until the list of pharmacists is back.
        wait_until("the empty list", lambda: "尚無使用者，請先新增第一位藥師。" in s.text(".identity-dialog"))
        self.shot("01-first-start.png")
        s.add_and_pick(FIRST)
        self.assertEqual(s.text("nav.side .tab.active"), "處方箋查詢")
        self.assertEqual([u["name"] for u in self.data.rows("SELECT name FROM users WHERE deleted_at IS NULL")],
                         [FIRST])

    def test_02_pharmacy_name_is_stored_and_titles_the_window(self):
        s = self.screens
        self.assertEqual(window_title(self.window), "quillmark")
        self.screens.click('button[aria-label="設定"]')
        s.dialog_ready(".settings-dialog")
        s.type_into('.settings-dialog input[name="pharmacy_name"]', PHARMACY)
        s.press("settings-dialog", "存檔")
        s.wait_gone(".p-dialog.settings-dialog")
        wait_until("the window title", lambda: window_title(self.window) == PHARMACY + "quillmark")
        self.assertEqual(s.text("nav.side .pharmacy-name"), PHARMACY)
        self.assertEqual(self.data.store("settings.json")["settings"]["pharmacy_name"], PHARMACY)

    def test_03_cloud_recognition_on_and_signed_in_through_settings(self):
        s = self.screens
        self.screens.click('button[aria-label="設定"]')
        s.dialog_ready(".settings-dialog")
        self.assertTrue(self.driver.script(
            "return document.querySelector('.settings-dialog p-toggleswitch[name=\"cloud_mode\"] input').checked;"))
        s.type_into('.settings-dialog input[name="login_account"]', ACCOUNT)
        s.type_into('.settings-dialog input[name="login_password"]', PASSWORD)
        s.press("settings-dialog", "登入")
        s.wait_text(".settings-dialog .login-row .login-status", "已登入")
        self.shot("03-settings-signed-in.png")
        s.press("settings-dialog", "存檔")
        s.wait_gone(".p-dialog.settings-dialog")

        self.assertEqual(self.data.store("settings.json")["settings"], {"pharmacy_name": PHARMACY, "cloud_mode": True})
        self.assertIn("/api/login3", [r["path"] for r in self.platform.requests()])
        wait_until("the stored sign-in", lambda: "auth_token" in (self.data.store("auth.json") or {}))
        with open(os.path.join(self.folders.data, "auth.json"), encoding="utf-8") as stored:
            auth = stored.read()
        # The token is kept protected, never in the clear.
        tokens = self.platform.tokens()
        self.assertEqual(len(tokens), 1)
        self.assertNotIn(tokens[0], auth)
        self.assertNotIn(tokens[0].split(".")[1], auth)

    # -- the slips of the morning ------------------------------------------------------------

    def slip_names(self):
        return [os.path.basename(p) for p in self.slips]

    def test_04_three_slips_dragged_onto_the_window_from_another_client(self):
        self.screens.tab("intake")
        self.driver.element("app-prescription-intake .drop-zone")
        self.shot("04-intake.png")
        lines = drag_onto(self.folders.env, self.slips,
                          screen_point(self.driver, self.window, "app-prescription-intake .drop-zone"))
        print(f"drag source: {lines}", file=sys.stderr)
        self.check_batch_started()

    def check_batch_started(self):
        wait_until("the batch", lambda: self.screens.count("app-prescription-intake .batch-header") == 1)
        self.assertEqual(self.screens.texts("app-prescription-intake p-tab .tab-name"), self.slip_names())

    def test_05_batch_recognised_image_by_image(self):
        s = self.screens
        s.find(s.button("batch-header", "開始新批次"))
        self.assertEqual(s.text("app-prescription-intake .progress"), "3/3")
        self.assertEqual(s.count("app-prescription-intake .batch-error"), 0)
        recognitions = [r for r in self.platform.requests() if r["path"].endswith("/recognize-medical-document")]
        # One request a slip, in the batch's order, each signed in.
        self.assertEqual(len(recognitions), 3, recognitions)
        self.assertTrue(all(r["signedIn"] for r in recognitions), recognitions)
        self.assertEqual([r["imageSha256"] for r in recognitions], [sha256_of(p) for p in self.slips])
        for index in range(3):
            self.screens.click(f"app-prescription-intake p-tab:nth-of-type({index + 1})")
            wait_until("the tab's form", lambda: s.value(self.active_form('input[name="hospital"]')) == "臺大醫院")
            self.assertEqual(s.value(self.active_form('input[name="patient_name"]')), RECOGNISED["patient_name"])
            self.assertEqual(s.value(self.active_form('input[name="dispense_date"]')), roc(today_iso()))
        # Copies of the slips wait under images/ for their records.
        self.assertEqual(len(self.data.files("images")), 3)

    def test_06_one_draft_corrected_in_the_field_grid_and_its_slip_zoomed_and_turned(self):
        s = self.screens
        self.screens.click("app-prescription-intake p-tab:nth-of-type(2)")
        wait_until("the second form", lambda: s.value(self.active_form('input[name="hospital"]')) == "臺大醫院")
        s.type_into(self.active_form('input[name="patient_name"]'), "林大同")
        s.type_into(self.active_form('input[name="paper_location"]'), "A-02")
        viewer = self.active_form("app-image-viewer")
        wait_until("the slip in the viewer", lambda: self.driver.script(
            "const i = document.querySelector(arguments[0] + ' img'); return !!i && i.complete && i.naturalWidth === 600;",
            viewer))
        for title in ("放大", "放大", "順時針旋轉"):
            self.screens.click(f'{viewer} button[aria-label="{title}"]')
        self.assertEqual(s.text(f"{viewer} .zoom-label"), "156%")
        self.assertIn("rotate(90deg)", self.driver.script(
            "return document.querySelector(arguments[0] + ' .stage').style.transform;", viewer))
        self.shot("06-review-corrected-zoomed-turned.png")

    def test_07_all_three_stored(self):
        s = self.screens
        for index in range(3):
            self.screens.click(f"app-prescription-intake p-tab:nth-of-type({index + 1})")
            self.click_store()
            wait_until("the saved badge", lambda: s.count(self.active_form(".saved-badge")) == 1)
        self.shot("07-batch-stored.png")
        records = self.data.records()
        self.assertEqual([(r["patient_name"], r["hospital"], r["paper_location"], r["creator"], r["editor"])
                          for r in records],
                         [("陳小美", "臺大醫院", None, FIRST, FIRST), ("林大同", "臺大醫院", "A-02", FIRST, FIRST),
                          ("陳小美", "臺大醫院", None, FIRST, FIRST)])
        for record, slip in zip(records, self.slips):
            self.assertEqual(record["dispense_date"], today_iso())
            self.assertEqual(record["confidence"], RECOGNISED["confidence"])
            self.assertEqual(json.loads(record["medications"])[0]["name"], "Panadol")
            self.assertRegex(record["image_path"], r"^[0-9a-f]{32}\." + re.escape(slip.rsplit(".", 1)[1].lower()) + "$")
            with open(slip, "rb") as original:
                self.assertEqual(self.data.image(record["image_path"]), original.read())
        self.assertEqual(sorted(r["image_path"] for r in records), self.data.files("images"))
        PharmacyDay.records = records

    def click_store(self):
        xpath = ("//p-tabpanel[@data-p-active='true']//app-ocr-review-form"
                 "//button[normalize-space(.)='入庫']")
        self.screens.wait_enabled(xpath)
        self.screens.click_at(xpath)

    # -- the afternoon: a second pharmacist at the records ------------------------------------

    def test_08_second_pharmacist_added_and_chosen(self):
        self.screens.click("nav.side .identity-button")
        self.screens.add_and_pick(SECOND)
        self.assertEqual([u["name"] for u in self.data.rows("SELECT name FROM users ORDER BY id")], [FIRST, SECOND])

    def test_09_search_by_dispensing_date_and_patient(self):
        s = self.screens
        s.tab("search")
        today = roc(today_iso())
        s.search(dates={"dispense_from": today, "dispense_to": today}, patient="陳小美")
        first, _, third = self.records
        self.assertEqual(s.result_rows(), [
            [third["id"], today, today, "臺大醫院", "陳小美", "—", FIRST],
            [first["id"], today, today, "臺大醫院", "陳小美", "—", FIRST],
        ])
        self.assertEqual(s.text("app-prescription-search .pager .range"), "第 1\u20132 筆，共 2 筆")
        self.shot("09-search-results.png")

    def test_10_one_record_corrected_in_the_detail_dialog_by_the_second_pharmacist(self):
        s = self.screens
        record = self.records[2]
        s.click_at(s.row_cell(record["id"], 4))
        s.wait_text(".detail-dialog .p-dialog-title", f"處方箋 #{record['id']}")
        s.dialog_ready(".detail-dialog")
        s.press("detail-dialog", "修改")
        s.type_into('.detail-dialog input[name="patient_name"]', "陳小華")
        s.type_into('.detail-dialog input[name="paper_location"]', "B-12")
        self.shot("10-detail-edit.png")
        s.press("detail-dialog", "儲存")
        s.find(s.button("detail-dialog", "修改"))
        s.press("detail-dialog", "關閉")
        s.wait_gone(".p-dialog.detail-dialog")

        [stored] = self.data.rows("SELECT p.*, u.name AS editor FROM prescriptions p JOIN users u ON u.id = p.updated_by "
                                  "WHERE p.id = ?", record["id"])
        self.assertEqual((stored["patient_name"], stored["paper_location"], stored["editor"]), ("陳小華", "B-12", SECOND))
        self.assertEqual(stored["created_by"], record["created_by"])
        self.assertEqual(stored["image_path"], record["image_path"])
        self.assertGreaterEqual(stored["updated_at"], record["updated_at"])
        # The page reloaded with its filters: the corrected name no longer matches.
        wait_until("the reloaded page", lambda: [r[0] for r in s.result_rows()] == [self.records[0]["id"]])

    def test_11_two_records_added_to_the_export_list(self):
        s = self.screens
        s.search(patient="陳")
        first, _, third = self.records
        self.assertEqual([r[0] for r in s.result_rows()], [third["id"], first["id"]])
        for record, name in ((first, "陳小美"), (third, "陳小華")):
            s.click_at(s.row_cell(record["id"], 7) + "//button[normalize-space(.)='加入']")
            s.wait_text("app-prescription-search section.cart .notice", f"已加入待匯出區：{name}")
        self.assertEqual(s.count(".detail-dialog"), 0)  # "加入" never opens the row
        today = roc(today_iso())
        self.assertEqual(s.texts("app-prescription-search .cart-row .cart-text"),
                         [f"{today}\u3000陳小美（臺大醫院）", f"{today}\u3000陳小華（臺大醫院）"])
        self.shot("11-export-panel.png")

    def test_12_zip_exported_through_the_gtk_save_dialog_and_read_back(self):
        s = self.screens
        destination = os.path.join(tempfile.mkdtemp(prefix="export-", dir=self.folders.root), "audit.zip")
        s.press("cart", "匯出 zip")
        save_dialog.dialog_window(EXPORT_TITLE)
        # The page runs no script while the dialog is up: a picture of the screen as it stands.
        time.sleep(1)
        print(f"screenshot: {screenshot(screenshot_name('12-save-dialog.png'))}", file=sys.stderr)
        save_dialog.save_to(EXPORT_TITLE, destination)
        s.wait_text("app-prescription-search section.cart .notice", "已匯出 2 張處方箋")

        first, _, third = self.records
        day = roc(today_iso(), separator="")
        names = [f"{day}陳小美.jpg", f"{day}陳小華.jpg"]
        with zipfile.ZipFile(destination) as archive:
            self.assertEqual(archive.namelist(), names + ["處方箋清單.csv"])
            self.assertEqual(archive.read(names[0]), self.data.image(first["image_path"]))
            self.assertEqual(archive.read(names[1]), self.data.image(third["image_path"]))
            self.assertEqual(archive.read("處方箋清單.csv"),
                             ("\ufeff檔名,調劑日期,醫院名稱,病患姓名\r\n"
                              f"{names[0]},{day},臺大醫院,陳小美\r\n"
                              f"{names[1]},{day},臺大醫院,陳小華\r\n").encode("utf-8"))
        self.assertEqual(s.count("app-prescription-search .cart-row"), 2)  # the list is kept

    def test_13_one_record_soft_deleted(self):
        s = self.screens
        record = self.records[1]
        s.search(patient="林大同")
        s.click_at(s.row_cell(record["id"], 4))
        s.wait_text(".detail-dialog .p-dialog-title", f"處方箋 #{record['id']}")
        s.dialog_ready(".detail-dialog")
        s.press("detail-dialog", "刪除")
        s.confirm("刪除")
        s.wait_gone(".p-dialog.detail-dialog")
        wait_until("the row to leave the results", lambda: s.result_rows() == [])
        [stored] = self.data.rows("SELECT p.deleted_at, u.name AS deleter FROM prescriptions p "
                                  "JOIN users u ON u.id = p.deleted_by WHERE p.id = ?", record["id"])
        self.assertIsNotNone(stored["deleted_at"])
        self.assertEqual(stored["deleter"], SECOND)
        # A soft delete keeps the row and its image.
        self.assertIn(record["image_path"], self.data.files("images"))

    # -- evening: a photo from a phone --------------------------------------------------------

    def test_14_photo_from_a_phone_recognised_as_a_new_batch_and_stored(self):
        s = self.screens
        s.tab("intake")
        s.press("batch-header", "開始新批次")
        s.press("open-entry", "手機上傳")
        wait_until("the QR code", lambda: self.driver.script(
            "const i = document.querySelector('app-phone-upload-panel img.qr'); return !!i && i.complete && i.naturalWidth > 0;"))
        shot = self.shot("14-phone-panel.png")
        decoded = subprocess.run(["zbarimg", "--quiet", "--raw", shot], capture_output=True, text=True)
        session_url = decoded.stdout.strip()
        self.assertRegex(session_url, r"^http://\d+\.\d+\.\d+\.\d+:\d+/u/[0-9a-f]{64}$", decoded.stderr)
        PharmacyDay.session_url = session_url

        photos = []
        for name, colour in (("IMG_0001.JPG", "#f0e8f8"), ("IMG_0002.JPG", "#e8f8f8")):
            photos.append(os.path.join(self.folders.root, name))
            draw_slip(photos[-1], colour, name[4:8])
        # Never the LAN address the session names: its port and path on 127.0.0.1.
        phone = OutsideParty.phone_upload(session_url, photos)
        self.assertEqual(phone["status"], "已收到 2 張")
        wait_until("the two tiles", lambda: s.count("app-phone-upload-panel .inbox-item") == 2)
        inbox = self.data.files("inbox")
        self.assertEqual(len(inbox), 2, inbox)
        with open(photos[0], "rb") as sent:
            first_photo = sent.read()
        chosen = next(n for n in inbox if open(os.path.join(self.folders.data, "inbox", n), "rb").read() == first_photo)
        self.screens.click(f'app-phone-upload-panel .inbox-item[data-filename="{chosen}"]')
        s.wait_text("app-phone-upload-panel .inbox-actions .count", "已選 1/2 張")
        self.shot("14-phone-photo-selected.png")
        s.press("inbox-actions", "開始辨識")

        s.find(s.button("batch-header", "開始新批次"))
        self.assertEqual(s.text("app-prescription-intake .progress"), "1/1")
        wait_until("the photo's form", lambda: s.value(self.active_form('input[name="hospital"]')) == "臺大醫院")
        self.click_store()
        wait_until("the saved badge", lambda: s.count(self.active_form(".saved-badge")) == 1)
        records = self.data.records()
        self.assertEqual(len(records), 4)
        self.assertEqual([r["id"] for r in records if r["deleted_at"] is None],
                         [self.records[0]["id"], self.records[2]["id"], records[3]["id"]])
        self.assertEqual((records[3]["patient_name"], records[3]["creator"]), ("陳小美", SECOND))
        self.assertEqual(self.data.image(records[3]["image_path"]), first_photo)
        # The photo left the inbox for the batch; the other still waits.
        self.assertEqual(len(self.data.files("inbox")), 1)
        recognitions = [r for r in self.platform.requests() if r["path"].endswith("/recognize-medical-document")]
        self.assertEqual(len(recognitions), 4)

    def test_15_phone_panel_closed_through_its_confirmation(self):
        s = self.screens
        s.press("batch-header", "開始新批次")
        wait_until("the waiting photo", lambda: s.count("app-phone-upload-panel .inbox-item") == 1)
        self.screens.click('app-phone-upload-panel button[aria-label="關閉面板"]')
        self.driver.element(".p-dialog.p-confirmdialog")
        self.assertEqual(s.text(".p-confirmdialog .p-confirmdialog-message"),
                         "收件匣還有 1 張未送辨識的影像，關閉面板後將一併刪除。確定關閉？")
        s.confirm("關閉")
        s.find(s.button("open-entry", "手機上傳"))
        wait_until("the inbox emptied", lambda: self.data.files("inbox") == [])
        address = urllib.parse.urlsplit(self.session_url)
        with self.assertRaises(urllib.error.HTTPError) as gone:
            urllib.request.urlopen(f"http://127.0.0.1:{address.port}{address.path}", timeout=window_test.WAIT)
        self.assertEqual(gone.exception.code, 404)

    # -- closing, and the next morning ---------------------------------------------------------

    def test_16_window_closed_exits_0(self):
        request_close(window_test.DISPLAY, self.window)
        status = wait_until("the exit status", lambda: os.path.exists(self.status_file) and open(self.status_file).read())
        self.assertEqual(status.strip(), "0")
        self.close_driver(self.driver)

    def test_17_started_again_on_the_same_folders(self):
        os.remove(self.status_file)
        self.start_window()
        s = self.screens
        wait_until("the stored title", lambda: window_title(self.window) == PHARMACY + "quillmark")
        self.driver.element(".identity-dialog")
        self.assertEqual(s.texts(".identity-dialog .user-button"), [FIRST, SECOND])
        s.click_at("//button[contains(@class, 'user-button')][normalize-space(.)='李美華']")
        s.wait_gone(".identity-dialog")
        self.assertEqual(s.text("nav.side .pharmacy-name"), PHARMACY)
        s.search()
        live = [r for r in self.data.records() if r["deleted_at"] is None]
        self.assertEqual([r[0] for r in s.result_rows()], [r["id"] for r in reversed(live)])
        self.assertEqual([r[4] for r in s.result_rows()], ["陳小美", "陳小華", "陳小美"])
        self.shot("17-restarted-search.png")
        self.screens.click('button[aria-label="設定"]')
        s.wait_text(".settings-dialog .login-row .login-status", "已登入")
        self.assertEqual(s.value('.settings-dialog input[name="pharmacy_name"]'), PHARMACY)
        self.shot("17-restarted-settings.png")


def main():
    rest = test_session.window_args()
    # The sign-in is kept through the Secret Service: the run's private session bus is one
    # that offers it (with-secret-service.sh), in place of the bare bus of other window tests.
    if os.environ.get("QUILLMARK_SECRET_SESSION") != "inside":
        sys.exit(subprocess.call(["sh", WITH_SECRET_SERVICE, sys.executable, os.path.abspath(__file__)] + sys.argv[1:]))
    os.environ["QUILLMARK_WINDOW_TEST_BUS"] = "1"
    test_session.run_cases(__file__, ["--failfast"] + rest)


if __name__ == "__main__":
    main()
