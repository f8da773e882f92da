"""The tray icon's menu, read and driven over D-Bus (com.canonical.dbusmenu) as a tray host
would: its entries, the four section routes, showing the window, and quitting; and a tray a
page builds beside it, with its own menu, which leaves the bus when the page lets it go."""
import json
import os
import re
import signal
import struct
import unittest
import urllib.parse

from quorvane_e2e import HERE, SHELL_TRAY_TITLE, SHOTS, QuorvaneTestCase, TrayHost, run, wait_until

SYMBOLIC_ICON = "com.quorvane.desktop-tray-symbolic"
# The template image the program is built with.
TEMPLATE = os.path.join(HERE, "..", "..", "resources", "tray_icon.png")

MENU = [
    ("item", "Show Quorvane"),
    ("separator", None),
    ("item", "Start Sorvik"),
    ("item", "Open Ondrel"),
    ("item", "Library"),
    ("separator", None),
    ("item", "Manage Account"),
    ("separator", None),
    ("item", "Quit Quorvane"),
]

ROUTES = [("Start Sorvik", "/sorvik"), ("Open Ondrel", "/ondrel"), ("Library", "/library"),
          ("Manage Account", "/account")]


class TrayMenu(QuorvaneTestCase):
    window_manager = True

    def tray_folders(self):
        runtime = self.dirs["XDG_RUNTIME_DIR"]
        return [name for name in os.listdir(runtime) if "-tray-" in name]

    def test_entries_in_order(self):
        self.launch()
        self.assertEqual([(kind, label) for _, kind, label in self.tray_layout()], MENU)

    def test_section_items_send_the_page_to_their_paths(self):
        self.launch()
        self.server.wait_for_path("/")
        for label, path in ROUTES:
            with self.subTest(item=label):
                self.tray_click(label)
                self.server.wait_for_path(path)
        # Each item navigates again even when the page already shows its path.
        before = self.server.paths().count("/library")
        self.tray_click("Library")
        wait_until(lambda: self.server.paths().count("/library") > before, 10,
                   what="a second load of /library")

    def test_show_brings_a_minimised_window_back(self):
        window = self.launch()
        run(["xdotool", "windowminimize", "--sync", window], env=self.env, timeout=10)
        self.assertNotIn(window, self.visible_windows())
        self.tray_click("Show Quorvane")
        wait_until(lambda: window in self.visible_windows(), 10, what="the window shown again")
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")

    def test_icon_is_the_symbolic_icon_beside_the_program_that_the_panel_colours(self):
        self.launch()
        name, _ = self.tray_endpoint()
        path = [item["path"] for item in self.tray_items() if item["title"] == SHELL_TRAY_TITLE][0]
        def text(prop):
            return re.search(r"<'([^']*)'>", self.item_property(name, path, prop)).group(1)
        self.assertEqual(text("IconName"), SYMBOLIC_ICON)
        # A build keeps the icon theme beside the program.
        theme = text("IconThemePath")
        self.assertEqual(theme, os.path.join(os.path.dirname(os.path.realpath(self.binary)), "icons"))
        # What a GTK host finds there and draws on a dark panel.
        look = json.loads(run([TrayHost.PYTHON, os.path.join(HERE, "tray_icon_look.py"), theme,
                               SYMBOLIC_ICON, TEMPLATE, "54", SHOTS or self.tmp], env=self.env))
        self.assertEqual(look["file"], os.path.join(theme, "hicolor", "symbolic", "apps",
                                                    SYMBOLIC_ICON + ".svg"))
        self.assertEqual(look["alpha"], look["template_alpha"], "the icon's alpha is the template's")
        self.assertTrue(any(any(row) for row in look["alpha"]))
        # Coloured to the panel: light on the dark panel, not the template's black.
        self.assertGreater(look["coloured_brightest"], 200)

    def test_quit_ends_with_status_0_and_removes_the_icon(self):
        self.launch()
        self.tray_endpoint()
        self.assertEqual(len(self.tray_folders()), 1, "the icon file's private folder")
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")
        self.assertEqual(self.tray_folders(), [])


# The tray that tests/e2e/fixture/ondrel.html builds, known on the bus by its tooltip.
PAGE_TRAY = "Fixture tray"
PAGE_MENU = [
    ("item", "Say Hello"),
    ("separator", None),
    ("item", "Remove"),
    ("item", "Close"),
    ("item", "Reload"),
]


class PageTray(QuorvaneTestCase):
    def reports(self, prefix):
        start = "/ping?" + prefix
        return [urllib.parse.unquote(path[len(start):]) for path in self.server.paths()
                if path.startswith(start)]

    def tray_events(self):
        return [json.loads(text) for text in self.reports("tray-event=")]

    def wait_report(self, prefix, value, count):
        wait_until(lambda: self.reports(prefix).count(value) >= count, 15,
                   what=f"the page's report {prefix}{value}")

    def tray_titles(self):
        return sorted(item["title"] for item in self.tray_items())

    def open_tray_page(self):
        """A new load of the page that builds the tray, with the tray on the bus."""
        made = self.reports("tray=").count("made")
        self.tray_click("Open Ondrel")
        self.wait_report("tray=", "made", made + 1)
        wait_until(lambda: self.tray_titles() == sorted([PAGE_TRAY, "Quorvane"]), 10,
                   what="the page's tray beside the shell's")

    def test_its_menu_is_on_the_bus_and_only_its_items_reach_the_page(self):
        self.launch()
        self.server.wait_for_path("/")
        self.open_tray_page()
        items = {item["title"]: item for item in self.tray_items()}
        self.assertNotEqual(items[PAGE_TRAY]["id"], items["Quorvane"]["id"])
        self.assertEqual([(kind, label) for _, kind, label in self.tray_layout(PAGE_TRAY)],
                         PAGE_MENU)
        hello = {"id": "fixture", "item": "hello"}
        self.tray_click("Say Hello", PAGE_TRAY)
        wait_until(lambda: self.tray_events() == [hello], 15, what="the page's tray event")
        # The shell's own entry does its work and sends the page nothing; the page's next
        # choice, made after it, is the only other event the page hears.
        self.tray_click("Show Quorvane")
        self.tray_click("Say Hello", PAGE_TRAY)
        wait_until(lambda: len(self.tray_events()) >= 2, 15, what="the second tray event")
        self.assertEqual(self.tray_events(), [hello, hello])
        self.assertEqual([(kind, label) for _, kind, label in self.tray_layout()], MENU)
        self.assertIsNone(self.app.poll())
        self.assertEqual(self.stderr(), "")

    def test_it_leaves_the_bus_when_the_page_lets_it_go(self):
        self.launch()
        self.server.wait_for_path("/")
        # The menu item, and what the page reports once it has acted on it.
        ways = [("Remove", "tray=", "removed-true"), ("Close", "tray=", "closed"),
                ("Reload", "tray=", "reloaded")]
        for label, prefix, report in ways:
            with self.subTest(way=label):
                self.open_tray_page()
                self.tray_click(label, PAGE_TRAY)
                self.wait_report(prefix, report, 1)
                wait_until(lambda: self.tray_titles() == ["Quorvane"], 10,
                           what="the page's tray gone from the bus")
        # A new page load releases the tray its predecessor built.
        self.open_tray_page()
        self.tray_click("Start Sorvik")
        self.server.wait_for_path("/sorvik")
        wait_until(lambda: self.tray_titles() == ["Quorvane"], 10,
                   what="the tray gone with its page")
        self.assertEqual(self.stderr(), "")

    def test_its_picture_is_written_at_the_size_a_panel_shows(self):
        self.launch()
        self.server.wait_for_path("/")
        self.open_tray_page()
        self.assertEqual(png_size(wait_until(lambda: self.page_tray_icon(), 15,
                                             what="the page tray's icon file")), (128, 64))
        self.assertEqual(self.stderr(), "")

    def test_ended_by_a_signal_it_leaves_no_icon_file(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.launch()
                self.server.wait_for_path("/")
                self.open_tray_page()
                wait_until(lambda: self.page_tray_icon(), 15, what="the page tray's icon file")
                self.assertEqual(len(tray_files(self.dirs["XDG_RUNTIME_DIR"])), 4,
                                 "the shell's icon and the page's, each in a folder")
                self.app.send_signal(sig)
                self.assertEqual(self.wait_exit(), 0)
                self.assertEqual(self.stderr(), "")
                self.assertEqual(tray_files(self.dirs["XDG_RUNTIME_DIR"]), [])

    def page_tray_icon(self):
        """The file the page's tray shows, as a tray host finds it, once it is there."""
        for item in self.tray_items():
            if item["title"] != PAGE_TRAY:
                continue
            text = [re.search(r"<'([^']*)'>", self.item_property(item["name"], item["path"], prop))
                    for prop in ("IconThemePath", "IconName")]
            if all(text) and text[1].group(1):
                path = os.path.join(text[0].group(1), text[1].group(1) + ".png")
                if os.path.exists(path):
                    return path
        return None


def tray_files(runtime):
    """Every tray icon file and folder under the runtime folder."""
    found = []
    for folder, dirs, files in os.walk(runtime):
        found += [os.path.join(folder, name) for name in dirs + files if "-tray-" in name
                  or name.endswith(".png")]
    return sorted(found)


def png_size(path):
    with open(path, "rb") as file:
        header = file.read(24)
    return struct.unpack(">II", header[16:24])


NO_HOST_NOTE = ("No tray host: no status-notifier host is registered on the session bus, so the "
                "tray icon is not shown until one appears.\n")


class WithoutTrayHost(QuorvaneTestCase):
    """Stock GNOME: no status-notifier watcher on the session bus."""
    window_manager = True
    tray_host = False

    def windows_titled_quorvane(self):
        out = run(["xdotool", "search", "--all", "--pid", str(self.app.pid), "--name", "^Quorvane$"],
                  env=self.env, check=False)
        return out.split()

    def test_one_note_on_stderr_and_no_legacy_tray_window(self):
        window = self.launch()
        wait_until(lambda: self.stderr(), 15, what="the note on stderr")
        self.server.wait_for_path("/")
        # The items stay on the bus for a host that comes later; a page's tray says nothing more.
        self.tray_endpoint()
        made = PageTray.reports(self, "tray=").count("made")
        self.tray_click("Open Ondrel")
        wait_until(lambda: PageTray.reports(self, "tray=").count("made") > made, 15,
                   what="the page's tray")
        wait_until(lambda: PageTray.tray_titles(self) == sorted([PAGE_TRAY, "Quorvane"]), 10,
                   what="the page's tray on the bus")
        # The legacy tray window would carry the tooltip as its title, beside the main window.
        self.assertEqual(self.windows_titled_quorvane(), [window])
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), NO_HOST_NOTE)


if __name__ == "__main__":
    unittest.main()
