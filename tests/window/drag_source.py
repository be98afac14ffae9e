#!/usr/bin/python3
"""A small X client that offers something for dragging, as another program does: a window
named "quillmark drag source" whose whole area starts a drag. Run with Debian's python3
(python3-gi, gir1.2-gtk-3.0).

    drag_source.py X Y FILE...           files, as a file manager offers them (text/uri-list)
    drag_source.py X Y --uris URI...     the addresses as given (text/uri-list)
    drag_source.py X Y --text TEXT       plain text, as from a text editor

X Y is the window's place on the screen. It prints "ready" once it shows, each target that
the drop side asks for, and "drag ended"."""

import os
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402


def offer(args):
    """The targets that the drag offers and a function that fills the selection for them."""
    targets = Gtk.TargetList.new([])
    if args[:1] == ["--text"]:
        text = " ".join(args[1:])
        # Every text target, as an editor offers: plain "text/plain" alone is ASCII.
        targets.add_text_targets(0)
        return targets, f"text {text!r}", lambda data: data.set_text(text, -1)
    uris = args[1:] if args[:1] == ["--uris"] else ["file://" + urllib.parse.quote(os.path.abspath(f)) for f in args]
    targets.add_uri_targets(0)
    return targets, f"{len(uris)} files", lambda data: data.set_uris(uris)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    targets, label, fill = offer(sys.argv[3:])

    window = Gtk.Window(title="quillmark drag source")
    window.set_default_size(200, 120)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=label))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, None, Gdk.DragAction.COPY)
    area.drag_source_set_target_list(targets)

    def on_get(_widget, _context, data, _info, _time):
        print(f"asked for {data.get_target().name()}: {fill(data)}", flush=True)

    def on_end(_widget, _context):
        print("drag ended", flush=True)

    area.connect("drag-data-get", on_get)
    area.connect("drag-end", on_end)
    window.add(area)
    window.show_all()
    print("ready", flush=True)
    Gtk.main()


if __name__ == "__main__":
    main()
