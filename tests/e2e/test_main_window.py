"""The main window as the windowing system sees it: title, placement, size limits, the
address it loads, and the ordinary end when it is closed."""
import glob
import os
import unittest

from quorvane_e2e import QuorvaneTestCase, Screen, run, wait_until
from quorvane_e2e import near as near_colour


def near(value, expected, slack=1):
    return abs(value - expected) <= slack


class MainWindowOnFullHd(QuorvaneTestCase):
    screen = (1920, 1080)

    def test_placed_at_88_percent_centred_titled_and_loading_the_root(self):
        window = self.launch()
        # 1920 x 1080 at scale 1: content 1689.6 x 950.4 at (115.2, 64.8), to whole pixels.
        x, y, width, height = self.wait_geometry(
            window, lambda g: near(g[2], 1690) and near(g[3], 950) and near(g[0], 115) and near(g[1], 65))
        self.assertTrue(near(x, 115) and near(y, 65), (x, y))
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Quorvane"', self.xprop(window, "_NET_WM_NAME"))
        self.assertIn('WM_NAME(STRING) = "Quorvane"', self.xprop(window, "WM_NAME"))
        # The program's window icon reaches the window manager.
        self.assertRegex(self.xprop(window, "_NET_WM_ICON"), r"Icon \(\d+ x \d+\)")
        self.server.wait_for_path("/")
        self.assertNotIn("/index.html", self.server.paths())

        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")

    def test_resizes_freely_but_not_below_800_by_600(self):
        window = self.launch()
        self.wait_geometry(window, lambda g: near(g[2], 1690))
        run(["xdotool", "windowsize", window, "1000", "700"], env=self.env)
        self.wait_geometry(window, lambda g: g[2:] == (1000, 700))
        run(["xdotool", "windowsize", window, "300", "200"], env=self.env)
        # The toolkit takes the window back to its minimum content size.
        self.wait_geometry(window, lambda g: g[2:] == (800, 600))
        hints = self.xprop(window, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 800 by 600", hints)


class MainWindowUnderWindowManager(QuorvaneTestCase):
    window_manager = True

    def test_close_button_request_ends_with_status_0_and_nothing_on_stderr(self):
        window = self.launch()
        self.wait_geometry(window, lambda g: near(g[2], 1690) and near(g[3], 950))
        # The window manager draws no frame: the page's window buttons are the only ones.
        x, y, _, _ = self.geometry(window)
        self.assertTrue(near(x, 115) and near(y, 65), (x, y))
        self.server.wait_for_path("/")
        # The window manager's own close request (what its close button or Alt+F4 sends).
        self.close_window(window, via_window_manager=True)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")


def gpu_device():
    return os.path.exists("/dev/nvidia0") or bool(glob.glob("/dev/dri/renderD*"))


@unittest.skipIf(gpu_device(), "this machine has a GPU: the engine's own way of painting is kept")
class MainWindowWithoutGpu(QuorvaneTestCase):
    screen = (1920, 1080)

    def test_the_program_makes_no_gl_context_to_show_its_page(self):
        window = self.launch()
        self.server.wait_for_path("/")
        self.wait_geometry(window, lambda g: near(g[2], 1690) and near(g[3], 950))
        # Looking for a way to share GPU buffers with the web process would have made a GL
        # context of the software rasterizer here (and its shader cache), only to fall back
        # to shared memory. GTK's own probe of the X server's GL visuals stays.
        with open(f"/proc/{self.app.pid}/maps") as maps:
            mapped = {line.split()[-1] for line in maps if "/" in line}
        self.assertEqual(sorted(path for path in mapped if "libGLESv2" in path or "mesa_shader_cache" in path), [])
        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")


@unittest.skipIf(gpu_device(), "this machine has a GPU: the engine's own way of painting is kept")
class WebGLWithoutGpu(QuorvaneTestCase):
    screen = (1920, 1080)
    home_page = "webgl"

    def test_a_webgl_canvas_draws_and_shows(self):
        # Pages here are painted without GPU compositing; WebGL must still draw, and show.
        window = self.launch()
        self.server.wait_for_path("/ping?webgl=34%2C136%2C204%2C255")
        wait_until(lambda: near_colour(Screen(self, window).pixel(300, 300), (0x22, 0x88, 0xCC)), 10,
                   what="the canvas's colour on screen")
        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")


class MainWindowOnScaledScreen(QuorvaneTestCase):
    # A 2560 x 1600 screen at GDK_SCALE=2: logical 1280 x 800; content 1126.4 x 704 at
    # (76.8, 48) logical, which GTK takes as whole logical pixels 1126 x 704 at (77, 48):
    # 2252 x 1408 physical pixels at (154, 96).
    screen = (2560, 1600)
    scale = 2

    def test_placed_at_88_percent_of_the_logical_screen(self):
        window = self.launch()
        x, y, width, height = self.wait_geometry(
            window, lambda g: near(g[2], 2252, 2) and near(g[3], 1408, 2))
        self.assertTrue(near(x, 154, 2) and near(y, 96, 2), (x, y))
        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
