"""The tray icon's menu, read and driven over D-Bus (com.canonical.dbusmenu) as a tray host
would: its entries, the four section routes, showing the window, and quitting."""
import os
import unittest

from quorvane_e2e import QuorvaneTestCase, run, wait_until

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

    def test_quit_ends_with_status_0_and_removes_the_icon(self):
        self.launch()
        self.tray_endpoint()
        self.assertEqual(len(self.tray_folders()), 1, "the icon file's private folder")
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")
        self.assertEqual(self.tray_folders(), [])


if __name__ == "__main__":
    unittest.main()
