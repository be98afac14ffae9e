#!/usr/bin/env python3
"""A bridge round trip in the real window against fetching a static interface file of
the same size, both from the page through WebKit's custom schemes: the own command
phone_read_inbox_image (a JSON POST to ipc://, cross-origin) and a GET of index.html
from quillmark:// (the page's own origin, never cached). Rounds alternate so that both
sides see the same machine state; the figure is the ratio of the medians.

    window_bridge.py [--quick] [--webdriver-app build/quillmark-webdriver]

Drives the WebDriver build of the window under its own Xvfb and D-Bus session, as the
window tests do."""

import argparse
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "window"))
import window_test  # noqa: E402

MEASURE = """
const [rounds, calls, size] = arguments;
const own = async () => {
  const reply = await fetch('ipc://localhost/phone_read_inbox_image', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({name: 'bench.jpg'}),
  });
  if (reply.status !== 200 || (await reply.arrayBuffer()).byteLength !== size) throw 'own command: ' + reply.status;
};
const page = async () => {
  const reply = await fetch('quillmark://localhost/index.html', {cache: 'no-store'});
  if (reply.status !== 200 || (await reply.arrayBuffer()).byteLength !== size) throw 'static file: ' + reply.status;
};
const time = async (fn) => {
  const start = performance.now();
  for (let i = 0; i < calls; i++) await fn();
  return (performance.now() - start) * 1000 / calls;
};
(async () => {
  await own(); await page();
  const result = {own: [], page: []};
  for (let round = 0; round < rounds; round++) {
    result.own.push(await time(own));
    result.page.push(await time(page));
  }
  return result;
})().then(done, (error) => done({failed: String(error)}));
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--webdriver-app", default=os.path.join(root, "build", "quillmark-webdriver"))
    args = parser.parse_args()
    if os.environ.get("QUILLMARK_WINDOW_TEST_BUS") != "1":
        env = dict(os.environ, QUILLMARK_WINDOW_TEST_BUS="1")
        sys.exit(subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                 env=env))

    rounds, calls = (5, 40) if args.quick else (15, 200)
    size = os.path.getsize(os.path.join(root, "dist", "quillmark", "browser", "index.html"))
    xvfb, window_test.DISPLAY = window_test.start_xvfb()
    folders = window_test.UserFolders()
    log = open(os.path.join(folders.root, "webdriver.log"), "w+")
    driver = None
    try:
        driver = window_test.WebDriver(folders.env, os.path.abspath(args.webdriver_app), log)
        driver.call("POST", driver.session + "/timeouts", {"script": 600000})
        window_test.wait_until("the page", lambda: driver.script("return !!document.querySelector('app-root');"))
        # The inbox is emptied at start-up, so its file is written once the window runs.
        inbox = os.path.join(folders.data, "inbox")
        window_test.wait_until("the inbox", lambda: os.path.isdir(inbox))
        with open(os.path.join(inbox, "bench.jpg"), "wb") as out:
            out.write(b"x" * size)
        window_test.WAIT = 300  # the measuring script runs long; WebDriver calls wait this long
        result = driver.async_script(MEASURE, rounds, calls, size)
        if "failed" in result:
            print(f"window_bridge: {result['failed']}", file=sys.stderr)
            sys.exit(1)
        own, page = statistics.median(result["own"]), statistics.median(result["page"])
        print(f"round trip in the window, {size} bytes: own command {own:.0f} us, static interface file "
              f"{page:.0f} us, ratio {own / page:.2f} (target 1.10 or below)")
    finally:
        if driver is not None:
            driver.close()
        log.close()
        folders.remove()
        xvfb.terminate()
        xvfb.wait(timeout=window_test.WAIT)


if __name__ == "__main__":
    main()
