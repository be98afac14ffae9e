#!/usr/bin/python3
"""A small X client that offers files for dragging, as a file manager does: a window named
"quillmark drag source" whose whole area starts a drag of text/uri-list holding the files
given on the command line. Run with Debian's python3 (python3-gi, gir1.2-gtk-3.0).

    drag_source.py X Y FILE...    (the window's place on the screen, then the files)"""

import os
import sys
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST = 0


def main():
    x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    uris = ["file://" + urllib.parse.quote(os.path.abspath(f)) for f in files]

    window = Gtk.Window(title="quillmark drag source")
    window.set_default_size(200, 120)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=f"{len(files)} files"))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST)], Gdk.DragAction.COPY)

    def on_get(_widget, _context, data, _info, _time):
        print(f"asked for {data.get_target().name()}: {data.set_uris(uris)}", flush=True)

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
