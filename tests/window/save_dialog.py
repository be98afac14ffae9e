"""The GTK save dialog of the real window, answered as a user would with xdotool: a path typed
into its name field (which takes a whole path), then Enter; or Escape to cancel. The dialog is
found by its title among the visible X windows."""

from window_test import run_tool, visible_window_named, wait_until


def dialog_window(title):
    return wait_until(f"the save dialog {title!r}", lambda: visible_window_named(title))


def _keys(window, *keys):
    run_tool("xdotool", "windowfocus", "--sync", str(window), "key", "--clearmodifiers", *keys)


def _closed(title):
    wait_until(f"the save dialog {title!r} to close", lambda: visible_window_named(title) is None)


def save_to(title, path):
    """Types `path` (ASCII: xdotool types through the keyboard map) into the dialog and saves."""
    window = dialog_window(title)
    # The name field has the focus with the proposed name selected but for its ending; ctrl+L
    # keeps the focus there (it would open the location field of an open dialog) and ctrl+A
    # takes the whole proposed name, so that the typed path replaces it.
    _keys(window, "ctrl+l", "ctrl+a")
    run_tool("xdotool", "windowfocus", "--sync", str(window), "type", "--delay", "20", "--clearmodifiers", path)
    _keys(window, "Return")
    _closed(title)


def cancel(title):
    _keys(dialog_window(title), "Escape")
    _closed(title)
