"""A long audit export in the window of the real quillmark.exe under Wine, with the stand-in
web view runtime beside it: while a few hundred MiB of slip images go into the zip, bridge calls
sent through the window's request handler (a records search through the SQL module, the phone
inbox listing, the device id) are answered, before the export's own reply.

    standin_export_test.py --exe quillmark.exe --loader standin/WebView2Loader.dll
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from frame_test import display_of  # noqa: E402
from standin_session import StandinApp  # noqa: E402
from standin_window_test import app_data_folder, bridge_call, started  # noqa: E402
from wine_session import WinePrefix, report  # noqa: E402

# Sparse files: made at once and read back fast, while the archive holds every byte of them.
SLIPS = 6
SLIP_BYTES = 40 * 1024 * 1024
WAIT = 120  # seconds: a guard against hanging, never a measure of speed


def windows_path(path: str) -> str:
    return "Z:" + path.replace("/", "\\")


def answered(reply: dict, what: str) -> dict:
    if not reply.get("handled") or reply.get("status") != 200:
        raise AssertionError(f"{what}: {reply}")
    return json.loads(reply["body"])


def check_calls_during_export(wine: WinePrefix, app: StandinApp) -> list:
    images = os.path.join(app_data_folder(wine), "images")
    os.makedirs(images, exist_ok=True)
    items = []
    for n in range(SLIPS):
        name = f"{n + 1:032x}.jpg"
        with open(os.path.join(images, name), "wb") as slip:
            slip.truncate(SLIP_BYTES)
        items.append({"image_path": name, "dispense_date": "2026-12-17", "hospital": "杏林醫院",
                      "patient_name": f"病患{n + 1}"})
    db = answered(bridge_call(app, "plugin%3Asql%7Cload", {"db": "sqlite:quillmark.db"}), "plugin:sql|load")
    folder = tempfile.mkdtemp(prefix="quillmark-standin-export-")
    try:
        destination = os.path.join(folder, "audit.zip")
        export = {}

        def run_export():
            try:
                export["reply"] = bridge_call(app, "export_audit_zip",
                                              {"destPath": windows_path(destination), "items": items})
            except (AssertionError, OSError) as error:
                export["reply"] = {"error": str(error)}
            export["ended"] = time.monotonic()

        exporter = threading.Thread(target=run_export)
        began = time.monotonic()
        exporter.start()
        # The archive is written under a temporary name beside its place until it is whole.
        deadline = time.monotonic() + WAIT
        while not os.listdir(folder) and exporter.is_alive() and time.monotonic() < deadline:
            time.sleep(0.02)
        if not os.listdir(folder) or os.path.exists(destination):
            exporter.join(WAIT)
            return [f"the export was not seen writing: {export.get('reply')}"]

        failures = []
        calls = [("plugin%3Asql%7Cselect", {"db": db, "query": "SELECT 1 AS one", "values": []}, [{"one": 1}]),
                 ("phone_list_inbox", {}, []),
                 ("get_device_id", {}, None)]
        for command, payload, expected in calls:
            start = time.monotonic()
            got = answered(bridge_call(app, command, payload), command)
            took = time.monotonic() - start
            if expected is not None and got != expected:
                failures.append(f"{command} during the export answered {got!r}")
            if "ended" in export or os.path.exists(destination):
                failures.append(f"{command} was answered only once the export had replied")
            print(f"during the export: {command} {took * 1000:.0f} ms", file=sys.stderr)

        exporter.join(WAIT)
        if exporter.is_alive():
            return failures + ["the export did not reply"]
        reply = export["reply"]
        if not reply.get("handled") or reply.get("status") != 200 or json.loads(reply["body"]) != {"written": SLIPS}:
            failures.append(f"the export answered {reply}")
        if os.listdir(folder) != ["audit.zip"]:
            failures.append(f"the export left {os.listdir(folder)}")
        print(f"export: {export['ended'] - began:.1f} s", file=sys.stderr)
        return failures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_checks(exe: str, loader: str) -> list:
    with display_of(1920, 1080) as display:
        os.environ["DISPLAY"] = display
        with WinePrefix() as wine:
            app = StandinApp(wine, exe, loader)
            try:
                started(app)
                return check_calls_during_export(wine, app)
            except (AssertionError, OSError, KeyError, ValueError) as error:
                return [str(error)]
            finally:
                app.kill()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--loader", required=True, help="the stand-in's WebView2Loader.dll")
    args = parser.parse_args()
    start = time.monotonic()
    failures = run_checks(args.exe, args.loader)
    print(f"standin_export_test: {time.monotonic() - start:.0f} s")
    return report("standin_export_test", failures)


if __name__ == "__main__":
    sys.exit(main())
