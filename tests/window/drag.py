"""Dragging onto the real window from another X client: drag_source.py offers files (or
addresses, or text) and xdotool carries them from it to a point on the screen, as a person
drags from a file manager. For window tests that run under window_test's Xvfb.

    from drag import drag_onto, screen_point
    drag_onto(folders.env, slips, screen_point(driver, window, ".drop-zone"))"""

import os
import subprocess
import time

import window_test
from window_test import run_tool, visible_window_named, wait_until

DRAG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drag_source.py")
# The GTK bindings are Debian's, whatever python3 comes first on the PATH.
SYSTEM_PYTHON = "/usr/bin/python3"
# Below and right of the 1600 by 900 window, which the screen's 1920 by 1080 leaves free.
SOURCE_AT = (1680, 960)

# The viewport position of an element's centre.
CENTRE = """
const box = document.querySelector(arguments[0]).getBoundingClientRect();
return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
"""


def window_origin(window):
    info = run_tool("xwininfo", "-id", str(window)).stdout
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


def screen_point(driver, window, css):
    """The screen position of the centre of the element `css` in the X window `window`."""
    x, y = driver.script(CENTRE, css)
    ox, oy = window_origin(window)
    return ox + x, oy + y


def drag_onto(env, offered, target, before_release=None):
    """Starts the drag source with `offered` (its arguments: files, or "--uris" / "--text"
    and what follows), drags from it to `target` (screen x, y) and lets go there, calling
    `before_release` (if given) just before. Returns what the source printed between
    showing and the drag's end."""
    source = subprocess.Popen([SYSTEM_PYTHON, DRAG_SOURCE, str(SOURCE_AT[0]), str(SOURCE_AT[1]), *offered], env=env,
                              stdout=subprocess.PIPE, text=True)
    try:
        ready = source.stdout.readline().strip()
        if ready != "ready":
            raise AssertionError(f"the drag source did not start: {ready!r}")
        found = wait_until("the drag source", lambda: visible_window_named("quillmark drag source"))
        sx, sy = window_origin(found)
        steps = [(sx + 60, sy + 40), (sx + 80, sy + 50), (sx + 100, sy + 60)]
        run_tool("xdotool", "mousemove", "--sync", str(sx + 50), str(sy + 40), "mousedown", "1")
        for x, y in steps:
            run_tool("xdotool", "mousemove", "--sync", str(x), str(y))
            time.sleep(0.1)
        # Across the screen in small steps, so that both sides see the pointer travel.
        tx, ty = target
        for i in range(1, 21):
            x = steps[-1][0] + (tx - steps[-1][0]) * i // 20
            y = steps[-1][1] + (ty - steps[-1][1]) * i // 20
            run_tool("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.05)
        for dx in (1, -1, 0):
            run_tool("xdotool", "mousemove", str(tx + dx), str(ty))
            time.sleep(0.2)
        if before_release is not None:
            before_release()
        run_tool("xdotool", "mouseup", "1")
        lines = []
        while (line := source.stdout.readline().strip()) != "drag ended":
            if not line:
                raise AssertionError(f"the drag source ended before the drag did: {lines}")
            lines.append(line)
        return lines
    finally:
        source.terminate()
        source.wait(timeout=window_test.WAIT)
        source.stdout.close()
