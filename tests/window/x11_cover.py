"""Another program's window over the whole screen, holding the keyboard focus: what a window
that should come to the front has to get past. Xvfb runs no window manager, so the window is
mapped where it asks to be, on top of the others."""

import ctypes
import ctypes.util


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


class CoveringWindow:
    """Kept open (and on top, focused) until close()."""

    def __init__(self, display_name, width=1920, height=1080, name=b"covering window"):
        self._x11 = _x11()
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
