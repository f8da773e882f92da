"""The window on its own monitor: with two monitors side by side on one X screen (made with
`xrandr --setmonitor`), the window opens at 88 % of the monitor under the pointer, centred
on it, or on the primary one when the pointer is on neither."""
import os
import unittest

from quorvane_e2e import QuorvaneTestCase, run


def near(value, expected, slack=1):
    return abs(value - expected) <= slack


# A Full HD monitor at the origin and a 1280 x 1024 one to its right, top edges level; the
# screen is taller than both, so a pointer below 1080 is on neither monitor.
LEFT = ("left", 1920, 1080, 0, 0)
RIGHT = ("right", 1280, 1024, 1920, 0)


def expected_geometry(monitor):
    _, width, height, x, y = monitor
    # 88 % of the monitor, centred on it, to whole pixels as GTK takes them.
    w, h = width * 0.88, height * 0.88
    return (round(x + (width - w) / 2), round(y + (height - h) / 2), round(w), round(h))


class TwoMonitors(QuorvaneTestCase):
    screen = (3200, 1200)

    def setUp(self):
        super().setUp()
        library = os.environ.get("QUORVANE_E2E_MONITOR_OUTPUTS", "")
        if not os.path.exists(library):
            self.skipTest("QUORVANE_E2E_MONITOR_OUTPUTS does not name the built library")
        self.env["LD_PRELOAD"] = library

    def set_monitors(self, primary):
        for name, *_ in [LEFT, RIGHT]:
            run(["xrandr", "--delmonitor", name], env=self.env, check=False)
        # The first monitor takes the screen's output in place of the automatic one.
        for index, (name, width, height, x, y) in enumerate([LEFT, RIGHT]):
            mark = "*" if name == primary else ""
            run(["xrandr", "--setmonitor", f"{mark}{name}", f"{width}/300x{height}/200+{x}+{y}",
                 "screen" if index == 0 else "none"], env=self.env)
        listed = run(["xrandr", "--listactivemonitors"], env=self.env)
        self.assertRegex(listed, r"0: \*%s " % primary)
        self.assertIn("Monitors: 2", listed)

    def test_on_the_monitor_under_the_pointer_else_the_primary(self):
        cases = [
            # (what, primary monitor, pointer, monitor the window opens on)
            ("pointer on the right one", "left", (2500, 500), RIGHT),
            ("pointer on the left one", "right", (300, 300), LEFT),
            ("pointer on neither: the primary", "right", (300, 1150), RIGHT),
        ]
        for what, primary, pointer, monitor in cases:
            with self.subTest(what):
                self.set_monitors(primary)
                run(["xdotool", "mousemove", "--sync", str(pointer[0]), str(pointer[1])],
                    env=self.env)
                window = self.launch()
                x, y, width, height = expected_geometry(monitor)
                got = self.wait_geometry(
                    window, lambda g: near(g[0], x) and near(g[1], y) and near(g[2], width)
                    and near(g[3], height))
                self.assertTrue(near(got[0], x) and near(got[1], y), (got, monitor))
                self.close_window(window)
                self.assertEqual(self.wait_exit(), 0)
                self.assertEqual(self.stderr(), "")


if __name__ == "__main__":
    unittest.main()
