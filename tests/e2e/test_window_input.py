"""The page's ways of handling the window with the pointer, through the whole program, on X11
under a window manager and on Wayland under Weston: a press on a drag region moves the window
with the pointer, a double-click on one maximises it and a second one restores it, and the
mouse's side buttons walk the page's history. The window's place is read from screenshots of
the screen, its size from what the page reports."""
import time
import unittest

from quorvane_e2e import QuorvaneTestCase, run, wait_until

DRAG = (600, 150)    # the drag region of fixture/window.html, in page pixels
INSIDE = (360, 150)  # a child element inside it that is not a drag region itself
NEXT = (500, 290)    # its link to /links
MENU = (500, 490)    # the place that pops up the page's own menu


def window_reports(server):
    """The page's reports of its window, oldest first: ((width, height), ratio, focused)."""
    found = []
    for path in server.paths():
        if path.startswith("/ping?window="):
            fields = dict(part.split("=", 1) for part in path[len("/ping?"):].split("&"))
            width, height = fields["window"].split("x")
            found.append(((int(width), int(height)), float(fields["ratio"]), fields["focus"] == "true"))
    return found


def wait_inner_size(case, size, timeout=10):
    try:
        return wait_until(lambda: window_reports(case.server)[-1:] and
                          window_reports(case.server)[-1][0] == size, timeout,
                          what=f"the page to report an inner size of {size}")
    except AssertionError:
        raise AssertionError(f"the page reported {window_reports(case.server)[-3:]}, not {size}")


class WindowInput:
    home_page = "window"
    screen = (1920, 1080)
    # The placement's 88 % of 1920 x 1080, and the whole screen when maximised.
    placed = (1690, 950)
    maximised = (1920, 1080)

    def start(self):
        window = self.launch()
        wait_inner_size(self, self.placed, timeout=20)
        return window

    def at(self, window, point):
        x, y, _, _ = self.geometry(window)
        scale = self.scale or 1
        return x + point[0] * scale, y + point[1] * scale

    def drag(self, start, by):
        x, y = start
        self.move_pointer(x, y)
        run(["xdotool", "mousedown", "1"], env=self.env)
        # In steps, as a hand moves, so that the move follows each of them.
        for step in range(1, 11):
            self.move_pointer(x + by[0] * step // 10, y + by[1] * step // 10)
        run(["xdotool", "mouseup", "1"], env=self.env)

    def test_a_press_on_a_drag_region_moves_the_window_and_one_inside_it_does_not(self):
        window = self.start()
        before = self.wait_window_area(lambda box: True)
        # Towards the middle of the screen, so that the whole window stays on it.
        by = (60 if before[0] < 115 else -60, 40 if before[1] < 65 else -40)
        self.drag(self.at(window, DRAG), by)
        # Moved, and still: Weston may still be taking the last steps of the pointer.
        last = [before]
        def settled(box):
            still = box == last[0]
            last[0] = box
            return still and box[:2] != before[:2]
        after = self.wait_window_area(settled)
        moved = (after[0] - before[0], after[1] - before[1])
        # The window follows the pointer step by step. An X11 window manager moves it from the
        # press on; a Wayland compositor from where the pointer is when the request reaches
        # it, which may be a step or two into the drag.
        self.assertIn(moved, [(by[0] * k // 10, by[1] * k // 10) for k in range(5, 11)])
        self.assertEqual(after[2:], before[2:])
        # The press that dragged was the drag region's alone: the page's listeners missed it.
        self.assertNotIn("/ping?pressed=drag", self.server.paths())
        # The child inside the region is no drag region of its own: the page has its press,
        # and nothing moves.
        self.drag(self.at(window, INSIDE), (120, 80))
        self.server.wait_for_path("/ping?pressed=inside")
        self.assertEqual(self.window_area(), after)
        self.assertEqual(window_reports(self.server)[-1][0], self.placed)

    def test_a_double_click_on_a_drag_region_maximises_and_a_second_restores(self):
        window = self.start()
        for size in (self.maximised, self.placed):
            with self.subTest(to=size):
                # Past GTK's triple-click time since the last series began (twice its
                # double-click time of 400 ms), or the two clicks would count on as its third
                # and fourth.
                time.sleep(1)
                # As a hand clicks: each press held a moment, long enough for the first to
                # start a window move, which its release ends.
                self.move_pointer(*self.at(window, DRAG))
                run(["xdotool", "mousedown", "1", "sleep", "0.08", "mouseup", "1", "sleep", "0.08",
                     "mousedown", "1", "sleep", "0.08", "mouseup", "1"], env=self.env)
                wait_inner_size(self, size)
                if size == self.maximised:
                    self.wait_window_area(lambda box: box == (0, 0) + self.screen)

    def test_a_menu_the_page_pops_up_takes_the_keys_and_its_choice_reaches_the_page(self):
        window = self.start()
        self.click(*self.at(window, MENU))
        self.server.wait_for_path("/ping?popup=shown")
        # Keys go to the menu once it is up: its one item, chosen with the keyboard.
        wait_until(self.menu_shown, 10, what="the menu")
        self.keys("Down", "Return")
        self.server.wait_for_path("/ping?chosen=hello")
        self.assertFalse([p for p in self.server.paths() if p.startswith("/ping?popup-error")])

    def test_the_side_buttons_go_back_and_forward_in_the_pages_history(self):
        window = self.start()
        x, y = self.at(window, NEXT)
        self.click(x, y)
        self.server.wait_for_path("/ping?at=%2Flinks")
        for button, path in ((8, "%2F"), (9, "%2Flinks")):
            with self.subTest(button=button):
                mark = len(self.server.paths())
                self.click(x, y, button=button)
                wait_until(lambda: f"/ping?at={path}" in self.server.paths()[mark:], 10,
                           what=f"the page at {path} after button {button}")


class WindowInputOnX11(WindowInput, QuorvaneTestCase):
    window_manager = True

    def menu_shown(self):
        return self.shown_menus()


class WindowInputOnWayland(WindowInput, QuorvaneTestCase):
    session = "wayland"

    def menu_shown(self):
        """Weston draws the menu below and right of the pointer (clear of its picture), over
        the page's place that popped it up."""
        x, y = self.at(self.window, MENU)
        shot = self.screenshot()
        return all(shot.pixel(x + dx, y + dy) not in ((153, 204, 153), (0, 0, 0))
                   for dx in range(40, 100, 10) for dy in range(14, 26, 4))


class WindowInputOnWaylandAtDoubleScale(WindowInputOnWayland):
    # 1280 x 800 logical pixels: the pointer's moves on the screen are twice the page's.
    screen = (2560, 1600)
    scale = 2
    placed = (1126, 704)
    maximised = (1280, 800)

    def start(self):
        window = super().start()
        self.assertEqual(window_reports(self.server)[-1][1], 2.0)
        return window


if __name__ == "__main__":
    unittest.main()
