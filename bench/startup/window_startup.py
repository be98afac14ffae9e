#!/usr/bin/env python3
"""Start-up of the real window to a usable search screen, and one search, on an empty data
folder and on one holding many records (bench/records/seed-records.mjs), side by side:

  start     from launching the window until the pharmacist chooser can be used
  to search from then until a pharmacist is chosen (on the empty folder the first one is
            added), the records tab is open and "查詢" is enabled
  search    from pressing "查詢" (no filter) until its rows show ("無符合資料" when empty)

    window_startup.py [--quick] [--webdriver-app build/quillmark-webdriver]

--quick: 3,000 records, one round; otherwise 100,000 records, three rounds (medians).
Drives the WebDriver build of the window under its own Xvfb and D-Bus session, as the
window tests do; the times include WebDriver's polling (50 ms steps)."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import shutil
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "window"))
import window_test  # noqa: E402

SEARCH_BUTTON = "app-prescription-search form.filters button[type=submit]"

# Presses "查詢" and times in the page until the table shows its answer: the rows of a page
# and the pager's text, or the empty message, once the load has begun.
PRESS_SEARCH = """
const [wanted] = arguments;
const view = document.querySelector('app-prescription-search');
const button = view.querySelector('form.filters button[type=submit]');
let loading = false, started = 0;
const shown = () => {
  const rows = view.querySelectorAll('tr.result-row').length;
  return wanted === 0 ? view.querySelector('td.empty') !== null && rows === 0 : rows === wanted;
};
const watch = new MutationObserver(() => {
  loading ||= view.querySelector('.p-datatable-mask') !== null;
  if (loading && shown()) { watch.disconnect(); done(performance.now() - started); }
});
watch.observe(view, {subtree: true, childList: true, characterData: true, attributes: true});
started = performance.now();
button.click();
"""


def poll(driver, what, source, every=0.05):
    return window_test.wait_until(what, lambda: driver.script(source), every=every)


def one_start(webdriver_app, folders, records):
    log = open(os.path.join(folders.root, "webdriver.log"), "w+")
    driver = None
    try:
        launched = time.monotonic()
        driver = window_test.WebDriver(folders.env, webdriver_app, log)
        ready = ".identity-dialog .user-button" if records else '.identity-dialog input[name="new_name"]'
        poll(driver, "the chooser", f"return document.querySelector({ready!r}) !== null;")
        chooser = time.monotonic()
        if not records:
            driver.send_text('.identity-dialog input[name="new_name"]', "王藥師")
            driver.click('.identity-dialog button[type="submit"]')
            poll(driver, "the new pharmacist", "return document.querySelector('.identity-dialog .user-button') !== null;")
        driver.click(".identity-dialog .user-button")
        poll(driver, "the chooser closing", "return document.querySelector('.identity-dialog') === null;")
        driver.click('nav.side .tab[data-tab="search"]')
        poll(driver, "查詢 enabled", f"const b = document.querySelector({SEARCH_BUTTON!r}); return !!b && !b.disabled;")
        usable = time.monotonic()
        search_ms = driver.async_script(PRESS_SEARCH, min(records, 20))
        return {"start": chooser - launched, "to search": usable - chooser, "search": search_ms / 1000}
    finally:
        if driver is not None:
            driver.close()
        log.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--webdriver-app", default=os.path.join(root, "build", "quillmark-webdriver"))
    args = parser.parse_args()
    if os.environ.get("QUILLMARK_WINDOW_TEST_BUS") != "1":
        env = dict(os.environ, QUILLMARK_WINDOW_TEST_BUS="1")
        sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                 env=env))

    count, rounds = (3000, 1) if args.quick else (100_000, 3)
    seeded = tempfile.mkdtemp(prefix="quillmark-window-records-")
    xvfb = None
    try:
        subprocess.run(["node", os.path.join(root, "bench", "records", "seed-records.mjs"), seeded, str(count)],
                       check=True, stdout=subprocess.DEVNULL)
        xvfb, window_test.DISPLAY = window_test.start_xvfb()
        times = {0: [], count: []}
        for _ in range(rounds):
            for records in (0, count):
                folders = window_test.UserFolders()
                if records:
                    folders.env["XDG_DATA_HOME"] = os.path.join(seeded, "data")
                    folders.env["XDG_CONFIG_HOME"] = os.path.join(seeded, "config")
                try:
                    times[records].append(one_start(os.path.abspath(args.webdriver_app), folders, records))
                finally:
                    folders.remove()
        for records, runs in times.items():
            medians = {step: statistics.median(run[step] for run in runs) for step in runs[0]}
            print(f"window with {records} records: " + ", ".join(f"{step} {value:.2f} s" for step, value in medians.items()))
        empty, full = (statistics.median(sum(run.values()) for run in times[n]) for n in (0, count))
        print(f"window start-up and one search: {count} records {full:.2f} s, empty folder {empty:.2f} s, "
              f"ratio {full / empty:.2f}")
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait(timeout=window_test.WAIT)
        shutil.rmtree(seeded, ignore_errors=True)


if __name__ == "__main__":
    main()
