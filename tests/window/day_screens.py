"""The application's screens in the real window, driven through WebDriver as a user works
them (clicks and typed keys on elements), and what they stored, read from the data folder
itself: the SQLite file opened read-only, the store files and the images."""

import datetime
import json
import os
import sqlite3
import sys
import time

from window_test import IDENTIFIER, screenshot, wait_until

# WebDriver's key codes.
CONTROL = "\ue009"  # pressed, then released by the next one (WebKitWebDriver ignores NULL)
DELETE = "\ue017"
ESCAPE = "\ue00c"

# Counts the page's finished SQL selects (installed once, kept by the page for its life).
COUNT_SELECTS = """
if (window.__selects === undefined) {
  window.__selects = 0;
  const fetch = window.fetch;
  window.fetch = (input, init) => {
    const p = fetch(input, init);
    if (String(input).includes(encodeURIComponent('plugin:sql|select'))) {
      p.finally(() => { window.__selects++; }).catch(() => null);
    }
    return p;
  };
}
return window.__selects;
"""

# True when the centre of the element is the element's own; else what covers it.
UNCOVERED = """
const e = document.querySelector(arguments[0]);
if (!e) return 'nothing: the element is missing';
const box = e.getBoundingClientRect();
const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
return !!top && (top === e || e.contains(top)) ? true : (top ? top.outerHTML.slice(0, 300) : 'nothing');
"""

# The kit's date field closes its panel on Escape in the field; the field may sit in a tab no
# longer shown, where no key can be typed, so the key event goes to it directly.
CLOSE_DATE_PANELS = """
const owners = [...document.querySelectorAll('input[aria-expanded="true"]')];
for (const input of owners) {
  input.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape', keyCode: 27, bubbles: true}));
}
return owners.map((input) => input.name || input.id);
"""


def xpath_literal(text):
    return f'"{text}"' if '"' not in text else "concat('" + text.replace("'", "', \"'\", '") + "')"


def today_iso():
    return datetime.date.today().isoformat()


def roc(iso, separator="-"):
    """A date as the interface writes it: the ROC year (the Gregorian year less 1911)."""
    year, month, day = iso.split("-")
    return separator.join((str(int(year) - 1911), month, day))


class Screens:
    def __init__(self, driver):
        self.driver = driver

    # -- finding and working elements --------------------------------------------------------

    def find(self, xpath):
        """The first element at `xpath`, waiting for it."""
        def found():
            present = self.driver.script(
                "return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue !== null;", xpath)
            return present and self.driver.call("POST", self.driver.session + "/element",
                                                {"using": "xpath", "value": xpath})
        return next(iter(wait_until(f"the element {xpath}", found).values()))

    def click_at(self, xpath):
        """Clicks the element at `xpath`, again while something else still takes the click (a
        dialog's mask fading out)."""
        def clicked():
            try:
                self.driver.call("POST", self.driver.session + f"/element/{self.find(xpath)}/click", {})
                return True
            except AssertionError as error:
                if "element click intercepted" not in str(error):
                    raise
                return False
        wait_until(f"a click on {xpath} to land", clicked)

    def click(self, css):
        """Clicks the element once nothing covers it (a dialog's mask fading out, a tooltip)."""
        covered = []

        def clear():
            cover = self.driver.script(UNCOVERED, css)
            covered[:] = [cover]
            return cover is True
        try:
            wait_until(f"{css} to be uncovered", clear)
        except AssertionError:
            raise AssertionError(f"{css} stays covered by {covered[0]}") from None
        self.driver.click(css)

    def button(self, scope_css, label):
        """The kit button labelled exactly `label` inside (or being) an element of the class
        `scope_css` (one class name)."""
        scope = scope_css.lstrip(".")
        return (f"//*[contains(concat(' ', normalize-space(@class), ' '), ' {scope} ')]"
                f"/descendant-or-self::button[normalize-space(.)={xpath_literal(label)}]")

    def press(self, scope_css, label):
        self.wait_enabled(self.button(scope_css, label))
        self.click_at(self.button(scope_css, label))

    def wait_enabled(self, xpath):
        wait_until(f"{xpath} enabled", lambda: self.driver.script(
            "const e = document.evaluate(arguments[0], document, null, 9, null).singleNodeValue;"
            "return !!e && !e.disabled;", xpath))

    def type_into(self, css, text):
        """Replaces what the field holds by `text`, typed (ctrl+A and Delete first). Typed
        again while the field does not hold it: keys typed while a dialog is still moving the
        focus into itself land elsewhere."""
        for _ in range(3):
            try:
                self.driver.send_text(css, CONTROL + "a" + CONTROL + DELETE + text)
            except AssertionError as error:
                # A date field becomes the kit's picker on its first focus: the element that
                # WebDriver focused is gone, and the keys go to the field now in its place.
                if "not focusable" not in str(error):
                    raise
                continue
            try:
                wait_until(f"{css} to hold {text!r}", lambda: self.value(css) == text, timeout=3)
                return
            except AssertionError:
                pass
        raise AssertionError(f"{css} holds {self.value(css)!r}, not the typed {text!r}")

    def dialog_ready(self, css):
        """Waits until the dialog `css` has opened and taken the focus (bounded: a dialog with
        nothing to focus takes none)."""
        self.driver.element(css)
        self.settled()
        try:
            wait_until(f"{css} to take the focus", lambda: self.driver.script(
                "const d = document.querySelector(arguments[0]); return !!d && d.contains(document.activeElement);",
                css), timeout=3)
        except AssertionError:
            pass

    def text(self, css):
        return self.driver.text(css)

    def texts(self, css):
        return self.driver.script(
            "return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.trim());", css)

    def count(self, css):
        return self.driver.script("return document.querySelectorAll(arguments[0]).length;", css)

    def value(self, css):
        return self.driver.value(css)

    def wait_text(self, css, expected):
        wait_until(f"{css} to read {expected!r}", lambda: self.text(css) == expected)

    def wait_gone(self, css):
        wait_until(f"{css} to go", lambda: self.count(css) == 0)

    def settled(self):
        """Running animations ended and two frames painted: what a screenshot should show."""
        self.driver.async_script(
            "Promise.all(document.getAnimations().map(a => a.finished.catch(() => null)))"
            ".then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")

    def shot(self, name):
        self.settled()
        time.sleep(0.5)
        path = screenshot(name)
        print(f"screenshot: {path}", file=sys.stderr)
        return path

    # -- the application's screens -----------------------------------------------------------

    def close_date_panels(self):
        """Escape for a date picker's panel left open (it opens when its field takes the focus,
        and stays when the focus then moves on), sent to the field that owns it."""
        if self.count(".p-datepicker-panel") == 0:
            return
        owners = self.driver.script(CLOSE_DATE_PANELS)
        print(f"date panel left open by {owners}", file=sys.stderr)
        self.wait_gone(".p-datepicker-panel")

    def tab(self, tab_id):
        self.close_date_panels()
        self.click(f'nav.side .tab[data-tab="{tab_id}"]')

    def add_and_pick(self, name):
        """In the open chooser: adds `name` and picks them."""
        self.dialog_ready(".identity-dialog")
        self.type_into('.identity-dialog input[name="new_name"]', name)
        self.click('.identity-dialog button[type="submit"]')
        self.click_at("//*[contains(@class, 'identity-dialog')]//button[contains(@class, 'user-button')]"
                      f"[normalize-space(.)={xpath_literal(name)}]")
        self.wait_gone(".identity-dialog")
        self.wait_text("nav.side .identity-button", name)

    def search(self, dates=None, patient="", hospital=""):
        """Fills the filter form and presses "查詢", waiting for the table to have loaded."""
        self.type_into('app-prescription-search input[name="hospital"]', hospital)
        self.type_into('app-prescription-search input[name="patient_name"]', patient)
        for name, typed in (dates or {}).items():
            self.type_into(f"app-prescription-search #{name}", typed)
            wait_until("the date panel", lambda: self.count(".p-datepicker-panel") > 0)
            self.driver.send_text(f"app-prescription-search #{name}", ESCAPE)
            self.wait_gone(".p-datepicker-panel")
        self.after_load(lambda: self.press("search-button", "查詢"))

    def after_load(self, action):
        """Runs `action` and waits until the page it starts has shown: a listing sends two
        statements (the count, then the page), and the table drops its mask once both are back."""
        before = self.driver.script(COUNT_SELECTS)
        action()
        wait_until("the listing", lambda: self.driver.script(COUNT_SELECTS) >= before + 2)
        wait_until("the results", lambda: self.count("app-prescription-search .p-datatable-mask") == 0)
        self.settled()

    def result_rows(self):
        return self.driver.script(
            "return [...document.querySelectorAll('app-prescription-search tr.result-row')].map("
            "r => [Number(r.dataset.id), ...[...r.querySelectorAll('td')].slice(0, 6).map(t => t.textContent.trim())]);")

    def row_cell(self, record_id, column):
        return f"//tr[contains(@class, 'result-row')][@data-id='{record_id}']/td[{column}]"

    def confirm(self, label):
        self.driver.element(".p-dialog.p-confirmdialog")
        self.settled()
        self.press("p-confirmdialog", label)
        self.wait_gone(".p-dialog.p-confirmdialog")


class DataFolder:
    """What the application keeps, read from the files themselves: the database in the
    configuration folder, the store files and the images in the data folder."""

    def __init__(self, folders):
        self.path = folders.data
        self.database = os.path.join(folders.env["XDG_CONFIG_HOME"], IDENTIFIER, "quillmark.db")

    def rows(self, query, *values):
        database = self.database
        connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        try:
            connection.row_factory = sqlite3.Row
            return [dict(row) for row in connection.execute(query, values)]
        finally:
            connection.close()

    def records(self):
        return self.rows("SELECT p.*, c.name AS creator, u.name AS editor, d.name AS deleter FROM prescriptions p "
                         "JOIN users c ON c.id = p.created_by JOIN users u ON u.id = p.updated_by "
                         "LEFT JOIN users d ON d.id = p.deleted_by ORDER BY p.id")

    def store(self, name):
        path = os.path.join(self.path, name)
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as stored:
            return json.load(stored)

    def image(self, name):
        with open(os.path.join(self.path, "images", name), "rb") as image:
            return image.read()

    def files(self, folder):
        path = os.path.join(self.path, folder)
        return sorted(e.name for e in os.scandir(path) if e.is_file()) if os.path.isdir(path) else []

