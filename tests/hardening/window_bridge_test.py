#!/usr/bin/env python3
"""The bridge of the real window (the WebDriver build under Xvfb): a deep payload is
refused with its text and the window goes on answering; the preflight answer may be
kept by the web view, so that calls do not each pay a second round trip.

    window_bridge_test.py --webdriver-app build/quillmark-webdriver"""

import argparse
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "window"))
import test_session  # noqa: E402
import window_test  # noqa: E402

# An OPTIONS fetch is itself preflighted; its own answer is the preflight answer.
PREFLIGHT_ANSWER = """
fetch('ipc://localhost/' + encodeURIComponent('plugin:app|version'), {method: 'OPTIONS'})
  .then((r) => done({status: r.status, maxAge: r.headers.get('Access-Control-Max-Age')}),
        (e) => done({failed: String(e)}));
"""


class WindowBridge(window_test.PageSession):

    def test_deep_payload_is_refused_and_the_window_answers_on(self):
        deep = "[" * 100000 + "1" + "]" * 100000
        payload = json.loads('{"db": "sqlite:quillmark.db", "query": "SELECT 1", "values": []}')
        reply = self.driver.async_script(window_test.BRIDGE_CALL.replace("JSON.stringify(payload)", "payload"),
                                         "plugin:sql|select", "json",
                                         '{"db":"sqlite:quillmark.db","query":"SELECT 1","values":[' + deep + ']}')
        self.assertEqual(reply.get("status"), 400, reply)
        self.assertEqual(json.loads(reply["body"]),
                         "the arguments of command plugin:sql|select nest deeper than 128 levels")
        self.assertEqual(self.bridge("plugin:app|version", {}), (200, "0.1.0"))
        self.assertEqual(self.bridge("plugin:sql|load", {"db": "sqlite:quillmark.db"})[0], 200)
        self.assertEqual(self.bridge("plugin:sql|select", payload)[0], 200)

    def test_preflight_answer_may_be_kept(self):
        reply = self.driver.async_script(PREFLIGHT_ANSWER)
        self.assertEqual(reply, {"status": 204, "maxAge": "600"})
        self.assertEqual(self.bridge("plugin:app|version", {}), (200, "0.1.0"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--webdriver-app", required=True)
    args, rest = parser.parse_known_args()
    window_test.ARGS = argparse.Namespace(webdriver_app=os.path.abspath(args.webdriver_app))
    test_session.run_cases(__file__, rest)


if __name__ == "__main__":
    main()
