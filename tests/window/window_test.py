#!/usr/bin/env python3
"""The real window under Xvfb: the product binary for what X11 shows (size, title,
closing, start-up failures), the WebDriver build of the same window for what the page
shows and how its custom schemes answer.

    window_test.py --app build/quillmark --webdriver-app build/quillmark-webdriver \
                   --out build/window-test

Starts its own Xvfb (a free display) inside its own D-Bus session. Standard library
only; needs xvfb, xdotool, x11-utils, imagemagick, dbus and webkit2gtk-driver."""

import argparse
import base64
import hashlib
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_close import request_close  # noqa: E402

IDENTIFIER = "app.quillmark.desktop"
WAIT = 60  # seconds: a guard against hanging, never a measure of speed

ARGS = None
DISPLAY = None


def wait_until(what, probe, timeout=WAIT, every=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(every)


class UserFolders:
    """Fresh per-user folders, so that every start finds its own data folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillmark-window-")
        self.env = dict(os.environ)
        for name, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                          ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        self.env["DISPLAY"] = DISPLAY
        self.env["NO_AT_BRIDGE"] = "1"
        self.install_url_handler()

    def install_url_handler(self):
        """Web addresses open in a stand-in for the system browser that writes each
        address it gets to opened_log, so a test sees what the window handed on."""
        self.opened_log = os.path.join(self.root, "opened.txt")
        handler = os.path.join(self.root, "open-url")
        with open(handler, "w") as out:
            out.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened_log}"\n')
        os.chmod(handler, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "test-browser.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=test browser\n"
                      f"Exec={handler} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                      "x-scheme-handler/https=test-browser.desktop\n")

    def opened_urls(self):
        if not os.path.exists(self.opened_log):
            return None
        with open(self.opened_log) as log:
            return log.read()

    @property
    def data(self):
        return os.path.join(self.env["XDG_DATA_HOME"], IDENTIFIER)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run_tool(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=WAIT,
                          env=dict(os.environ, DISPLAY=DISPLAY))


def visible_window_named(name, pid=None):
    command = ["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]
    if pid is not None:
        command[2:2] = ["--pid", str(pid)]
    found = run_tool(*command).stdout.split()
    return int(found[0]) if found else None


def window_size(window):
    info = run_tool("xwininfo", "-id", str(window)).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Width"]), int(fields["Height"])


def window_title(window):
    # _NET_WM_NAME(UTF8_STRING) = "quillmark"
    line = run_tool("xprop", "-id", str(window), "_NET_WM_NAME").stdout.strip()
    return json.loads(line.split(" = ", 1)[1]) if " = " in line else None


def screenshot(name):
    os.makedirs(ARGS.out, exist_ok=True)
    path = os.path.join(ARGS.out, name)
    run_tool("import", "-window", "root", path)
    return path


class ProductWindow(unittest.TestCase):
    def setUp(self):
        self.folders = UserFolders()
        self.addCleanup(self.folders.remove)

    def start(self):
        log = open(os.path.join(self.folders.root, "app.log"), "w+")
        self.addCleanup(log.close)
        app = subprocess.Popen([ARGS.app], env=self.folders.env, stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        self.log = log
        return app

    def alive(self, app):
        if app.poll() is not None:
            self.log.seek(0)
            raise AssertionError(f"quillmark ended with status {app.returncode}:\n{self.log.read()}")
        return True

    def test_opens_1600_by_900_titled_quillmark_and_closing_exits_0(self):
        app = self.start()
        window = wait_until("the window", lambda: self.alive(app) and visible_window_named("quillmark", app.pid))
        self.assertEqual(window_size(window), (1600, 900))
        self.assertEqual(window_title(window), "quillmark")
        hints = run_tool("xprop", "-id", str(window), "WM_NORMAL_HINTS", "_NET_WM_STATE", "_NET_WM_ICON").stdout
        self.assertNotIn("maximum size", hints)  # resizable: no size is fixed
        self.assertNotIn("MAXIMIZED", hints)
        self.assertIn("Icon (32 x 32)", hints)
        self.assertIsNone(app.poll())
        # The host's worker threads are still alive; closing ends the process all the same.
        request_close(DISPLAY, window)
        self.assertEqual(app.wait(timeout=WAIT), 0)


class StartupFailures(unittest.TestCase):
    def test_failures_exit_101_with_their_text(self):
        # name, change to the environment, expected text on standard error
        cases = [
            ("data folder below a regular file", "data-below-file",
             "error while running application: cannot lock the data folder "),
            ("no display", "no-display", "error while running application: cannot open display"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                folders = UserFolders()
                self.addCleanup(folders.remove)
                env = dict(folders.env)
                if change == "data-below-file":
                    blocker = os.path.join(folders.root, "not-a-folder")
                    open(blocker, "w").close()
                    env["XDG_DATA_HOME"] = os.path.join(blocker, "data")
                    expected += os.path.join(blocker, "data", IDENTIFIER) + ": Not a directory (os error 20)"
                else:
                    env["DISPLAY"] = free_display_name()
                done = subprocess.run([ARGS.app], env=env, capture_output=True, text=True, timeout=WAIT)
                self.assertEqual(done.returncode, 101, done.stderr)
                self.assertIn(expected, done.stderr)


def free_display_name():
    for number in range(900, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise RuntimeError("no unused display number")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# True once the element is shown (laid out, not hidden), nothing holding it is being animated
# and it stands where it stood two frames before. A dialog's content is in the page a frame
# before the dialog shows it: keys typed into it then go nowhere, and a click aimed at it
# lands where it was.
SETTLED = """
const element = document.querySelector(arguments[0]);
const place = () => {
  const box = element.getBoundingClientRect();
  return [box.left, box.top, box.width, box.height].join();
};
const shown = () => element.isConnected && element.getClientRects().length > 0 &&
  getComputedStyle(element).visibility === 'visible';
const moving = () => document.getAnimations().some((animation) =>
  animation.playState === 'running' && !!animation.effect && !!animation.effect.target &&
  animation.effect.target.contains(element));
// Answered once, by whichever comes first: the frames or the time bound.
let answered = false;
const answer = (value) => {
  if (!answered) {
    answered = true;
    done(value);
  }
};
if (!element || !shown() || moving()) {
  answer(false);
} else {
  // A page that paints no frames (a window nothing shows, a loaded machine) answers no, not never.
  const before = place();
  setTimeout(() => answer(false), 1000);
  requestAnimationFrame(() => requestAnimationFrame(() => answer(shown() && !moving() && place() === before)));
}
"""


class WebDriver:
    """The few WebDriver endpoints the tests use, over plain HTTP on 127.0.0.1."""

    def __init__(self, env, binary, log):
        self.port = free_port()
        self.session = None
        self.process = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=log,
                                        stderr=subprocess.STDOUT)
        try:
            wait_until("WebKitWebDriver", self.listening)
            reply = self.call("POST", "/session", {
                "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}})
            self.session = f"/session/{reply['sessionId']}"
        except BaseException:
            self.close()
            raise

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=WAIT) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode()}") from None

    def script(self, source, *args):
        return self.call("POST", self.session + "/execute/sync", {"script": source, "args": list(args)})

    def async_script(self, source, *args):
        """`source` ends by calling `done(value)`."""
        body = f"const done = arguments[arguments.length - 1]; {source}"
        return self.call("POST", self.session + "/execute/async", {"script": body, "args": list(args)})

    def element(self, css):
        """The first element that matches, waiting for it to appear."""
        def find():
            found = self.script("return document.querySelector(arguments[0]) !== null;", css)
            return found and self.call("POST", self.session + "/element", {"using": "css selector", "value": css})
        reply = wait_until(f"the element {css}", find)
        return next(iter(reply.values()))

    def settled(self, css):
        wait_until(f"{css} to be shown and stand still", lambda: self.async_script(SETTLED, css))

    def click(self, css):
        self.settled(css)
        self.call("POST", self.session + f"/element/{self.element(css)}/click", {})

    def send_text(self, css, text):
        self.settled(css)
        self.call("POST", self.session + f"/element/{self.element(css)}/value", {"text": text})

    def choose_files(self, css, paths):
        """Hands `paths` to a file input, which the page keeps hidden behind its own button."""
        self.call("POST", self.session + f"/element/{self.element(css)}/value", {"text": "\n".join(paths)})

    def value(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.value : null;", css)

    def text(self, css):
        return self.script("const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null;",
                           css)

    def close(self):
        try:
            if self.session:
                self.call("DELETE", self.session)
        finally:
            self.process.terminate()
            self.process.wait(timeout=WAIT)


# Posts to the bridge the way the interface's invoke() does and reports what came back.
BRIDGE_CALL = """
const [command, kind, payload] = arguments;
const raw = kind === 'raw';
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST',
  headers: {'Content-Type': raw ? 'application/octet-stream' : 'application/json'},
  body: raw ? new TextEncoder().encode(payload).buffer : JSON.stringify(payload),
}).then(async (r) => done({status: r.status, type: r.headers.get('Content-Type'), body: await r.text()}),
        (e) => done({failed: String(e)}));
"""

# The same, left running: the reply lands in window.__replies[key].
START_BRIDGE_CALL = """
const [key, command, payload] = arguments;
window.__replies = window.__replies || {};
fetch('ipc://localhost/' + encodeURIComponent(command), {
  method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(payload),
}).then(async (r) => { window.__replies[key] = {status: r.status, body: await r.text()}; },
        (e) => { window.__replies[key] = {failed: String(e)}; });
"""

FETCH_ASSET = """
const [path] = arguments;
fetch('asset://localhost/' + encodeURIComponent(path)).then(async (r) => {
  const bytes = new Uint8Array(await r.arrayBuffer());
  let text = '';
  for (const b of bytes) text += String.fromCharCode(b);
  done({status: r.status, body: btoa(text)});
}, (e) => done({failed: String(e)}));
"""


class RecordingServer:
    """A web server on 127.0.0.1 that records what reaches it."""

    def __init__(self):
        self.paths = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.paths.append(self.path)
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PageSession(unittest.TestCase):
    """One run of the WebDriver build, its page booted, for the tests of a class."""

    @classmethod
    def setUpClass(cls):
        cls.folders = UserFolders()
        os.makedirs(os.path.join(cls.folders.data, "images"))
        cls.image = os.urandom(3000) + bytes(range(256))
        with open(os.path.join(cls.folders.data, "images", "slip.png"), "wb") as out:
            out.write(cls.image)
        with open(os.path.join(cls.folders.data, "settings.json"), "w") as out:
            out.write('{"settings": {}}')
        cls.addClassCleanup(cls.folders.remove)
        cls.log = open(os.path.join(cls.folders.root, "webdriver.log"), "w+")
        cls.addClassCleanup(cls.log.close)
        cls.driver = WebDriver(cls.folders.env, ARGS.webdriver_app, cls.log)
        cls.addClassCleanup(cls.driver.close)
        cls.version = wait_until("the page's version", lambda: cls.driver.script(
            "const e = document.querySelector('#version') || document.querySelector('#error');"
            "return e && e.textContent ? e.id + ':' + e.textContent : null;"))
        cls.window = wait_until("the window", lambda: visible_window_named("quillmark"))

    def bridge(self, command, payload):
        reply = self.driver.async_script(BRIDGE_CALL, command, "json", payload)
        self.assertIn("status", reply, reply)
        return reply["status"], json.loads(reply["body"])


class EmbeddedPage(PageSession):

    def test_page_boots_and_shows_the_version_from_the_host(self):
        self.assertEqual(self.version, "version:0.1.0")
        self.assertEqual(self.driver.script("return location.href;"), "quillmark://localhost/index.html")
        self.assertTrue(self.driver.script("return window.isSecureContext;"))
        self.assertEqual(window_size(self.window), (1600, 900))
        # The page is in the DOM; let the web view paint it before the picture is taken.
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('window.png')}", file=sys.stderr)

    def test_bridge_receives_body_and_content_type(self):
        name_error = "invalid args `name` for command `phone_delete_inbox`: "
        cases = [
            ("JSON body reaches the command", "phone_delete_inbox", "json", {"name": 7}, 400,
             name_error + "invalid type: integer `7`, expected a string"),
            ("raw bytes are told apart by their content type", "phone_delete_inbox", "raw", "x.jpg", 400,
             name_error + "command phone_delete_inbox expected a value for key name but the IPC call used a bytes "
             "payload"),
            ("unknown command", "no_such_command", "json", {}, 400, "Command no_such_command not found"),
            ("host command, encoded name", "plugin:app|version", "json", {}, 200, "0.1.0"),
        ]
        for name, command, kind, payload, status, value in cases:
            with self.subTest(name):
                reply = self.driver.async_script(BRIDGE_CALL, command, kind, payload)
                self.assertEqual(reply.get("status"), status, reply)
                self.assertEqual(reply["type"], "application/json")
                self.assertEqual(json.loads(reply["body"]), value)

    def test_asset_addresses_serve_only_the_asset_scope(self):
        inbox_file = os.path.join(self.folders.data, "inbox", "phone.jpg")
        with open(inbox_file, "wb") as out:
            out.write(b"\xff\xd8 phone")
        data = self.folders.data
        cases = [
            ("image", f"{data}/images/slip.png", 200, self.image),
            ("inbox", inbox_file, 200, b"\xff\xd8 phone"),
            ("missing image", f"{data}/images/none.png", 404, None),
            ("store file beside the folders", f"{data}/settings.json", 403, None),
            ("climb out of images", f"{data}/images/../settings.json", 403, None),
            ("outside the data folder", "/etc/hostname", 403, None),
        ]
        for name, path, status, body in cases:
            with self.subTest(name):
                reply = self.driver.async_script(FETCH_ASSET, path)
                self.assertEqual(reply.get("status"), status, reply)
                if body is not None:
                    got = base64.b64decode(reply["body"])
                    self.assertEqual(hashlib.sha256(got).hexdigest(), hashlib.sha256(body).hexdigest())

    def test_the_page_is_never_navigated_away(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        attempts = [
            ("a web page", f"location.href = '{server.url}/page';"),
            ("a new window", f"window.open('{server.url}/popup');"),
        ]
        for name, action in attempts:
            with self.subTest(name):
                self.driver.script(action)
                # A refused navigation leaves no trace to wait for: allow it time to go wrong.
                time.sleep(2)
                self.assertEqual(self.driver.script("return location.href;"), "quillmark://localhost/index.html")
                self.assertEqual(self.driver.script("return document.querySelector('#version').textContent;"),
                                 "0.1.0")
        self.assertEqual(server.paths, [])


class WindowServices(PageSession):
    """What the page asks of its window through the bridge, seen from X11."""

    def test_title_follows_the_page(self):
        self.addCleanup(self.bridge, "plugin:window|set_title", {"label": "main", "value": "quillmark"})
        self.assertEqual(self.bridge("plugin:window|set_title", {"label": "main", "value": "杏林藥局 quillmark"}),
                         (200, None))
        self.assertEqual(window_title(self.window), "杏林藥局 quillmark")
        self.assertEqual(self.bridge("plugin:window|set_title", {"label": "other", "value": "x"}),
                         (400, "window not found: other"))

    def test_link_leaving_the_page_opens_in_the_system_handler(self):
        # The opener's page script takes the click; the URL goes to the default handler
        # for web addresses, here a stand-in that notes what it was asked to open.
        url = "http://127.0.0.1:9/opened?from=quillmark"
        self.driver.script(
            "const a = document.createElement('a'); a.id = 'leave'; a.target = '_blank'; a.textContent = 'leave';"
            # Above the page's own dialogs and their masks, so that the click reaches it.
            "a.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff';"
            "a.href = arguments[0]; document.body.append(a);", url)
        link = self.driver.call("POST", self.driver.session + "/element", {"using": "css selector", "value": "#leave"})
        element = next(iter(link.values()))
        self.driver.call("POST", self.driver.session + f"/element/{element}/click", {})
        opened = wait_until("the system handler", self.folders.opened_urls)
        self.assertEqual(opened.split(), [url])
        self.assertEqual(self.driver.script("return location.href;"), "quillmark://localhost/index.html")

    def test_save_dialog_answers_the_waiting_call(self):
        folder = tempfile.mkdtemp(prefix="quillmark-save-", dir=self.folders.root)
        options = {"title": "匯出稽核檔", "defaultPath": os.path.join(folder, "audit.zip"),
                   "filters": [{"name": "zip", "extensions": ["zip"]}]}
        # The user's key, and what the page gets back.
        cases = [("saved", "Return", os.path.join(folder, "audit.zip")), ("cancelled", "Escape", None)]
        for name, key, expected in cases:
            with self.subTest(name):
                self.driver.script(START_BRIDGE_CALL, name, "plugin:dialog|save", {"options": options})
                dialog = wait_until("the save dialog", lambda: visible_window_named(options["title"]))
                run_tool("xdotool", "windowfocus", "--sync", str(dialog), "key", "--clearmodifiers", key)
                reply = wait_until("the dialog's answer",
                                   lambda: self.driver.script("return (window.__replies || {})[arguments[0]];", name))
                self.assertEqual(reply.get("status"), 200, reply)
                self.assertEqual(json.loads(reply["body"]), expected)


class FirstStart(PageSession):
    """The interface's first start on an empty database, in the real window."""

    def wait_for_text(self, css, expected):
        wait_until(f"{css} to read {expected!r}", lambda: self.driver.text(css) == expected)

    def start_as(self, name):
        # The chooser is modal: everything else takes clicks only once someone is picked.
        if self.driver.text("nav.side .identity-button") == name:
            return
        self.driver.element(".identity-dialog")
        self.driver.send_text('.identity-dialog input[name="new_name"]', name)
        self.driver.click('.identity-dialog button[type="submit"]')
        self.driver.click(".identity-dialog .user-button")
        self.wait_for_text("nav.side .identity-button", name)

    def test_chooser_then_the_search_tab(self):
        self.wait_for_text("nav.side .status", "已就緒")
        self.driver.element(".identity-dialog")
        self.assertEqual(self.driver.text(".identity-dialog .p-dialog-title"), "選擇身分")
        self.assertIn("尚無使用者，請先新增第一位藥師。", self.driver.text(".identity-dialog"))
        self.assertNotIn("取消", self.driver.text(".identity-dialog"))
        self.assertIsNone(self.driver.text("nav.side .identity-button"))
        # The dialog fades in: let the web view paint it before the picture is taken.
        self.driver.async_script("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1)
        print(f"\nscreenshot: {screenshot('first-start.png')}", file=sys.stderr)

        self.start_as("王小明")
        self.assertIsNone(self.driver.script("return document.querySelector('.identity-dialog');"))
        self.assertEqual(self.driver.text("nav.side .tab.active"), "處方箋查詢")
        self.assertTrue(self.driver.script("return !!document.querySelector('main app-prescription-search');"))

    def test_window_title_follows_the_stored_pharmacy_name(self):
        self.start_as("王小明")
        self.assertEqual(window_title(self.window), "quillmark")
        self.driver.click('button[aria-label="設定"]')
        field = '.settings-dialog input[name="pharmacy_name"]'
        # The dialog puts the cursor in its first field once it has come in. Before that, the
        # first opening in a run hands the focus to the cloud switch for a moment (the kit marks
        # its controls autofocus), and keys typed then land there.
        wait_until("the cursor in the name field", lambda: self.driver.script(
            "return document.activeElement === document.querySelector(arguments[0]);", field))
        self.driver.send_text(field, "杏林藥局")
        wait_until("the typed name", lambda: self.driver.value(field) == "杏林藥局")
        self.driver.click('.settings-dialog .p-dialog-footer p-button[label="存檔"] button')
        wait_until("the window title", lambda: window_title(self.window) == "杏林藥局quillmark")
        self.assertEqual(self.driver.script("return document.title;"), "杏林藥局quillmark")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


def main():
    global ARGS, DISPLAY
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--webdriver-app", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshot")
    ARGS, rest = parser.parse_known_args()
    ARGS.app = os.path.abspath(ARGS.app)
    ARGS.webdriver_app = os.path.abspath(ARGS.webdriver_app)
    ARGS.out = os.path.abspath(ARGS.out)

    # Our own session bus, so that the window's accessibility and portal look-ups do
    # not reach (or wait for) the caller's desktop.
    if os.environ.get("QUILLMARK_WINDOW_TEST_BUS") != "1":
        env = dict(os.environ, QUILLMARK_WINDOW_TEST_BUS="1")
        sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                 env=env))

    xvfb, DISPLAY = start_xvfb()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=WAIT)
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()

