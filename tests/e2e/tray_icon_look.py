"""Looks up a status item's icon as a GTK tray host does, from its IconName and
IconThemePath, and reports what the panel shows. Runs under the system's Python (GObject
introspection, Debian's python3-gi).

Usage: tray_icon_look.py THEME_PATH ICON_NAME TEMPLATE_PNG SIZE [SAVE_FOLDER]

Prints one JSON object: the file the theme found, the icon's alpha at SIZE x SIZE, the
template's alpha placed the same way (centred on a square), and the brightest pixel of the
icon coloured for a dark panel. With SAVE_FOLDER it writes tray-icon-before.png (the template's
own pixels on the panel) and tray-icon-after.png (the symbolic icon as the panel colours it),
both enlarged four times.
"""
import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk, GdkPixbuf, Gtk  # noqa: E402

PANEL = (0x30, 0x30, 0x30)       # a dark panel, as GNOME's and KDE's default ones
FOREGROUND = Gdk.RGBA(0.93, 0.93, 0.93, 1.0)


def alpha_of(pixbuf):
    stride, data = pixbuf.get_rowstride(), pixbuf.get_pixels()
    return [[data[y * stride + x * 4 + 3] for x in range(pixbuf.get_width())]
            for y in range(pixbuf.get_height())]


def on_panel(pixbuf, scale=4):
    panel = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, pixbuf.get_width() * scale,
                                 pixbuf.get_height() * scale)
    panel.fill((PANEL[0] << 24) | (PANEL[1] << 16) | (PANEL[2] << 8) | 0xFF)
    pixbuf.composite(panel, 0, 0, panel.get_width(), panel.get_height(), 0, 0, scale, scale,
                     GdkPixbuf.InterpType.NEAREST, 255)
    return panel


def main():
    theme_path, name, template_path, size = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    save = sys.argv[5] if len(sys.argv) > 5 else None
    theme = Gtk.IconTheme.new()
    theme.append_search_path(theme_path)
    info = theme.lookup_icon(name, size, Gtk.IconLookupFlags.FORCE_SIZE)
    if info is None:
        print(json.dumps({"file": None}))
        return
    icon = info.load_icon()
    coloured, _ = info.load_symbolic(FOREGROUND, None, None, None)
    template = GdkPixbuf.Pixbuf.new_from_file(template_path)
    square = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, size, size)
    square.fill(0)
    template.copy_area(0, 0, template.get_width(), template.get_height(), square,
                       (size - template.get_width()) // 2, (size - template.get_height()) // 2)
    stride, data = coloured.get_rowstride(), coloured.get_pixels()
    brightest = max((min(data[y * stride + x * 4:y * stride + x * 4 + 3])
                     for y in range(coloured.get_height()) for x in range(coloured.get_width())
                     if data[y * stride + x * 4 + 3] == 255), default=0)
    if save:
        os.makedirs(save, exist_ok=True)
        on_panel(square).savev(os.path.join(save, "tray-icon-before.png"), "png", [], [])
        on_panel(coloured).savev(os.path.join(save, "tray-icon-after.png"), "png", [], [])
    print(json.dumps({"file": info.get_filename(), "alpha": alpha_of(icon),
                      "template_alpha": alpha_of(square), "coloured_brightest": brightest}))


if __name__ == "__main__":
    main()
