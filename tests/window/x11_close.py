"""Asks an X11 window to close the way a window manager's close button does: a
WM_DELETE_WINDOW client message. Xvfb runs no window manager, so nothing else would."""

import ctypes

from x11_events import CLIENT_MESSAGE, NO_EVENT_MASK, Event, load_x11


def request_close(display_name: str, window_id: int) -> None:
    x11 = load_x11()
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = Event()
        event.client.type = CLIENT_MESSAGE
        event.client.send_event = 1
        event.client.display = display
        event.client.window = window_id
        event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0  # CurrentTime
        if not x11.XSendEvent(display, window_id, 0, NO_EVENT_MASK, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)
