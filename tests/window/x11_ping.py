"""Pings an X11 window the way a window manager does (a _NET_WM_PING client message) and waits
for the answer that the window's event loop sends back to the root window. A window whose loop
is held answers nothing, and desktops then offer to end its program. Xvfb runs no window
manager, so nothing else pings."""

import ctypes
import ctypes.util
import select
import time


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


_CLIENT_MESSAGE = 33
_NO_EVENT_MASK = 0
# The answer goes to the root window for its window manager; selecting this much of the root's
# events (never the redirection, which would make this a window manager) lets it be seen.
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


def _x11():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x11


def ping(display_name: str, window_id: int, timeout: float) -> float | None:
    """Seconds until `window_id` answered the ping, or None when it did not within `timeout`."""
    x11 = _x11()
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        root = x11.XDefaultRootWindow(display)
        x11.XSelectInput(display, root, _SUBSTRUCTURE_NOTIFY_MASK)
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        ping_atom = x11.XInternAtom(display, b"_NET_WM_PING", 0)
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.send_event = 1
        event.client.display = display
        event.client.window = window_id
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = ping_atom
        event.client.data[1] = stamp
        event.client.data[2] = window_id
        sent = time.monotonic()
        if not x11.XSendEvent(display, window_id, 0, _NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(display)
        connection = x11.XConnectionNumber(display)
        deadline = sent + timeout
        answer = _Event()
        while True:
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(answer))
                got = answer.client
                if (got.type == _CLIENT_MESSAGE and got.message_type == protocols and got.data[0] == ping_atom
                        and got.data[1] == stamp and got.data[2] == window_id):
                    return time.monotonic() - sent
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([connection], [], [], left)
    finally:
        x11.XCloseDisplay(display)
