"""The window buttons over a page painted one colour: where they are drawn (the page's
top-left box that docs/site-authors.md gives, nothing at the top-right), at scale 1 and 2,
and what each does when clicked, in their order close, minimise, maximise."""
import os
import unittest

from quorvane_e2e import HERE, QuorvaneTestCase, Screen, near, run, wait_until

PAGE = (40, 120, 200)  # tests/e2e/one_colour/index.html
# The box the buttons take at the page's top-left corner, in CSS pixels, as
# docs/site-authors.md gives it: their bar with its padding. What is drawn ends this far from
# its right and bottom edges: the bar's padding (8 and 6), less the 1 pixel ring around each
# button, plus the last button's 2 pixel margin at the right.
BOX = (118, 38)
GAP = (9, 5)


def runs(values):
    """Sorted whole numbers grouped into runs of neighbours: [(first, last), ...]."""
    groups = []
    for value in sorted(values):
        if groups and value == groups[-1][1] + 1:
            groups[-1][1] = value
        else:
            groups.append([value, value])
    return [tuple(group) for group in groups]


class WindowButtonsCase(QuorvaneTestCase):
    window_manager = True
    site_root = os.path.join(HERE, "one_colour")

    def painted_screen(self, window, save_as=None):
        def shot():
            screen = Screen(self, window, save_as)
            return screen if near(screen.pixel(screen.width // 2, screen.height // 2), PAGE) else None
        return wait_until(shot, 20, interval=0.5, what="the page painted")

    def state(self, window):
        return self.xprop(window, "_NET_WM_STATE")

    def check_buttons(self):
        scale = self.scale or 1
        window = self.launch()
        self.server.wait_for_path("/ping?painted")
        screen = self.painted_screen(window, f"window-buttons-scale-{scale}.png")
        width, height = BOX[0] * scale, BOX[1] * scale
        # The top band, twice the box's height, across the whole window.
        drawn = [(x, y) for y in range(2 * height) for x in range(screen.width)
                 if not near(screen.pixel(x, y), PAGE)]
        self.assertTrue(drawn, "no window buttons over the page")
        self.assertEqual([p for p in drawn if p[0] >= width or p[1] >= height], [],
                         "pixels of the page changed outside the top-left box")
        # The box is the buttons' own: what is drawn reaches its padding.
        self.assertEqual(max(x for x, _ in drawn) + 1 + GAP[0] * scale, width)
        self.assertEqual(max(y for _, y in drawn) + 1 + GAP[1] * scale, height)
        buttons = runs({x for x, _ in drawn})
        self.assertEqual(len(buttons), 3, buttons)
        rows = [y for _, y in drawn]
        middle_y = (min(rows) + max(rows)) // 2

        def press(button):
            # Read afresh: a maximised window's corner is elsewhere, the buttons keep their
            # place in it.
            left, top, _, _ = self.geometry(window)
            first, last = buttons[button]
            self.click(left + (first + last) // 2, top + middle_y)

        close, minimise, maximise = range(3)
        press(maximise)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.state(window), 10,
                   what="the window maximised")
        press(maximise)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in self.state(window), 10,
                   what="the window restored")
        press(minimise)
        wait_until(lambda: window not in self.visible_windows(), 10, what="the window minimised")
        self.tray_click("Show Quorvane")
        wait_until(lambda: window in self.visible_windows(), 10, what="the window shown again")
        press(close)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")


class WindowButtonsAtScale1(WindowButtonsCase):
    screen = (1920, 1080)

    def test_top_left_in_order_close_minimise_maximise(self):
        self.check_buttons()


class WindowButtonsAtScale2(WindowButtonsCase):
    screen = (2560, 1600)
    scale = 2

    def test_top_left_in_order_close_minimise_maximise(self):
        self.check_buttons()


if __name__ == "__main__":
    unittest.main()
