"""The window of the real quillmark.exe under Wine, with the stand-in web view runtime
(tests/webview2_standin) beside a copy of it, on an X display of its own: its page
load, the interface and the bridge answered by the window's own request handler, the
settings and menus it gives the web view, its size at 96 and 144 DPI, the navigations
and windows it refuses, what it does when a browser process fails, and its exit when
closed during start-up and after it.

    standin_window_test.py --exe quillmark.exe --loader standin/WebView2Loader.dll --interface dist/quillmark/browser
"""

import argparse
import base64
import json
import os
import sys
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


def check_render_process_failure(app: StandinApp) -> list:
    before = app.state()["reloads"]
    status, reply = app.control("POST", "/raise/process-failed", {"kind": "render_process_exited"})
    if status != 200 or not reply.get("ok") or not reply.get("handlers"):
        return [f"render process failure: {reply} (no handler for ProcessFailed)"]
    try:
        app.wait_for_state(lambda state: state["reloads"] > before, "a reload after the render process failed", 15)
    except AssertionError as error:
        return [str(error)[:300]]
    return []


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


def closed_with_zero(app: StandinApp, when: str) -> list:
    status, reply = app.control("POST", "/close")
    if status != 200 or not reply.get("ok"):
        app.kill()
        return [f"closing {when}: {reply}"]
    code, stderr = app.end(60)
    if code is None:
        return [f"closed {when}, the program did not end within 60 s"]
    if code != 0:
        return [f"closed {when}, the program ended with {code}: {stderr[-500:]}"]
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
            guarded("navigation", failures, lambda: check_navigation_and_windows(app))
            guarded("process failure", failures, lambda: check_render_process_failure(app))
            guarded("close after start-up", failures, lambda: closed_with_zero(app, "after start-up"))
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
