"""Pings an X11 window the way a window manager does (a _NET_WM_PING client message) and waits
for the answer that the window's event loop sends back to the root window. A window whose loop
is held answers nothing, and desktops then offer to end its program. Xvfb runs no window
manager, so nothing else pings."""

import ctypes
import select
import time

from x11_events import CLIENT_MESSAGE, NO_EVENT_MASK, Event, load_x11

# The answer goes to the root window for its window manager; selecting this much of the root's
# events (never the redirection, which would make this a window manager) lets it be seen.
_SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


def ping(display_name: str, window_id: int, timeout: float) -> float | None:
    """Seconds until `window_id` answered the ping, or None when it did not within `timeout`."""
    x11 = load_x11()
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        root = x11.XDefaultRootWindow(display)
        x11.XSelectInput(display, root, _SUBSTRUCTURE_NOTIFY_MASK)
        protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        ping_atom = x11.XInternAtom(display, b"_NET_WM_PING", 0)
        stamp = int(time.monotonic() * 1000) & 0xFFFFFFFF
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.send_event = 1
        event.client.display = display
        event.client.window = window_id
        event.client.message_type = protocols
        event.client.format = 32
        event.client.data[0] = ping_atom
        event.client.data[1] = stamp
        event.client.data[2] = window_id
        sent = time.monotonic()
        if not x11.XSendEvent(display, window_id, 0, NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(display)
        connection = x11.XConnectionNumber(display)
        deadline = sent + timeout
        answer = Event()
        while True:
            while x11.XPending(display):
                x11.XNextEvent(display, ctypes.byref(answer))
                got = answer.client
                if (got.type == CLIENT_MESSAGE and got.message_type == protocols and got.data[0] == ping_atom
                        and got.data[1] == stamp and got.data[2] == window_id):
                    return time.monotonic() - sent
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            select.select([connection], [], [], left)
    finally:
        x11.XCloseDisplay(display)
