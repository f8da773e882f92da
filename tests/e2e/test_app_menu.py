"""The standard menu bar in the real program: hidden until Alt, its items and shortcuts (Quit,
Close Window, the edit commands on a page input, full screen, Hide), seen from outside with
xdotool, xprop, xwininfo, the X clipboard and the fixture server's log."""
import time
import unittest
import urllib.parse

from quorvane_e2e import QuorvaneTestCase, Screen, near, run, wait_until

ICON_CHARCOAL = (43, 44, 48)  # the application icon's square, resources/generate_icons.py


class AppMenu(QuorvaneTestCase):
    window_manager = True

    def start(self):
        """The program with its page loaded and the keyboard focus in the page's text field."""
        window = self.launch()
        self.server.wait_for_path("/")
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")
        x, y, _, _ = self.geometry(window)
        self.click(x + 100, y + 430)
        return window

    def key(self, window, *keys):
        run(["xdotool", "key", "--clearmodifiers"] + list(keys), env=self.env)

    def type(self, text):
        run(["xdotool", "type", "--delay", "20", text], env=self.env)

    def field_values(self):
        prefix = "/ping?field="
        return [urllib.parse.unquote(path[len(prefix):]) for path in self.server.paths()
                if path.startswith(prefix)]

    def wait_field(self, value):
        try:
            wait_until(lambda: self.field_values()[-1:] == [value], 10, what="the field's text")
        except AssertionError:
            raise AssertionError(f"the field went {self.field_values()}, not to {value!r}")

    def net_wm_state(self, window):
        return self.xprop(window, "_NET_WM_STATE")

    def popups(self, known):
        """Windows of the program that appeared beyond `known` (menus, dialogs)."""
        return [w for w in self.visible_windows() if w not in known]

    # ----- Ending -------------------------------------------------------------------------

    def test_ctrl_q_quits_at_once_with_status_0(self):
        window = self.start()
        started = time.monotonic()
        self.key(window, "ctrl+q")
        self.assertEqual(self.wait_exit(5), 0)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(self.stderr(), "")
        runtime = self.dirs["XDG_RUNTIME_DIR"]
        self.assertEqual(run(["find", runtime, "-name", "*-tray-*"], env=self.env).strip(), "",
                         "the exit clean-up removed the tray icon's folder")

    def test_ctrl_w_closes_the_window_and_the_program_ends(self):
        window = self.start()
        self.key(window, "ctrl+w")
        self.assertEqual(self.wait_exit(10), 0)
        self.assertEqual(self.stderr(), "")

    # ----- The page's text ----------------------------------------------------------------

    def test_select_all_copy_paste_and_undo_act_on_the_page_input(self):
        window = self.start()
        self.type("menu")
        self.wait_field("menu")
        self.key(window, "ctrl+a", "ctrl+c")
        wait_until(lambda: run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                               check=False) == "menu", 10, what="the X clipboard holding the text")
        self.key(window, "End", "ctrl+v")
        self.wait_field("menumenu")
        self.key(window, "ctrl+z")
        self.wait_field("menu")

    # ----- The window ---------------------------------------------------------------------

    def test_ctrl_super_f_toggles_full_screen(self):
        window = self.start()
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", self.net_wm_state(window))
        self.key(window, "ctrl+super+f")
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in self.net_wm_state(window), 10,
                   what="full screen")
        self.key(window, "ctrl+super+f")
        wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in self.net_wm_state(window), 10,
                   what="full screen left again")

    def test_ctrl_m_minimizes(self):
        window = self.start()
        self.key(window, "ctrl+m")
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in self.net_wm_state(window), 10,
                   what="the window minimised")

    def test_hide_then_the_trays_show_brings_the_window_back(self):
        window = self.start()
        self.key(window, "ctrl+h")
        wait_until(lambda: window not in self.visible_windows(), 10, what="the window hidden")
        self.tray_click("Show Quorvane")
        wait_until(lambda: window in self.visible_windows(), 10, what="the window shown again")

    # ----- The bar itself -----------------------------------------------------------------

    def bar_is_drawn(self, window):
        """Whether the window's top-left corner after the window buttons' box (118 pixels)
        shows anything but the page's background (#dde): the bar's menu titles are drawn
        there, over the page."""
        x, y, _, _ = self.geometry(window)
        shot = run(["import", "-window", "root", "-crop", f"200x24+{x + 118}+{y}", "-depth", "8",
                    "txt:-"], env=self.env)
        pixels = shot.splitlines()[1:]
        return any("#DDDDEE" not in line for line in pixels)

    def test_alt_shows_the_bar_and_about_from_it_opens_the_about_dialog(self):
        window = self.start()
        known = self.visible_windows()
        # Once the page is drawn its background fills the corner: no bar at first.
        wait_until(lambda: not self.bar_is_drawn(window), 10, what="the page drawn without a bar")
        self.key(window, "alt")
        wait_until(lambda: self.bar_is_drawn(window), 10, what="the bar shown")
        # The application menu is the first title; its first item is About.
        self.choose_first_item_of_first_menu(window, known)
        dialog = self.wait_about_dialog(known)
        # The dialog shows the product's icon (the charcoal square of resources/icons), not
        # the theme's missing-image picture.
        def icon_shown():
            screen = Screen(self, dialog, "about-dialog.png")
            return sum(1 for y in range(screen.height) for x in range(screen.width)
                       if near(screen.pixel(x, y), ICON_CHARCOAL, 8)) > 2000
        wait_until(icon_shown, 10, interval=0.5, what="the product's icon in the About dialog")
        # Used once, the bar is hidden again.
        wait_until(lambda: not self.bar_is_drawn(window), 10, what="the bar hidden again")

    def test_a_page_built_bar_shows_and_its_item_reaches_the_page(self):
        window = self.launch()
        self.server.wait_for_path("/")
        self.tray_click("Library")
        wait_until(lambda: [p for p in self.server.paths() if p.startswith("/ping?menu")], 15,
                   what="the library page's menu installed")
        self.assertIn("/ping?menu=installed", self.server.paths())
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")
        known = self.visible_windows()
        self.key(window, "alt")
        wait_until(lambda: self.bar_is_drawn(window), 10, what="the page's bar shown")
        self.choose_first_item_of_first_menu(window, known)
        self.server.wait_for_path("/ping?chosen=hello")
        self.assertEqual(self.app.poll(), None, "the page's item did not end the program")

    def choose_first_item_of_first_menu(self, window, known):
        x, y, _, _ = self.geometry(window)
        self.click(x + 118 + 15, y + 12)
        menu = wait_until(lambda: self.popups(known), 10, what="the first submenu")[0]
        mx, my, mwidth, _ = self.geometry(menu)
        self.click(mx + mwidth // 2, my + 16)

    def wait_about_dialog(self, known):
        def about():
            for candidate in self.popups(known):
                if 'WM_NAME(STRING) = "About Quorvane"' in self.xprop(candidate, "WM_NAME"):
                    return candidate
            return None
        return wait_until(about, 10, what="the About dialog")

    def test_the_applications_bar_comes_back_when_the_pages_bar_goes_with_its_page(self):
        window = self.launch()
        self.server.wait_for_path("/")
        self.tray_click("Library")
        self.server.wait_for_path("/ping?menu=installed", 15)
        self.tray_click("Start Sorvik")
        # Requested is not yet committed: the old page's bar goes only once the new page is in.
        self.server.wait_for_path("/ping?loaded=sorvik", 15)
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")
        known = self.visible_windows()
        self.key(window, "alt")
        wait_until(lambda: self.bar_is_drawn(window), 10, what="the bar shown")
        # The first item of the first menu is About again, not the gone page's Say Hello.
        self.choose_first_item_of_first_menu(window, known)
        self.wait_about_dialog(known)
        self.assertNotIn("/ping?chosen=hello", self.server.paths())


if __name__ == "__main__":
    unittest.main()
