#!/usr/bin/env python3
"""The web view's own right-click menu and keys in the real window under Xvfb: on plain page
content no menu shows, in a text field only the editing entries (in Traditional Chinese), and
the browser's reload and history keys and the mouse's side buttons leave the page as it was.

    menu_keys_window_test.py --webdriver-app build/quillmark-webdriver --out build/window-test

The menus the window pops up are read from the test build's menu log
(QUILLMARK_WEBDRIVER_MENU_LOG), one JSON line per menu as it appears."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_session  # noqa: E402
import window_test  # noqa: E402
from window_test import UserFolders, WebDriver, run_tool, screenshot, visible_window_named, wait_until  # noqa: E402

NAME_FIELD = '.identity-dialog input[name="new_name"]'
DIALOG_TITLE = ".identity-dialog .p-dialog-title"
HINT = ".identity-dialog p.hint"
# What the page holds only in memory: gone if the page is loaded again.
MARKER = "window.__keptPage"

# The centre of an element, relative to the page's top left corner (the window's, as the
# web view fills it).
CENTRE = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""

FIELD_STATE = """
const f = document.querySelector(arguments[0]);
return [f.value, f.selectionStart, f.selectionEnd];
"""


class MenuAndKeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        cls.addClassCleanup(cls.folders.remove)
        os.makedirs(cls.folders.data)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {}}')
        cls.menu_log = os.path.join(cls.folders.root, "menus.jsonl")
        cls.folders.env["QUILLMARK_WEBDRIVER_MENU_LOG"] = cls.menu_log
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, window_test.ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        cls.window = wait_until("the window", lambda: visible_window_named("quillmark"))
        # The first start's identity chooser: a text field and plain text beside it.
        cls.driver.element(NAME_FIELD)
        cls.driver.script(f"{MARKER} = 'kept';")
        cls.driver.send_text(NAME_FIELD, "王小明")

    def menus(self):
        if not os.path.exists(self.menu_log):
            return []
        with open(self.menu_log) as log:
            return [json.loads(line) for line in log]

    def pointer_at(self, css, *then):
        """Moves the pointer to the element's centre, then does what `then` tells xdotool."""
        x, y = self.driver.script(CENTRE, css)
        run_tool("xdotool", "mousemove", "--window", str(self.window), str(x), str(y), *then)

    def right_click(self, css):
        self.pointer_at(css, "click", "3")

    def close_menu(self):
        run_tool("xdotool", "key", "Escape")
        wait_until("the menu to close", lambda: not popup_shown(self.window))

    def address(self):
        return self.driver.script("return location.href;")

    def assert_page_kept(self, address):
        """`address` is the page's address from before: a page loaded again, or another
        page, would have lost the marker, the typed name or the address."""
        self.assertEqual(self.driver.script(f"return {MARKER};"), "kept")
        self.assertEqual(self.driver.script("return document.querySelector(arguments[0]).value;", NAME_FIELD),
                         "王小明")
        self.assertEqual(self.address(), address)

    def test_right_click_shows_only_editing_entries_and_none_on_plain_content(self):
        address = self.address()
        # Nothing is selected in the field: cut, copy and delete are shown but greyed out.
        field = [("剪下(_T)", False), ("複製(_C)", False), ("貼上(_P)", True), ("刪除(_D)", False), None,
                 ("全選(_A)", True), ("插入繪文字(_E)", True)]
        self.driver.script("document.querySelector(arguments[0]).setSelectionRange(3, 3);", NAME_FIELD)
        # what is clicked, whether its text is selected first (a triple click, as a person
        # does), the entries shown (label and whether enabled; None: a separator) or no menu
        # at all; each case's menu is the first line the log gets after its click
        cases = [
            ("plain page content", DIALOG_TITLE, False, None),
            ("a text field", NAME_FIELD, False, field),
            ("selected page text", HINT, True, [("複製(_C)", True)]),
        ]
        for name, target, select, expected in cases:
            with self.subTest(name):
                if select:
                    self.pointer_at(target, "click", "--repeat", "3", "--delay", "80", "1")
                    wait_until("the selection", lambda: self.driver.script("return getSelection().toString();"))
                before = len(self.menus())
                self.right_click(target)
                if expected is None:
                    # Nothing to wait for: allow the menu time to appear, then look.
                    time.sleep(1)
                    self.assertFalse(popup_shown(self.window))
                    self.assertEqual(len(self.menus()), before)
                    continue
                wait_until("the menu on screen", lambda: popup_shown(self.window))
                if name == "a text field":
                    time.sleep(0.5)  # let it paint before the picture is taken
                    print(f"\nscreenshot: {screenshot('text-field-menu.png')}", file=sys.stderr)
                self.close_menu()
                shown = self.menus()[before:]
                self.assertEqual(len(shown), 1, shown)
                self.assertEqual(
                    [None if entry.get("separator") else (entry["label"], entry["sensitive"]) for entry in shown[0]],
                    expected)
        self.driver.script("getSelection().removeAllRanges();")
        self.assert_page_kept(address)

    def test_the_field_menus_entries_act_on_the_field(self):
        address = self.address()
        # Each entry chosen by its mnemonic key, as the open menu takes keys: the relabelled
        # entries still do what the web view's own did.
        # entry, its key, the field's value and selection after it
        steps = [
            ("全選(_A)", "a", "王小明", (0, 3)),
            ("剪下(_T)", "t", "", (0, 0)),
            ("貼上(_P)", "p", "王小明", (3, 3)),
        ]
        for label, key, value, selection in steps:
            with self.subTest(label):
                self.right_click(NAME_FIELD)
                wait_until("the menu on screen", lambda: popup_shown(self.window))
                run_tool("xdotool", "key", key)
                wait_until(f"the field after {label}", lambda: self.driver.script(FIELD_STATE, NAME_FIELD) ==
                           [value, *selection])
                wait_until("the menu to close", lambda: not popup_shown(self.window))
        self.assert_page_kept(address)

    def test_reload_and_history_keys_and_side_buttons_leave_the_page_as_it_was(self):
        presses = [
            ("F5", ["key", "F5"]),
            ("Shift+F5", ["key", "shift+F5"]),
            ("Ctrl+F5", ["key", "ctrl+F5"]),
            ("Ctrl+R", ["key", "ctrl+r"]),
            ("Ctrl+Shift+R", ["key", "ctrl+shift+r"]),
            ("Alt+Left", ["key", "alt+Left"]),
            ("Alt+Right", ["key", "alt+Right"]),
            ("the browser's reload key", ["key", "XF86Reload"]),
            ("the browser's back key", ["key", "XF86Back"]),
            ("mouse back button", ["click", "8"]),
            ("mouse forward button", ["click", "9"]),
        ]
        # Somewhere to go back and forward to, within the page, so that a step shows in its
        # address: the page stands on #one between the page itself and #two.
        self.addCleanup(self.driver.script, "history.replaceState(null, '', arguments[0]);", self.address())
        self.driver.script("history.pushState(null, '', '#one'); history.pushState(null, '', '#two');")
        self.driver.script("history.back();")
        wait_until("the step back", lambda: self.driver.script("return location.hash;") == "#one")
        address = self.address()
        self.pointer_at(NAME_FIELD, "click", "1")
        wait_until("the field's focus",
                   lambda: self.driver.script("return document.activeElement.name === 'new_name';"))
        for name, press in presses:
            with self.subTest(name):
                run_tool("xdotool", "windowfocus", "--sync", str(self.window), *press)
                # A reload would begin at once; a kept page leaves no trace to wait for.
                time.sleep(1)
                self.assert_page_kept(address)
        # The page's own keys still reach it: the name selected, copied and pasted after itself.
        run_tool("xdotool", "windowfocus", "--sync", str(self.window), "key", "ctrl+a", "ctrl+c", "End", "ctrl+v")
        wait_until("the pasted name", lambda: self.driver.script(
            "return document.querySelector(arguments[0]).value;", NAME_FIELD) == "王小明王小明")
        self.driver.script("const f = document.querySelector(arguments[0]); f.value = '王小明';"
                           "f.dispatchEvent(new Event('input'));", NAME_FIELD)


def popup_shown(window):
    """Whether a popup menu of the program is mapped: an override-redirect window beside the
    main window among the screen's top-level windows."""
    tree = run_tool("xwininfo", "-root", "-children").stdout
    for line in tree.splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x") or int(parts[0], 16) == window:
            continue
        attributes = run_tool("xwininfo", "-id", parts[0]).stdout
        if "Map State: IsViewable" in attributes and "Override Redirect State: yes" in attributes:
            return True
    return False


def main():
    rest = test_session.window_args()
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
