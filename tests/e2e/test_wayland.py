"""The whole program on Wayland, on Weston: start-up with the page shown at the size the
placement asks for (what the page reports of its inner size and device pixel ratio) at output
scales 1 and 2, drawn sharp at scale 2; the menu bar on Alt and Ctrl+Q; a second launch; the
shell's own page when the site is down at start and when the web process is killed; with and
without a tray host, with and without a seat. The program's stderr is read by every test (the
harness): no session may add a line to it.

What differs from X11: no tool can ask the compositor about another client's window (no
xwininfo, xprop or active window), so the window is found in screenshots of what Weston draws
and its size is what the page reports; and the compositor, not the program, chooses where
the window goes."""
import re
import subprocess
import time
import unittest

import test_recovery
import test_window_buttons
from quorvane_e2e import QuorvaneTestCase, run, wait_until
from test_window_input import wait_inner_size, window_reports

PAGE = (204, 221, 238)  # fixture/window.html's background


def stripe_run(shot, box):
    """The longest run, in a row of the window, of pixels alternately pure black and pure
    white: the page's canvas of one-device-pixel columns where it is drawn sharp."""
    x, y, width, height = box
    best = 0
    for row in range(y, y + height, 3):
        pixels = shot.row(row, x, x + width)
        length = 0
        for index, pixel in enumerate(pixels):
            extreme = pixel in ((0, 0, 0), (255, 255, 255))
            alternates = index > 0 and pixels[index - 1] != pixel
            length = length + 1 if extreme and (length == 0 or alternates) else (1 if extreme else 0)
            best = max(best, length)
    return best


class StartUp:
    home_page = "window"

    def test_the_page_shows_at_88_percent_of_the_output_in_logical_pixels(self):
        scale = self.scale or 1
        self.launch()
        # 88 % of the output's logical size: 1690 x 950 of 1920 x 1080; 1126 x 704 of the
        # 1280 x 800 logical pixels of a 2560 x 1600 output at scale 2.
        expected = {1: (1690, 950), 2: (1126, 704)}[scale]
        wait_inner_size(self, expected, timeout=20)
        self.assertEqual(window_reports(self.server)[-1][1], float(scale))
        self.assertIn("/", self.server.paths())
        # Asked where the pointer is, the program answers; without a seat it says there is
        # none (and writes nothing to stderr, as the harness checks).
        cursor = ("/ping?cursor-error=no%20pointer%20device" if self.session == "wayland-headless"
                  else "/ping?cursor=known")
        self.server.wait_for_path(cursor)
        if self.session == "wayland":
            # On the screen: the window is the page's size in the output's pixels, and the
            # page's canvas of device-pixel columns 100 page pixels wide is drawn sharp,
            # pixel for pixel: 100 columns at scale 1, 200 at scale 2.
            box = self.wait_window_area(lambda b: b[2:] == (expected[0] * scale, expected[1] * scale))
            self.assertEqual(stripe_run(self.screenshot(), box), 100 * scale)
        # Without input: the tray's items, as a tray host would send them.
        self.tray_click("Show Quorvane")
        self.tray_click("Library")
        self.server.wait_for_path("/ping?menu=installed")
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)


class StartUpWithoutSeat(StartUp, QuorvaneTestCase):
    session = "wayland-headless"


class StartUpWithoutSeatAtDoubleScale(StartUp, QuorvaneTestCase):
    session = "wayland-headless"
    screen = (2560, 1600)
    scale = 2


class StartUpWithoutSeatOrTrayHost(StartUp, QuorvaneTestCase):
    session = "wayland-headless"
    tray_host = False


class StartUpOnWayland(StartUp, QuorvaneTestCase):
    session = "wayland"


class StartUpOnWaylandAtDoubleScale(StartUp, QuorvaneTestCase):
    session = "wayland"
    screen = (2560, 1600)
    scale = 2


class IdentityOnWayland(QuorvaneTestCase):
    """What the program tells the compositor its window is, read from the client's own trace
    of the protocol (WAYLAND_DEBUG): the Wayland side of X11's WM_NAME and WM_CLASS."""
    session = "wayland-headless"
    TRACE = re.compile(r"^\[\s*\d+\.\d+\] ")

    def setUp(self):
        super().setUp()
        self.env["WAYLAND_DEBUG"] = "client"

    def unexpected_stderr(self, text):
        # The trace is the test's doing; everything else must still be the program's own.
        kept = "\n".join(line for line in text.splitlines() if not self.TRACE.match(line))
        return super().unexpected_stderr(kept)

    def test_titled_quorvane_with_the_desktop_entrys_name_as_its_application_id(self):
        self.launch()
        self.server.wait_for_path("/ping?at=%2F&visits=1")
        trace = self.stderr()
        # Desktops find the window's desktop entry (its name and icon) by the application id.
        self.assertEqual(re.findall(r"xdg_toplevel@\d+\.set_app_id\((.*)\)", trace),
                         ['"com.quorvane.desktop"'])
        self.assertEqual(re.findall(r"xdg_toplevel@\d+\.set_title\((.*)\)", trace), ['"Quorvane"'])


class MenuBarOnWayland(QuorvaneTestCase):
    session = "wayland"
    home_page = "window"

    # The window buttons' box at the page's top-left corner; the bar comes after it.
    BUTTONS = 118

    def corner_drawn(self):
        """Whether the window's top-left corner after the window buttons shows anything but
        the page's background: the bar's menu titles are drawn there."""
        shot = self.screenshot()
        x, y, _, _ = self.window_area(shot)
        left = x + self.BUTTONS
        return any(p != PAGE for row in range(y + 4, y + 24) for p in shot.row(row, left, left + 200))

    def changed_since(self, before, box):
        """How many of the window's pixels, one in each 4 x 4 square, differ from `before`."""
        shot = self.screenshot()
        x, y, width, height = box
        return sum(1 for row in range(y, y + height, 4) for column in range(x, x + width, 4)
                   if shot.pixel(column, row) != before.pixel(column, row))

    def start(self):
        window = self.launch()
        wait_inner_size(self, (1690, 950), timeout=20)
        x, y, _, _ = self.geometry(window)
        # A click on the page's background, which gives the window the keyboard as well.
        self.click(x + 900, y + 600)
        wait_until(lambda: window_reports(self.server)[-1][2], 10, what="the page focused")
        wait_until(lambda: not self.corner_drawn(), 10, what="the page drawn without a bar")
        return window

    def test_alt_shows_the_bar_escape_hides_it_and_ctrl_q_ends_with_status_0(self):
        self.start()
        self.keys("alt")
        wait_until(self.corner_drawn, 10, what="the bar shown")
        self.keys("Escape")
        wait_until(lambda: not self.corner_drawn(), 10, what="the bar hidden again")
        self.keys("ctrl+q")
        self.assertEqual(self.wait_exit(5), 0)

    def test_about_from_the_bar_opens_its_dialog(self):
        window = self.start()
        before = self.screenshot()
        box = self.window_area(before)
        self.keys("alt")
        wait_until(self.corner_drawn, 10, what="the bar shown")
        x, y, _, _ = box
        # The application menu is the first title; its first item is About.
        self.click(x + self.BUTTONS + 15, y + 12)
        # The item is clicked once its menu is drawn over the page: a loaded machine can map
        # the menu after an immediate second click has already landed on the page.
        left = x + self.BUTTONS + 20

        def menu_drawn():
            shot = self.screenshot()
            return any(p != PAGE for row in range(y + 38, y + 50) for p in shot.row(row, left, left + 100))

        wait_until(menu_drawn, 10, what="the application menu open")
        # A menu takes no click in the moment it pops up (a press-and-release on its title
        # would otherwise pick what lands under the pointer).
        time.sleep(0.5)
        self.click(x + self.BUTTONS + 40, y + 44)
        # The compositor places the dialog, within the window's box here: a block of about
        # 420 x 230 pixels, far more than the bar or the pointer change. A loaded machine
        # takes its time building the dialog in a fresh home.
        wait_until(lambda: self.changed_since(before, box) > 2000, 30, what="the About dialog")
        self.keys("Escape")
        wait_until(lambda: self.changed_since(before, box) < 200, 10, what="the About dialog closed")
        self.assertIsNone(self.app.poll())

    def test_ctrl_h_hides_the_window_and_the_trays_show_brings_it_back(self):
        self.start()
        self.keys("ctrl+h")
        wait_until(lambda: self.window_area() is None, 10, what="the window hidden")
        self.tray_click("Show Quorvane")
        self.wait_window_area(lambda box: box[2:] == (1690, 950))
        self.assertEqual(self.visible_windows(), [self.WAYLAND_WINDOW])


class MinimisedOnWayland(QuorvaneTestCase):
    session = "wayland"
    home_page = "window"

    def test_the_trays_show_and_a_second_launch_bring_a_minimised_window_back(self):
        window = self.launch()
        wait_inner_size(self, (1690, 950), timeout=20)
        x, y, _, _ = self.geometry(window)
        self.click(x + 900, y + 600)
        wait_until(lambda: window_reports(self.server)[-1][2], 10, what="the page focused")
        second_launch = lambda: self.assertEqual(subprocess.run(
            [self.binary], env=self.program_env(), cwd=self.tmp, timeout=30).returncode, 0)
        for name, bring_back in (("Show", lambda: self.tray_click("Show Quorvane")),
                                 ("second launch", second_launch)):
            with self.subTest(name):
                self.keys("ctrl+m")
                wait_until(lambda: self.window_area() is None, 10, what="the window minimised")
                bring_back()
                self.wait_window_area(lambda box: box[2:] == (1690, 950))
                wait_until(lambda: window_reports(self.server)[-1][2], 10, what="the page focused")
        self.assertEqual(self.server.paths().count("/"), 1, "the page stayed")


class SecondLaunchOnWayland(QuorvaneTestCase):
    session = "wayland"

    def test_ends_with_0_and_leaves_the_first_run_alone(self):
        self.launch()
        self.server.wait_for_path("/ping?at=%2F&visits=1")
        self.tray_endpoint()
        second = subprocess.run([self.binary], env=self.program_env(), cwd=self.tmp,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        # Nothing of GTK in the second run: only its word on what it did.
        self.assertEqual(second.stderr, f"Quorvane is already running (process {self.app.pid} "
                         "(quorvane) holds the application id com.quorvane.desktop): "
                         "asked it to show its window.\n")
        self.server.wait_for_path("/ping?at=%2F&visits=1")
        pings = len(self.server.paths())
        wait_until(lambda: len(self.server.paths()) > pings + 2, 10, what="the first page going on")
        self.assertEqual(self.server.paths().count("/"), 1, "no second page load")
        self.assertEqual(len(self.tray_items()), 1)
        self.assertEqual(self.visible_windows(), [self.WAYLAND_WINDOW])
        self.assertIsNone(self.app.poll())


# The shell's own page, seen in screenshots of what Weston draws.
class OfflineStartOnWayland(test_recovery.RecoveryCase):
    session = "wayland"
    serve_at_start = False
    test_the_site_appears_without_user_action_once_it_answers = \
        test_recovery.OfflineStart.test_the_site_appears_without_user_action_once_it_answers


class WebProcessKilledOnWayland(test_recovery.WebProcessKilled):
    session = "wayland"


class WindowButtonsOnWayland(test_window_buttons.WindowButtonsAtScale1):
    """The window buttons' place and what each does, as on X11; the maximised state is the
    window's box filling the screen, as Weston draws it."""
    session = "wayland"
    window_manager = False

    def state(self, window):
        return "_NET_WM_STATE_MAXIMIZED_VERT" if self.window_area() == (0, 0) + self.screen else ""


if __name__ == "__main__":
    unittest.main()
