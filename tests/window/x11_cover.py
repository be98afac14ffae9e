"""Another program's window over the whole screen, holding the keyboard focus: what a window
that should come to the front has to get past. Xvfb runs no window manager, so the window is
mapped where it asks to be, on top of the others."""

from x11_events import load_x11


class CoveringWindow:
    """Kept open (and on top, focused) until close()."""

    def __init__(self, display_name, width=1920, height=1080, name=b"covering window"):
        self._x11 = load_x11()
        self._display = self._x11.XOpenDisplay(display_name.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display_name}")
        root = self._x11.XDefaultRootWindow(self._display)
        self.window = self._x11.XCreateSimpleWindow(self._display, root, 0, 0, width, height, 0, 0, 0x808080)
        self._x11.XStoreName(self._display, self.window, name)
        self._x11.XMapRaised(self._display, self.window)
        self._x11.XSync(self._display, 0)

    def take_focus(self):
        _REVERT_TO_PARENT, _CURRENT_TIME = 2, 0
        self._x11.XSetInputFocus(self._display, self.window, _REVERT_TO_PARENT, _CURRENT_TIME)
        self._x11.XSync(self._display, 0)

    def close(self):
        if self._display:
            self._x11.XDestroyWindow(self._display, self.window)
            self._x11.XCloseDisplay(self._display)
            self._display = None
