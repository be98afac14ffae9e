#!/usr/bin/env python3
"""The window's life on the machine, in the real window under Xvfb: a second start on folders in
use brings the running window to the front and ends with 0, leaving the running program as it
was; a killed web process brings the interface back; the intake's file picker shows only the
image endings, in Traditional Chinese; and the database holds what was stored once the window
is closed.

    window_life_test.py --webdriver-app build/quillmark-webdriver --out build/window-test

The file picker's test runs the WebDriver build without WebKitWebDriver
(QUILLMARK_WEBDRIVER_UNCONTROLLED=1), as a WebDriver session answers every file picker itself:
a page script works the screens there instead and tells the test what it did through the
window's title."""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from day_screens import Screens  # noqa: E402
from window_test import (IDENTIFIER, UserFolders, WebDriver, run_tool, screenshot, visible_window_named,  # noqa: E402
                         wait_until, window_title)
from x11_close import request_close  # noqa: E402
from x11_cover import CoveringWindow  # noqa: E402

WAIT = window_test.WAIT
SETTINGS = '{"settings": {"pharmacy_name": "", "cloud_mode": false}}'
# What the page holds only in memory: gone if the page is loaded again.
MARKER = "window.__keptPage"
PICKER_TITLE = "選擇檔案"
INTAKE_TABS = "app-prescription-intake p-tab"


def fresh_folders():
    folders = UserFolders()
    os.makedirs(folders.data)
    with open(os.path.join(folders.data, "settings.json"), "w") as out:
        out.write(SETTINGS)
    return folders


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append((int(entry), name))
    return found


def window_process(driver):
    """The program that WebKitWebDriver started: the child running the WebDriver build."""
    binary = os.path.realpath(window_test.ARGS.webdriver_app)

    def find():
        for pid, _ in children_of(driver.process.pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == binary:
                    return pid
            except OSError:
                pass
        return None
    return wait_until("the window's process", find)


def web_process(app_pid):
    def find():
        found = [pid for pid, name in children_of(app_pid) if name.startswith("WebKitWebProces")]
        return found[0] if len(found) == 1 else None
    return wait_until("the window's web process", find)


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def viewable(window):
    return "Map State: IsViewable" in run_tool("xwininfo", "-id", str(window)).stdout


def topmost_viewable():
    """The topmost mapped top-level window (xwininfo lists the root's children top first)."""
    tree = run_tool("xwininfo", "-root", "-children").stdout
    for line in tree.splitlines():
        if line.strip().startswith("0x") and viewable(int(line.split()[0], 16)):
            return int(line.split()[0], 16)
    return None


def windows_of(pid, *condition):
    """The visible windows of the process `pid` titled quillmark, or meeting the xdotool
    search `condition` (xdotool matches any one of its conditions unless told --all)."""
    condition = condition or ("--name", "^quillmark$")
    found = run_tool("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), *condition)
    return [int(window) for window in found.stdout.split()]


def focused_window():
    out = run_tool("xdotool", "getwindowfocus").stdout.strip()
    return int(out) if out else None


def read_log(log):
    log.flush()
    with open(log.name, encoding="utf-8", errors="replace") as again:
        return again.read()


class SecondStart(unittest.TestCase):
    """The first window runs under WebDriver, its phone session open and a photo in its inbox;
    the second start is the same program on the same folders."""

    @classmethod
    def setUpClass(cls):
        cls.folders = fresh_folders()
        cls.addClassCleanup(cls.folders.remove)
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        cls.screens = Screens(cls.driver)
        cls.window = wait_until("the window", lambda: visible_window_named("quillmark"))
        cls.app = window_process(cls.driver)
        cls.screens.add_and_pick("王藥師")
        cls.screens.tab("intake")
        cls.screens.press("open-entry", "手機上傳")
        wait_until("the phone session's QR code", lambda: cls.driver.script(
            "const i = document.querySelector('app-phone-upload-panel img.qr'); return !!i && i.complete;"))
        # A photo as a phone's upload leaves it (the inbox is emptied at every start).
        inbox = os.path.join(cls.folders.data, "inbox")
        subprocess.run(["convert", "-size", "300x400", "xc:#dde6f0", os.path.join(inbox, "phone-1.jpg")], check=True)
        wait_until("the inbox photo", lambda: cls.screens.count("app-phone-upload-panel .inbox-item") == 1)
        cls.driver.script(f"{MARKER} = 'kept';")

    def state(self):
        """What the running program shows and keeps: its page, its phone session (the QR code
        of the session's address and key), its inbox and its store files."""
        data = self.folders.data
        stores = {}
        for name in sorted(os.listdir(data)):
            if name.endswith(".json"):
                with open(os.path.join(data, name), "rb") as stored:
                    stores[name] = stored.read()
        return {
            "page": self.driver.script(f"return [{MARKER}, location.href];"),
            "qr": self.driver.script("return document.querySelector('app-phone-upload-panel img.qr').src;"),
            "inbox shown": self.driver.script("return [...document.querySelectorAll("
                                              "'app-phone-upload-panel .inbox-item')].map(e => e.dataset.filename);"),
            "inbox": sorted(os.listdir(os.path.join(data, "inbox"))),
            "stores": stores,
        }

    def second_start(self, env=None):
        return subprocess.run([window_test.ARGS.webdriver_app], env=env or self.folders.env, capture_output=True,
                              text=True, timeout=WAIT)

    def test_second_start_raises_the_running_window_and_ends_0(self):
        before = self.state()
        self.screens.settled()  # the photo painted, for the picture of the raised window
        self.assertIn("settings.json", before["stores"])
        # how the window is kept from view before the second start
        for case in ("minimised", "covered by another window"):
            with self.subTest(case):
                cover = None
                if case == "minimised":
                    # Without a window manager nothing answers a request to minimise; what
                    # one does, unmapping the window, is done here directly.
                    run_tool("xdotool", "windowunmap", "--sync", str(self.window))
                    self.assertFalse(viewable(self.window))
                else:
                    cover = CoveringWindow(window_test.DISPLAY)
                    self.addCleanup(cover.close)
                    cover.take_focus()
                    wait_until("the cover on top", lambda: topmost_viewable() == cover.window)
                    wait_until("the cover's focus", lambda: focused_window() == cover.window)
                done = self.second_start()
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn("could not be raised", done.stderr)
                wait_until("the window mapped", lambda: viewable(self.window))
                wait_until("the window on top", lambda: topmost_viewable() == self.window)
                wait_until("the window's focus", lambda: focused_window() == self.window)
                found = run_tool("xdotool", "search", "--onlyvisible", "--name", "^quillmark$").stdout.split()
                self.assertEqual(found, [str(self.window)])
                self.assertTrue(running(self.app))
                self.assertEqual(self.state(), before)
                if cover is not None:
                    self.screens.settled()
                    print(f"\nscreenshot: {screenshot('second-start-raised.png')}", file=sys.stderr)
                    cover.close()

    def test_second_start_without_a_session_bus_still_ends_0_and_says_so(self):
        before = self.state()
        env = dict(self.folders.env, DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.folders.root}/no-bus")
        done = self.second_start(env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("the running window could not be raised", done.stderr)
        self.assertTrue(running(self.app))
        self.assertEqual(self.state(), before)

    def test_programs_on_other_folders_run_side_by_side_and_raise_their_own_windows(self):
        other = fresh_folders()
        self.addCleanup(other.remove)
        log = open(os.path.join(other.root, "app.log"), "w+")
        self.addCleanup(log.close)
        app = subprocess.Popen([window_test.ARGS.webdriver_app],
                               env=dict(other.env, QUILLMARK_WEBDRIVER_UNCONTROLLED="1"),
                               stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        window = wait_until("the other window", lambda: app.poll() is None and windows_of(app.pid))[0]
        self.assertNotEqual(window, self.window)
        self.assertEqual(windows_of(self.app), [self.window])
        # A second start on the other folders raises the other window, not this class's.
        cover = CoveringWindow(window_test.DISPLAY)
        self.addCleanup(cover.close)
        cover.take_focus()
        wait_until("the cover on top", lambda: topmost_viewable() == cover.window)
        done = self.second_start(other.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        wait_until("the other window on top", lambda: topmost_viewable() == window)
        wait_until("the other window's focus", lambda: focused_window() == window)
        cover.close()
        request_close(window_test.DISPLAY, window)
        self.assertEqual(app.wait(timeout=WAIT), 0, read_log(log))


class WebProcessEnd(unittest.TestCase):
    """In the uncontrolled build: a WebDriver session ends with its page's web process. Every
    load of the page says so in the title, with the time it began."""

    def test_a_killed_web_process_brings_the_interface_back(self):
        window = UncontrolledWindow(self, "load")
        first = window.wait_title("loaded ")
        # The page has moved within the interface (the page script put "?away" on its address)
        # before its web process is killed.
        killed = web_process(window.app.pid)
        os.kill(killed, signal.SIGKILL)
        # A new web process shows the window's own page from its start: the identity chooser,
        # at the address the first load had, not the one the view last showed.
        again = wait_until("the page loaded anew", lambda: window.wait_title("loaded ") != first and
                           window.wait_title("loaded "))
        self.assertEqual(again.split()[2], first.split()[2])
        self.assertNotIn("away", again)
        self.assertNotEqual(web_process(window.app.pid), killed)
        time.sleep(2)  # let it paint before the picture is taken
        print(f"\nscreenshot: {screenshot('web-process-killed.png')}", file=sys.stderr)

        self.assertTrue(window.alive())
        self.assertEqual(windows_of(window.app.pid, "--classname", "^quillmark$"), [window.window])
        self.assertIn('quillmark: the web process of the window "main" crashed or was killed; loading the interface '
                      "again", read_log(window.log))

    def test_a_page_that_is_only_slow_is_not_loaded_again(self):
        window = UncontrolledWindow(self, "slow")
        first = window.wait_title("loaded ")
        load = first.split()[1]
        # The page is busy for a while. Input it cannot take meanwhile makes the view wait for
        # its web process, and report it unresponsive; the same load then says it answers again.
        def unresponsive():
            run_tool("xdotool", "mousemove", "--window", str(window.window), str(100 + int(time.time() * 10) % 200),
                     "100", "key", "shift")
            return "does not answer for now" in read_log(window.log)
        wait_until("the view to report its web process unresponsive", unresponsive, every=0.5)
        # The same page goes on answering, beat after beat, long after a load would have
        # replaced it.
        def beats():
            title = window.wait_title("answered ")
            self.assertEqual(title.split()[1], load, title)
            return int(title.split()[2]) >= 15
        wait_until("the slow page to go on answering", beats)
        log = read_log(window.log)
        self.assertNotIn("loading the interface again", log)
        self.assertNotIn("crashed", log)
        self.assertTrue(window.alive())


# Works the screens of the uncontrolled build from inside the page once the identity chooser
# shows, and tells the test what it did through the window title. The steps: "load" says the
# load's start time and address, then moves the address within the interface; "slow" says it,
# then keeps the page busy for a while and then says it again and again, with a count;
# "user" adds and picks a pharmacist; "picker" does so, goes to the intake screen and puts the
# focus on its file picker button, then tells what the intake took. On the page shown once the
# window stops reloading, every step says "failure", where its link is and where it leads.
PAGE_DRIVER = r"""
(() => {
  const step = %s;
  const say = (text) => fetch('ipc://localhost/' + encodeURIComponent('plugin:window|set_title'), {
    method: 'POST', headers: {'Content-Type': 'application/json'},
    body: JSON.stringify({label: 'main', value: text})});
  const until = (probe) => new Promise((resolve) => {
    const timer = setInterval(() => { const v = probe(); if (v) { clearInterval(timer); resolve(v); } }, 100);
  });
  const button = (scope, text) => [...document.querySelectorAll(scope + ' button')]
      .find((b) => b.textContent.trim() === text && !b.disabled);
  addEventListener('DOMContentLoaded', async () => {
    const again = document.getElementById('reload');
    if (again) {
      await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
      const box = again.getBoundingClientRect();
      say(['failure', Math.round(box.x + box.width / 2), Math.round(box.y + box.height / 2), again.href].join(' '));
      return;
    }
    const field = await until(() => document.querySelector('.identity-dialog input[name="new_name"]'));
    const load = String(Math.round(performance.timeOrigin));
    if (step === 'load') {
      await until(() => (document.querySelector('.identity-dialog p.hint') || {}).textContent);
      await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
      await say('loaded ' + load + ' ' + location.href);
      history.pushState(null, '', location.pathname + '?away');
      return;
    }
    if (step === 'slow') {
      await say('loaded ' + load);
      setTimeout(() => {
        const end = Date.now() + 12000;
        while (Date.now() < end) {}
        let beat = 0;
        setInterval(() => say('answered ' + load + ' ' + ++beat), 200);
      }, 1000);
      return;
    }
    field.value = 'Wang';
    field.dispatchEvent(new Event('input', {bubbles: true}));
    (await until(() => document.querySelector('.identity-dialog button[type="submit"]:not([disabled])'))).click();
    (await until(() => document.querySelector('.identity-dialog .user-button'))).click();
    await until(() => !document.querySelector('.identity-dialog'));
    if (step === 'user') {
      say('user stored');
      return;
    }
    (await until(() => document.querySelector('nav.side .tab[data-tab="intake"]'))).click();
    const pick = await until(() => button('app-prescription-intake', '選擇檔案'));
    pick.focus();
    const watch = setInterval(() => {
      const tabs = document.querySelectorAll('app-prescription-intake p-tab').length;
      const banner = (document.querySelector('app-prescription-intake .banner') || {}).textContent;
      if (tabs > 0) { clearInterval(watch); say('batch ' + tabs + (banner ? ' banner ' + banner.trim() : '')); }
      else if (banner) { clearInterval(watch); say('banner ' + banner.trim()); }
    }, 100);
    say('picker ready');
  });
})();
"""


class UncontrolledWindow:
    """The WebDriver build started directly, its page worked by PAGE_DRIVER."""

    def __init__(self, test, step, **env):
        self.folders = fresh_folders()
        test.addCleanup(self.folders.remove)
        env = dict(self.folders.env, QUILLMARK_WEBDRIVER_UNCONTROLLED="1",
                   QUILLMARK_WEBDRIVER_PAGE_SCRIPT=PAGE_DRIVER % json.dumps(step), **env)
        self.log = open(os.path.join(self.folders.root, "app.log"), "w+")
        test.addCleanup(self.log.close)
        self.app = subprocess.Popen([window_test.ARGS.webdriver_app], env=env, stdout=self.log,
                                    stderr=subprocess.STDOUT)
        test.addCleanup(lambda: self.app.poll() is None and (self.app.kill(), self.app.wait()))
        # Found by its class: the page soon gives it titles of its own.
        self.window = wait_until("the window", lambda: self.alive() and windows_of(self.app.pid, "--classname",
                                                                                    "^quillmark$"))[0]

    def alive(self):
        if self.app.poll() is not None:
            raise AssertionError(f"the window ended with {self.app.returncode}:\n{read_log(self.log)}")
        return True

    def wait_title(self, prefix):
        def said():
            self.alive()
            title = window_title(self.window) or ""
            return title if title.startswith(prefix) else None
        return wait_until(f"the page to say {prefix!r}", said)

    def close(self):
        request_close(window_test.DISPLAY, self.window)
        return self.app.wait(timeout=WAIT)


class FilePicker(unittest.TestCase):
    def setUp(self):
        self.shown = os.path.join(tempfile.mkdtemp(prefix="quillmark-shown-"), "shown.jsonl")
        self.addCleanup(shutil.rmtree, os.path.dirname(self.shown), True)
        self.window = UncontrolledWindow(self, "picker", QUILLMARK_WEBDRIVER_MENU_LOG=self.shown)
        self.folder = os.path.join(self.window.folders.root, "slips")
        os.makedirs(self.folder)
        for name in ("slip.jpg", "SCAN.PNG"):
            subprocess.run(["convert", "-size", "300x400", "xc:#dde6f0", os.path.join(self.folder, name)], check=True)
        for name in ("notes.txt", "form.pdf"):
            with open(os.path.join(self.folder, name), "w") as out:
                out.write(name)
        self.window.wait_title("picker ready")

    def open_picker(self):
        # A key on the focused button: a person's action, which a file input needs to open its picker.
        run_tool("xdotool", "windowfocus", "--sync", str(self.window.window), "key", "space")
        dialog = wait_until("the file picker", lambda: visible_window_named(PICKER_TITLE))
        self.assertEqual(window_title(dialog), PICKER_TITLE)
        # WM_NAME(COMPOUND_TEXT) = "選擇檔案"
        wm_name = run_tool("xprop", "-id", str(dialog), "WM_NAME").stdout.strip()
        self.assertEqual(wm_name.split(" = ", 1)[1], '"選擇檔案"')
        with open(self.shown) as shown:
            pickers = [line for line in map(json.loads, shown) if isinstance(line, dict)]
        self.assertEqual(pickers[-1], {"dialog": PICKER_TITLE, "accept": "開啟(_O)", "cancel": "取消(_C)"})
        return dialog

    def keys(self, dialog, *keys):
        run_tool("xdotool", "windowfocus", "--sync", str(dialog), "key", "--clearmodifiers", *keys)

    def type_location(self, dialog, path):
        """Types `path` into the dialog's location field and goes there (a folder) or takes it
        (a file). Keys that come before the field has shown, or a Return before the field has
        looked the typed folder up, are lost: each waits a moment."""
        self.keys(dialog, "ctrl+l")
        time.sleep(1)
        self.keys(dialog, "ctrl+a")
        run_tool("xdotool", "windowfocus", "--sync", str(dialog), "type", "--delay", "20", path)
        time.sleep(1)
        self.keys(dialog, "Return")

    def go_to_folder(self, dialog):
        self.type_location(dialog, self.folder + "/")

    def test_the_filter_offers_only_the_image_endings(self):
        dialog = self.open_picker()
        self.go_to_folder(dialog)
        time.sleep(1.5)  # let the folder's listing paint before the picture is taken
        print(f"\nscreenshot: {screenshot('file-picker-filter.png')}", file=sys.stderr)
        # Every file the dialog lists, chosen at once: only the two images reach the page.
        self.keys(dialog, "ctrl+a", "Return")
        wait_until("the picker to close", lambda: visible_window_named(PICKER_TITLE) is None)
        self.assertEqual(self.window.wait_title("batch "), "batch 2")

    def test_a_file_picked_past_the_filter_is_refused_by_the_intake(self):
        dialog = self.open_picker()
        self.type_location(dialog, os.path.join(self.folder, "notes.txt"))
        wait_until("the picker to close", lambda: visible_window_named(PICKER_TITLE) is None)
        self.assertEqual(self.window.wait_title("banner "), "banner 不支援的檔案類型：notes.txt")

    def test_a_cancelled_picker_leaves_the_intake_as_it_was(self):
        dialog = self.open_picker()
        self.keys(dialog, "Escape")
        wait_until("the picker to close", lambda: visible_window_named(PICKER_TITLE) is None)
        # Opens again: the cancelled request was answered, and the page takes a new one.
        self.open_picker()
        self.assertEqual(window_title(self.window.window), "picker ready")


class DatabaseAfterClose(unittest.TestCase):
    def test_the_database_file_alone_holds_what_was_stored_once_the_window_closes(self):
        window = UncontrolledWindow(self, "user")
        window.wait_title("user stored")
        self.assertEqual(window.close(), 0, read_log(window.log))
        config = os.path.join(window.folders.env["XDG_CONFIG_HOME"], IDENTIFIER)
        self.assertFalse(os.path.exists(os.path.join(config, "quillmark.db-wal")), os.listdir(config))
        # The file alone, away from anything its folder may still hold.
        copy = tempfile.mkdtemp(prefix="quillmark-db-")
        self.addCleanup(shutil.rmtree, copy, True)
        shutil.copy(os.path.join(config, "quillmark.db"), copy)
        connection = sqlite3.connect(os.path.join(copy, "quillmark.db"))
        try:
            self.assertEqual([row[0] for row in connection.execute("SELECT name FROM users")], ["Wang"])
        finally:
            connection.close()


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
