"""A throwaway Wine prefix on the X display of $DISPLAY, and finding its windows."""

import os
import shutil
import sys
import subprocess
import tempfile
import time


class WinePrefix:
    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="quillmark-wine-")
        self.env = dict(os.environ)
        self.env["WINEPREFIX"] = self.path
        self.env["WINEDEBUG"] = "-all"
        # No offers to install Mono or Gecko into the fresh prefix.
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="

    def __enter__(self):
        subprocess.run(["wineboot", "--init"], env=self.env, check=True, timeout=300,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)

    def start(self, exe: str, *args: str) -> subprocess.Popen:
        return subprocess.Popen(["wine", exe, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run(self, exe: str, *args: str, timeout: float = 120) -> subprocess.CompletedProcess:
        return subprocess.run(["wine", exe, *args], env=self.env, capture_output=True, timeout=timeout)


def find_x_window(name: str, timeout: float) -> int:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", f"^{name}$"], capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return int(ids[0])
        time.sleep(0.2)
    raise AssertionError(f"no X window named {name!r} within {timeout} s")


def x_window_name(window: int) -> str:
    shown = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], capture_output=True, text=True, check=True)
    # _NET_WM_NAME(UTF8_STRING) = "..."
    return shown.stdout.split("=", 1)[1].strip().strip('"')


def wait_for_end(process: subprocess.Popen, timeout: float):
    """The process's output once it has ended, and whether it ended by itself within
    `timeout` seconds (otherwise it is killed)."""
    try:
        stdout, stderr = process.communicate(timeout=timeout)
        return stdout, stderr, True
    except subprocess.TimeoutExpired:
        process.kill()
        stdout, stderr = process.communicate()
        return stdout, stderr, False


def report(name: str, failures: list) -> int:
    for failure in failures:
        print(f"{name}: {failure}", file=sys.stderr)
    if not failures:
        print(f"{name}: ok")
    return 1 if failures else 0
