"""The real quillmark.exe under Wine with the stand-in web view runtime beside it:
a copy of the executable and the stand-in's WebView2Loader.dll in a folder of their
own, started in a Wine prefix, and the stand-in's control server on 127.0.0.1."""

import http.client
import json
import os
import shutil
import subprocess
import tempfile
import time

from wine_session import wait_for_end


class StandinApp:
    """One run of the program; `control` talks to the stand-in inside it."""

    def __init__(self, wine, exe: str, loader: str, hold: str = ""):
        self.folder = tempfile.mkdtemp(prefix="quillmark-standin-")
        shutil.copy(exe, os.path.join(self.folder, "quillmark.exe"))
        shutil.copy(loader, os.path.join(self.folder, "WebView2Loader.dll"))
        self.port_file = os.path.join(self.folder, "port")
        self.env = dict(wine.env)
        self.env["QUILLMARK_STANDIN_PORT_FILE"] = "Z:" + self.port_file.replace("/", "\\")
        # The URL opener's system handler would start a browser on the machine.
        self.env["WINEDLLOVERRIDES"] = self.env.get("WINEDLLOVERRIDES", "") + ";winebrowser.exe=d"
        if hold:
            self.env["QUILLMARK_STANDIN_HOLD"] = hold
        # Wine passes the environment on to the Windows process.
        self.process = subprocess.Popen(["wine", os.path.join(self.folder, "quillmark.exe")], env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, errors="replace")
        self.port = None

    def wait_for_control(self, timeout: float = 120) -> None:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.port_file):
                self.port = int(open(self.port_file).read().strip())
                return
            if self.process.poll() is not None:
                _, stderr = self.process.communicate()
                raise AssertionError(f"quillmark.exe ended with {self.process.returncode} before the stand-in "
                                     f"started: {stderr[-2000:]}")
            time.sleep(0.2)
        raise AssertionError(f"no stand-in port file within {timeout} s")

    def control(self, method: str, path: str, body=None, timeout: float = 60):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            payload = None if body is None else json.dumps(body)
            connection.request(method, path, body=payload,
                               headers={"Content-Type": "application/json"} if payload else {})
            reply = connection.getresponse()
            data = reply.read()
            return reply.status, json.loads(data) if data else None
        finally:
            connection.close()

    def state(self) -> dict:
        status, state = self.control("GET", "/state")
        if status != 200:
            raise AssertionError(f"GET /state answered {status}: {state}")
        return state

    def wait_for_state(self, done, what: str, timeout: float = 60) -> dict:
        deadline = time.monotonic() + timeout
        state = {}
        while time.monotonic() < deadline:
            state = self.state()
            if done(state):
                return state
            time.sleep(0.2)
        raise AssertionError(f"{what} not seen within {timeout} s; the stand-in shows {json.dumps(state)[:3000]}")

    def end(self, timeout: float = 60):
        """(exit status or None when it had to be killed, standard error)."""
        _, stderr, ended = wait_for_end(self.process, timeout)
        shutil.rmtree(self.folder, ignore_errors=True)
        return (self.process.returncode if ended else None), stderr

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()
        shutil.rmtree(self.folder, ignore_errors=True)
