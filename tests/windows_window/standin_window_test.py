"""The window of the real quillmark.exe under Wine, with the stand-in web view runtime
(tests/webview2_standin) beside a copy of it, on an X display of its own: its page
load, the interface and the bridge answered by the window's own request handler, the
settings and menus it gives the web view, its size at 96 and 144 DPI, minimised and
restored, the navigations and windows it refuses, what it does when a browser process
fails (and a render process that keeps failing), a second start, the end of the
session, and its exit when closed during start-up and after it.

    standin_window_test.py --exe quillmark.exe --loader standin/WebView2Loader.dll --interface dist/quillmark/browser
"""

import argparse
import base64
import getpass
import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_test import display_of, set_dpi  # noqa: E402
from standin_session import StandinApp  # noqa: E402
from wine_session import WinePrefix, report  # noqa: E402

ORIGIN = "https://quillmark.localhost"
PAGE = ORIGIN + "/index.html"
# The runtime's own names of its context menu entries.
BROWSER_ENTRIES = ["back", "forward", "reload", "saveAs", "print"]
EDITING_ENTRIES = ["undo", "redo", "cut", "copy", "paste", "selectAll"]


def web_request(app: StandinApp, method: str, path: str, body: bytes = b"", headers=None, context: str = "") -> dict:
    request = {"method": method, "uri": path if "://" in path else ORIGIN + path, "headers": headers or {},
               "body_base64": base64.b64encode(body).decode()}
    if context:
        request["context"] = context
    status, reply = app.control("POST", "/web-request", request)
    if status != 200:
        raise AssertionError(f"/web-request for {path} answered {status}: {reply}")
    if reply.get("handled"):
        reply["body"] = base64.b64decode(reply.get("body_base64", ""))
    return reply


def bridge_call(app: StandinApp, command: str, payload) -> dict:
    return web_request(app, "POST", "/ipc/" + command, json.dumps(payload).encode(),
                       {"Content-Type": "application/json", "Origin": ORIGIN}, "fetch")


def started(app: StandinApp) -> dict:
    app.wait_for_control()
    return app.wait_for_state(lambda state: state["navigations"] and state["navigation_results"], "the page load", 120)


def check_page_load(state: dict) -> list:
    failures = []
    if state["navigations"] != [PAGE]:
        failures.append(f"page loads: {state['navigations']}, not [{PAGE!r}]")
    if any(result["cancelled"] for result in state["navigation_results"]):
        failures.append(f"the window refused its own page: {state['navigation_results']}")
    if not any(f["uri"] == ORIGIN + "/*" for f in state["filters"]):
        failures.append(f"no request filter for {ORIGIN}/*: {state['filters']}")
    if not state["scripts"]:
        failures.append("no page scripts added before the page loads")
    calls = state["calls"]
    if "ICoreWebView2::Navigate" in calls and "ICoreWebView2::AddScriptToExecuteOnDocumentCreated" in calls:
        if calls.index("ICoreWebView2::Navigate") < calls.index("ICoreWebView2::AddScriptToExecuteOnDocumentCreated"):
            failures.append("the page was loaded before its scripts were added")
    if state["not_implemented"]:
        failures.append(f"the window asked for what the stand-in lacks: {state['not_implemented']}")
    return failures


CONTENT_TYPES = {".html": "text/html", ".js": "javascript", ".css": "text/css"}


def check_interface_files(app: StandinApp, interface: str) -> list:
    """Every file of the built interface, from memory, byte for byte (the page shell,
    the script, the style sheet, the fonts and the icon, some stored larger than they are)."""
    failures = []
    for folder, _, names in os.walk(interface):
        for name in names:
            path = os.path.join(folder, name)
            address = "/" + os.path.relpath(path, interface).replace(os.sep, "/")
            served = web_request(app, "GET", address)
            if not served.get("handled") or served["status"] != 200:
                failures.append(f"GET {address}: {served.get('status')} {served.get('why', '')}")
                continue
            if served["body"] != open(path, "rb").read():
                failures.append(f"GET {address}: {len(served['body'])} bytes unlike the built file")
            expected_type = CONTENT_TYPES.get(os.path.splitext(name)[1])
            if expected_type and expected_type not in served["headers"].get("Content-Type", ""):
                failures.append(f"GET {address}: content type {served['headers'].get('Content-Type')!r}")
    if not failures and not os.path.exists(os.path.join(interface, "index.html")):
        failures.append(f"no built interface in {interface}")
    return failures


def check_requests(app: StandinApp) -> list:
    failures = []
    # The bridge answers through the deferral, after the handler has returned.
    version = bridge_call(app, "plugin%3Aapp%7Cversion", {})
    if not version.get("handled") or version["status"] != 200 or not isinstance(json.loads(version["body"]), str):
        failures.append(f"plugin:app|version: {version}")
    calls = app.state()["calls"]
    if "ICoreWebView2WebResourceRequestedEventArgs::GetDeferral" not in calls:
        failures.append("the bridge call took no deferral")
    cases = [
        # (what, reply of the window: status or None when the window leaves it to the web view)
        ("an unknown command", lambda: bridge_call(app, "no_such_command", {}), 400),
        # Answered at once; the system handler runs after the reply (winebrowser is kept from running).
        ("opening an address", lambda: bridge_call(app, "plugin%3Aopener%7Copen_url",
                                                   {"url": "http://127.0.0.1:9/opened"}), 200),
        ("a bridge call by GET", lambda: web_request(app, "GET", "/ipc/plugin%3Aapp%7Cversion"), 405),
        ("a foreign address", lambda: web_request(app, "GET", "https://example.org/index.html"), None),
    ]
    for what, ask, expected in cases:
        reply = ask()
        got = reply["status"] if reply.get("handled") else None
        if got != expected:
            failures.append(f"{what}: answered {got}, not {expected} ({reply.get('why', '')})")
    return failures


def check_settings(state: dict) -> list:
    failures = []
    settings = state["settings"]
    if settings.get("IsStatusBarEnabled") is not False:
        failures.append(f"status bar not turned off: {settings}")
    keys_off = settings.get("AreBrowserAcceleratorKeysEnabled") is False
    if not keys_off and not state["events"].get("AcceleratorKeyPressed"):
        failures.append("the browser's keys (F5, Ctrl+R, Ctrl+P) are neither off nor handled")
    if settings.get("AreDevToolsEnabled") is not False:
        failures.append(f"developer tools not turned off: {settings}")
    # The runtime's default lets drops through too: only the call shows the window asked.
    if {"call": "put_AllowExternalDrop", "value": True} not in state["controller_calls"]:
        failures.append(f"drops to the page not turned on: {state['controller_calls']}")
    return failures


def check_context_menus(app: StandinApp) -> list:
    failures = []
    items = [{"name": name} for name in BROWSER_ENTRIES + EDITING_ENTRIES + ["inspectElement"]]
    for context, keeps_editing in [("page", False), ("link", False), ("editable", True)]:
        status, menu = app.control("POST", "/raise/context-menu", {"context": context, "items": items})
        if status != 200 or "items" not in menu:
            failures.append(f"{context} context menu: {status} {menu}")
            continue
        shown = [] if menu["handled"] else menu["items"]
        kept = [name for name in BROWSER_ENTRIES + ["inspectElement"] if name in shown]
        if kept:
            failures.append(f"{context} context menu keeps {kept}")
        if keeps_editing and not all(name in shown for name in ["cut", "copy", "paste", "selectAll"]):
            failures.append(f"{context} context menu lost its editing entries: {shown}")
    return failures


def check_window(state: dict, dpi: int) -> list:
    window = state["window"]
    expected = {"client_width": 1600 * dpi // 96, "client_height": 900 * dpi // 96, "dpi": dpi, "visible": True,
                "title": "quillmark"}
    failures = [f"window {key}: {window.get(key)!r}, not {value!r}" for key, value in expected.items()
                if window.get(key) != value]
    bounds = state["controller"].get("bounds")
    if bounds != [0, 0, expected["client_width"], expected["client_height"]]:
        failures.append(f"web view bounds {bounds}, not the client area")
    return failures


def client_bounds(window: dict) -> list:
    return [0, 0, window["client_width"], window["client_height"]]


def calls_since(app: StandinApp, before: int) -> list:
    return app.state()["controller_calls"][before:]


def check_minimise_and_restore(app: StandinApp) -> list:
    """Minimised, the web view is hidden; restored, shown again over the client area."""
    failures = []
    before = len(app.state()["controller_calls"])
    status, reply = app.control("POST", "/window/show", {"command": "minimize"})
    if status != 200 or not reply.get("window", {}).get("iconic"):
        return [f"the window did not minimise: {reply}"]
    calls = calls_since(app, before)
    if {"call": "put_IsVisible", "value": False} not in calls:
        failures.append(f"minimised, the web view was not hidden: {calls}")
    before += len(calls)
    status, reply = app.control("POST", "/window/show", {"command": "restore"})
    window = reply.get("window", {})
    if status != 200 or window.get("iconic") is not False:
        return failures + [f"the window was not restored: {reply}"]
    calls = calls_since(app, before)
    shown = {"call": "put_IsVisible", "value": True}
    if shown not in calls:
        failures.append(f"restored, the web view was not shown: {calls}")
    elif {"call": "put_Bounds", "value": client_bounds(window)} not in calls[calls.index(shown):]:
        failures.append(f"restored, the web view was not fitted to {client_bounds(window)}: {calls}")
    return failures


def check_maximised_minimise_and_restore(app: StandinApp) -> list:
    """A maximised window minimised and brought back comes back maximised, and its web
    view is shown again over the client area (not only on a restore to normal size).
    The window is left at its normal size."""
    failures = []
    status, reply = app.control("POST", "/window/show", {"command": "maximize"})
    if status != 200 or not reply.get("window", {}).get("maximized"):
        return [f"the window did not maximise: {reply}"]
    try:
        status, reply = app.control("POST", "/window/show", {"command": "minimize"})
        if status != 200 or not reply.get("window", {}).get("iconic"):
            return [f"the maximised window did not minimise: {reply}"]
        if app.state()["controller"].get("is_visible") is not False:
            failures.append("minimised from maximised, the web view was not hidden")
        before = len(app.state()["controller_calls"])
        status, reply = app.control("POST", "/window/show", {"command": "restore"})
        window = reply.get("window", {})
        if status != 200 or window.get("iconic") is not False or not window.get("maximized"):
            return failures + [f"the window did not come back maximised: {reply}"]
        calls = calls_since(app, before)
        shown = {"call": "put_IsVisible", "value": True}
        if shown not in calls or app.state()["controller"].get("is_visible") is not True:
            failures.append(f"back maximised, the web view stays hidden: {calls}")
        elif {"call": "put_Bounds", "value": client_bounds(window)} not in calls[calls.index(shown):]:
            failures.append(f"back maximised, the web view was not fitted to {client_bounds(window)}: {calls}")
    finally:
        app.control("POST", "/window/show", {"command": "restore"})
    return failures


def check_focus(app: StandinApp) -> list:
    """The keyboard focus the window takes goes on to the web view."""
    before = len(app.state()["controller_calls"])
    status, reply = app.control("POST", "/window/focus")
    if status != 200 or not reply.get("window", {}).get("focused"):
        return [f"the window did not take the focus: {reply}"]
    calls = calls_since(app, before)
    if not any(call["call"] == "MoveFocus" for call in calls):
        return [f"the focus was not handed to the web view: {calls}"]
    return []


def check_dpi_change(app: StandinApp) -> list:
    """Moved to a monitor of 144 DPI, the window takes the rectangle the system suggests
    and the web view follows its client area; moved back, it is as before."""
    failures = []
    window = app.state()["window"]
    left, top, right, bottom = window["outer"]
    for dpi, scale in [(144, 1.5), (96, 1.0)]:
        width, height = (right - left) * scale, (bottom - top) * scale
        suggested = [left + 10, top + 10, left + 10 + int(width), top + 10 + int(height)]
        status, reply = app.control("POST", "/window/dpi-changed", {"dpi": dpi, "rect": suggested})
        moved = reply.get("window", {})
        if status != 200 or moved.get("outer") != suggested:
            failures.append(f"at {dpi} DPI the window is at {moved.get('outer')}, not the suggested {suggested}")
            continue
        bounds = app.state()["controller"].get("bounds")
        if bounds != client_bounds(moved):
            failures.append(f"at {dpi} DPI the web view's bounds are {bounds}, not the client area {client_bounds(moved)}")
    return failures


def check_navigation_and_windows(app: StandinApp) -> list:
    failures = []
    cases = [("https://example.org/", False, True), ("https://example.org/", True, True),
             ("http://quillmark.localhost.example.org/", False, True), (PAGE, False, False)]
    for uri, frame, refused in cases:
        status, reply = app.control("POST", "/raise/navigation-starting",
                                    {"uri": uri, "user_initiated": True, "frame": frame})
        if status != 200 or reply.get("cancelled") != refused:
            failures.append(f"{'frame ' if frame else ''}navigation to {uri}: {reply}, cancelled should be {refused}")
    status, reply = app.control("POST", "/raise/new-window", {"uri": "https://example.org/", "user_initiated": True})
    if status != 200 or reply != {"handled": True, "new_window": False, "controllers_created": 0}:
        failures.append(f"new window: {reply}, not handled without a new web view")
    return failures


UNRESPONSIVE_NOTE = "does not answer"


def check_unresponsive_page(app: StandinApp) -> list:
    """A page reported unresponsive (the runtime repeats the report) is left to recover:
    nothing reloads it and the same page goes on answering its bridge calls. The report
    goes to standard error once per spell (counted when the program has ended); the
    page's next request ends the spell."""
    before = app.state()
    failures = []
    for spell in range(2):
        for _ in range(2 - spell):
            status, reply = app.control("POST", "/raise/process-failed", {"kind": "render_process_unresponsive"})
            if status != 200 or not reply.get("handlers"):
                return [f"unresponsive report: {reply} (no handler for ProcessFailed)"]
        # Answered after anything the reports queued on the UI thread has run.
        version = bridge_call(app, "plugin%3Aapp%7Cversion", {})
        if not version.get("handled") or version["status"] != 200:
            failures.append(f"after the reports the page's bridge call got {version}")
    after = app.state()
    if after["reloads"] != before["reloads"] or after["navigations"] != before["navigations"]:
        failures.append(f"an unresponsive page was loaded again: reloads {before['reloads']} -> {after['reloads']}, "
                        f"navigations {after['navigations']}")
    return failures


def check_render_process_failure(app: StandinApp) -> list:
    before = app.state()["reloads"]
    status, reply = app.control("POST", "/raise/process-failed", {"kind": "render_process_exited"})
    if status != 200 or not reply.get("ok") or not reply.get("handlers"):
        return [f"render process failure: {reply} (no handler for ProcessFailed)"]
    try:
        app.wait_for_state(lambda state: state["reloads"] > before, "a reload after the render process failed", 15)
    except AssertionError as error:
        return [str(error)[:300]]
    bridge_call(app, "plugin%3Aapp%7Cversion", {})
    reloads = app.state()["reloads"] - before
    return [] if reloads == 1 else [f"the render process's exit reloaded the page {reloads} times, not once"]


def check_browser_process_failure(app: StandinApp) -> list:
    """The browser process's end takes every web view with it: the window tells the user
    (in Chinese and English) and the program ends as a failed run."""
    status, reply = app.control("POST", "/raise/process-failed", {"kind": "browser_process_exited"})
    if status != 200 or not reply.get("handlers"):
        return [f"browser process failure: {reply} (no handler for ProcessFailed)"]

    def message_box(state):
        return next((w for w in state["thread_windows"] if w["class"] == "#32770" and w["visible"]), None)

    box = message_box(app.wait_for_state(message_box, "a message box after the browser process ended", 30))
    failures = []
    if not any("\u4e00" <= c <= "\u9fff" for c in box["text"]) or "WebView2" not in box["text"]:
        failures.append(f"the box says {box['text']!r}, not in Chinese and English")
    app.control("POST", "/close", {"window": box["window"]})
    code, stderr = app.end(60)
    if code is None:
        failures.append("after the box the program did not end within 60 s")
    elif code != 101:
        failures.append(f"after the box the program ended with {code}, not 101: {stderr[-500:]}")
    return failures


FAILURE_PAGE = ORIGIN + "/__reload-failed"
FAILURE_PAGE_NOTE = "no more reloads"


def check_render_process_keeps_exiting(app: StandinApp) -> list:
    """A render process that ends again after every reload: the page is loaded again as
    often as the bound allows and no more, then the window, still open, shows the
    failure page; a further end leaves that page alone. The page's link to the window's
    page starts afresh: the next end reloads at once."""
    before = app.state()
    status, reply = app.control("POST", "/raise/process-failed",
                                {"kind": "render_process_exited", "keeps_exiting": True})
    if status != 200 or not reply.get("handlers"):
        return [f"render process failure: {reply} (no handler for ProcessFailed)"]
    # The reloads are spaced out by a few seconds; the failure page comes after the last.
    state = app.wait_for_state(lambda s: s["navigation_results"][-1]["uri"] == FAILURE_PAGE or
                               s["reloads"] - before["reloads"] > 3, "the failure page", 60)
    failures = []
    reloads, exits = state["reloads"] - before["reloads"], state["render_exits"] - before["render_exits"]
    if (reloads, exits) != (3, 4):
        failures.append(f"{reloads} reloads for {exits} ends of the render process, not 3 for 4")
    shown = state["navigation_results"][-1]
    if not state["window"].get("visible") or shown["uri"] != FAILURE_PAGE or shown["cancelled"]:
        failures.append(f"the failure page is not shown: {state['window']} {state['navigation_results'][-1:]}")
    page = web_request(app, "GET", "/__reload-failed", context="document")
    text = page.get("body", b"").decode("utf-8", "replace")
    if page.get("status") != 200 or "text/html" not in page.get("headers", {}).get("Content-Type", ""):
        failures.append(f"the failure page answered {page.get('status')} {page.get('headers')}")
    elif "重新載入" not in text or f'href="{PAGE}"' not in text:
        failures.append(f"the failure page has no link 重新載入 to {PAGE}: {text[:600]}")

    # One more end, and the render process now stays up after a reload.
    app.control("POST", "/raise/process-failed", {"kind": "render_process_exited"})
    bridge_call(app, "plugin%3Aapp%7Cversion", {})  # after what the end queued has run
    after = app.state()
    if after["reloads"] != state["reloads"] or after["navigations"] != state["navigations"]:
        failures.append(f"an end after the failure page loaded again: {after['navigations'][-3:]}, "
                        f"{after['reloads'] - state['reloads']} reloads")

    status, reply = app.control("POST", "/raise/navigation-starting", {"uri": PAGE, "user_initiated": True})
    if status != 200 or reply.get("cancelled"):
        failures.append(f"the failure page's link to {PAGE} was refused: {reply}")
    app.control("POST", "/raise/process-failed", {"kind": "render_process_exited"})
    try:
        app.wait_for_state(lambda s: s["reloads"] > after["reloads"], "a reload after the link was followed", 15)
    except AssertionError as error:
        failures.append(str(error)[:300])
    return failures


def drop_stored_records(app: StandinApp, db: str) -> dict:
    """The records of an earlier run in this prefix gone, so that the run's own are counted."""
    return bridge_call(app, "plugin%3Asql%7Cexecute", {"db": db, "query": "DROP TABLE IF EXISTS closing_check",
                                                       "values": []})


def check_session_end(wine: WinePrefix, app: StandinApp) -> list:
    """At a logoff the window agrees that the session may end; once WM_ENDSESSION (TRUE)
    has returned, the database file alone holds every record, while the process may
    still run (the system may end it at any moment then). A cancelled end (FALSE)
    changes nothing: the page's database stays open."""
    loaded = bridge_call(app, "plugin%3Asql%7Cload", {"db": "sqlite:quillmark.db"})
    if not loaded.get("handled") or loaded["status"] != 200:
        return [f"plugin:sql|load: {loaded}"]
    db = json.loads(loaded["body"])
    status, reply = app.control("POST", "/window/end-session", {"ending": False})
    if status != 200 or not reply.get("agreed"):
        return [f"asked whether the session may end, the window answered {reply}"]
    dropped = drop_stored_records(app, db)
    if dropped.get("status") != 200:
        return [f"after a cancelled end of the session the database is gone: {dropped.get('body')}"]
    failures = store_records(app)
    if failures:
        return failures
    status, reply = app.control("POST", "/window/end-session", {"ending": True})
    if status != 200 or not reply.get("agreed"):
        return [f"at the end of the session the window answered {reply}"]
    return check_database_closed(wine)


def check_end_after_session(app: StandinApp) -> list:
    """Closed after the session's end, the program ends with 0; its standard error told
    once that the failure page replaced the reloads."""
    status, reply = app.control("POST", "/close")
    if status != 200 or not reply.get("ok"):
        return [f"closing after the session's end: {reply}"]
    code, stderr = app.end(60)
    if code != 0:
        return [f"closed after the session's end, the program ended with {code}: {stderr[-500:]}"]
    notes = stderr.count(FAILURE_PAGE_NOTE)
    return [] if notes == 1 else [f"{notes} notes of the failure page on standard error, not 1: {stderr[-800:]}"]


def check_session_end_by_system(wine: WinePrefix, app: StandinApp) -> list:
    """The session ended as Wine ends it (`wineboot --end-session`: every window asked,
    then told, then the processes ended): once that has returned, the database file
    alone holds every record."""
    loaded = bridge_call(app, "plugin%3Asql%7Cload", {"db": "sqlite:quillmark.db"})
    if not loaded.get("handled") or loaded["status"] != 200:
        return [f"plugin:sql|load: {loaded}"]
    dropped = drop_stored_records(app, json.loads(loaded["body"]))
    failures = [f"dropping the earlier records: {dropped.get('body')}"] if dropped.get("status") != 200 else []
    failures = failures or store_records(app)
    if failures:
        return failures
    ended = subprocess.run(["wineboot", "--end-session"], env=wine.env, capture_output=True, timeout=120)
    if ended.returncode != 0:
        return [f"wineboot --end-session ended with {ended.returncode}: {ended.stderr[-500:]!r}"]
    return check_database_closed(wine)


def app_data_folder(wine: WinePrefix) -> str:
    """%APPDATA%\\app.quillmark.desktop of the prefix: the database, the inbox and the store files."""
    return os.path.join(wine.path, "drive_c", "users", getpass.getuser(), "AppData", "Roaming",
                        "app.quillmark.desktop")


STORED_SLIPS = 40


def store_records(app: StandinApp) -> list:
    """Records stored through the page's bridge calls, as the interface stores them."""
    loaded = bridge_call(app, "plugin%3Asql%7Cload", {"db": "sqlite:quillmark.db"})
    if not loaded.get("handled") or loaded["status"] != 200:
        return [f"plugin:sql|load: {loaded}"]
    db = json.loads(loaded["body"])
    statements = [("CREATE TABLE IF NOT EXISTS closing_check (id INTEGER PRIMARY KEY, note TEXT NOT NULL)", [])]
    statements += [("INSERT INTO closing_check (note) VALUES ($1)", [f"slip {n}"]) for n in range(STORED_SLIPS)]
    for query, values in statements:
        done = bridge_call(app, "plugin%3Asql%7Cexecute", {"db": db, "query": query, "values": values})
        if not done.get("handled") or done["status"] != 200:
            return [f"plugin:sql|execute {query!r}: {done}"]
    return []


def check_database_closed(wine: WinePrefix) -> list:
    """After the window closed, the database file alone holds every record (nothing is
    left in a write-ahead log beside it)."""
    folder = app_data_folder(wine)
    failures = []
    left = [name for name in ("quillmark.db-wal",) if os.path.exists(os.path.join(folder, name))]
    if left:
        failures.append(f"left beside the database: {left}")
    scratch = tempfile.mkdtemp(prefix="quillmark-db-")
    try:
        copy = shutil.copy(os.path.join(folder, "quillmark.db"), os.path.join(scratch, "quillmark.db"))
        with sqlite3.connect(copy) as connection:
            notes = [row[0] for row in connection.execute("SELECT note FROM closing_check ORDER BY id")]
        if notes != [f"slip {n}" for n in range(STORED_SLIPS)]:
            failures.append(f"the database file alone holds {len(notes)} of {STORED_SLIPS} records")
    except (OSError, sqlite3.Error) as error:
        failures.append(f"the database file alone: {error}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return failures


def folder_snapshot(folder: str) -> dict:
    """{relative path: (size, modification time, SHA-256)} of every file below `folder`."""
    snapshot = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            info = os.stat(path)
            digest = hashlib.sha256(open(path, "rb").read()).hexdigest()
            snapshot[os.path.relpath(path, folder)] = (info.st_size, info.st_mtime_ns, digest)
    return snapshot


def x_windows_named(name: str) -> list:
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True,
                           text=True)
    return found.stdout.split()


def check_second_start(wine: WinePrefix, first: StandinApp, exe: str, loader: str) -> list:
    """A second start on the folders in use brings the running window forward (restored
    from minimised, the foreground window) and ends with 0 within seconds, opening no
    window of its own and leaving the running program's files as they were."""
    failures = []
    status, reply = first.control("POST", "/window/show", {"command": "minimize"})
    if status != 200 or not reply.get("window", {}).get("iconic"):
        return [f"the first window did not minimise: {reply}"]
    files = folder_snapshot(app_data_folder(wine))
    second = StandinApp(wine, exe, loader)
    code, stderr = second.end(30)
    if code != 0:
        failures.append(f"the second start ended with {code}, not 0 within 30 s: {stderr[-800:]}")
    if os.path.exists(second.port_file):
        failures.append("the second start made a web view of its own")
    try:
        window = first.wait_for_state(lambda state: not state["window"].get("iconic") and state["window"].get(
            "foreground"), "the first window restored and in the foreground", 15)["window"]
        if window["client_width"] == 0 or not window["visible"]:
            failures.append(f"the first window came back without its size: {window}")
    except AssertionError as error:
        failures.append(str(error)[:600])
    shown = x_windows_named("quillmark")
    if len(shown) != 1:
        failures.append(f"{len(shown)} windows named quillmark on the display, not 1")
    if folder_snapshot(app_data_folder(wine)) != files:
        failures.append("the second start changed the running program's files")
    return failures


def check_second_start_behind(wine: WinePrefix, first: StandinApp, exe: str, loader: str) -> list:
    """A second start while the running window is open but behind another program's
    window (not minimised) brings it to the foreground too."""
    failures = []
    other = wine.start("notepad")
    try:
        window = first.wait_for_state(lambda state: not state["window"].get("foreground"),
                                      "the window behind another program's", 60)["window"]
        if window.get("iconic") or not window.get("visible"):
            return [f"behind the other window, the window is not open: {window}"]
        second = StandinApp(wine, exe, loader)
        code, stderr = second.end(30)
        if code != 0:
            failures.append(f"the second start ended with {code}, not 0 within 30 s: {stderr[-800:]}")
        try:
            first.wait_for_state(lambda state: state["window"].get("foreground"),
                                 "the window in the foreground in front of the other program's", 15)
        except AssertionError as error:
            failures.append(str(error)[:600])
    finally:
        other.kill()
        other.communicate()
    return failures


def closed_with_zero(app: StandinApp, when: str, unresponsive_notes: int = 0) -> list:
    status, reply = app.control("POST", "/close")
    if status != 200 or not reply.get("ok"):
        app.kill()
        return [f"closing {when}: {reply}"]
    code, stderr = app.end(60)
    if code is None:
        return [f"closed {when}, the program did not end within 60 s"]
    if code != 0:
        return [f"closed {when}, the program ended with {code}: {stderr[-500:]}"]
    notes = stderr.count(UNRESPONSIVE_NOTE)
    if notes != unresponsive_notes:
        return [f"{notes} notes of an unresponsive page on standard error, not {unresponsive_notes}: {stderr[-800:]}"]
    return []


def guarded(name: str, failures: list, check) -> None:
    try:
        failures.extend(f"{name}: {failure}" for failure in check())
    except (AssertionError, OSError, KeyError, ValueError) as error:
        failures.append(f"{name}: {error}")


def run_checks(exe: str, loader: str, interface: str) -> list:
    with display_of(3200, 2000) as display:
        os.environ["DISPLAY"] = display
        return checks_in_prefix(exe, loader, interface)


def checks_in_prefix(exe: str, loader: str, interface: str) -> list:
    failures = []
    with WinePrefix() as wine:
        app = StandinApp(wine, exe, loader)
        try:
            state = started(app)
            guarded("page load", failures, lambda: check_page_load(state))
            guarded("interface files", failures, lambda: check_interface_files(app, interface))
            guarded("requests", failures, lambda: check_requests(app))
            guarded("settings", failures, lambda: check_settings(app.state()))
            guarded("context menu", failures, lambda: check_context_menus(app))
            guarded("96 DPI", failures, lambda: check_window(app.state(), 96))
            guarded("minimise and restore", failures, lambda: check_minimise_and_restore(app))
            guarded("maximised, minimised and restored", failures, lambda: check_maximised_minimise_and_restore(app))
            guarded("focus", failures, lambda: check_focus(app))
            guarded("DPI change", failures, lambda: check_dpi_change(app))
            guarded("navigation", failures, lambda: check_navigation_and_windows(app))
            guarded("unresponsive page", failures, lambda: check_unresponsive_page(app))
            guarded("process failure", failures, lambda: check_render_process_failure(app))
            guarded("records", failures, lambda: store_records(app))
            # Two spells of an unresponsive page: two notes.
            guarded("close after start-up", failures, lambda: closed_with_zero(app, "after start-up", 2))
            guarded("database closed", failures, lambda: check_database_closed(wine))
        except AssertionError as error:
            failures.append(f"start: {error}")
        finally:
            app.kill()

        # Closed while the web view is still being made, and while the hidden window waits
        # for its page scripts.
        for hold, moment in [("controller", "while the web view was made"), ("scripts", "before the page scripts")]:
            app = StandinApp(wine, exe, loader, hold=hold)
            try:
                app.wait_for_control()
                app.wait_for_state(lambda state: state["held"] == hold and state["window"], f"the held {hold}")
                guarded(f"close {moment}", failures, lambda: closed_with_zero(app, moment))
            except AssertionError as error:
                failures.append(f"close {moment}: {error}")
            finally:
                if app.process.poll() is None:
                    app.control("POST", "/release")
                app.kill()

        app = StandinApp(wine, exe, loader)
        try:
            started(app)
            guarded("second start", failures, lambda: check_second_start(wine, app, exe, loader))
            guarded("second start behind another window", failures,
                    lambda: check_second_start_behind(wine, app, exe, loader))
        except AssertionError as error:
            failures.append(f"second start: {error}")
        finally:
            app.kill()

        app = StandinApp(wine, exe, loader)
        try:
            started(app)
            guarded("render process keeps ending", failures, lambda: check_render_process_keeps_exiting(app))
            guarded("session end", failures, lambda: check_session_end(wine, app))
            guarded("close after the session end", failures, lambda: check_end_after_session(app))
        except AssertionError as error:
            failures.append(f"render process keeps ending: {error}")
        finally:
            app.kill()

        app = StandinApp(wine, exe, loader)
        try:
            started(app)
            guarded("browser process failure", failures, lambda: check_browser_process_failure(app))
        except AssertionError as error:
            failures.append(f"browser process failure: {error}")
        finally:
            app.kill()

        set_dpi(wine, 144)
        app = StandinApp(wine, exe, loader)
        try:
            state = started(app)
            guarded("144 DPI", failures, lambda: check_window(app.wait_for_state(
                lambda s: s["window"].get("visible"), "the window shown"), 144))
            guarded("close at 144 DPI", failures, lambda: closed_with_zero(app, "at 144 DPI"))
        except AssertionError as error:
            failures.append(f"144 DPI: {error}")
        finally:
            app.kill()

        # Last in this prefix: the system's end of the session ends its processes.
        app = StandinApp(wine, exe, loader)
        try:
            started(app)
            guarded("session ended by the system", failures, lambda: check_session_end_by_system(wine, app))
        except AssertionError as error:
            failures.append(f"session ended by the system: {error}")
        finally:
            app.kill()
    return failures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True, help="the stand-in's WebView2Loader.dll")
    parser.add_argument("--interface", required=True, help="the built interface (dist/quillmark/browser)")
    args = parser.parse_args()
    start = time.monotonic()
    failures = run_checks(args.exe, args.loader, args.interface)
    print(f"standin_window_test: {time.monotonic() - start:.0f} s")
    return report("standin_window_test", failures)


if __name__ == "__main__":
    sys.exit(main())
