"""The desktop entry's actions as a launcher's menu calls them on the running program:
org.freedesktop.Application.ActivateAction on the session bus, under the application's
identifier. Each does what the tray's item of the same name does."""
import unittest

from quorvane_e2e import QuorvaneTestCase, run, wait_until

BUS_NAME = "com.quorvane.desktop"
OBJECT_PATH = "/com/quorvane/desktop"
SECTIONS = [("sorvik", "/sorvik"), ("ondrel", "/ondrel"), ("library", "/library"),
            ("account", "/account")]


class DesktopActions(QuorvaneTestCase):
    window_manager = True

    def activate(self, action, parameters="[]"):
        run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
             "--method", "org.freedesktop.Application.ActivateAction", action, parameters, "{}"],
            env=self.env)

    def test_sections_show_and_quit_reach_the_running_program(self):
        window = self.launch()
        self.server.wait_for_path("/")
        for action, path in SECTIONS:
            with self.subTest(action=action):
                self.activate(action)
                self.server.wait_for_path(path)
        run(["xdotool", "windowminimize", "--sync", window], env=self.env, timeout=10)
        self.activate("show")
        wait_until(lambda: window in self.visible_windows(), 10, what="the window shown again")
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")
        # What the entry does not name is refused on the bus, and the program says nothing.
        for action, parameters in [("print", "[]"), ("library", "[<'/etc'>]")]:
            with self.subTest(refused=action):
                with self.assertRaisesRegex(AssertionError, "InvalidArgs"):
                    self.activate(action, parameters)
        self.assertIsNone(self.app.poll())
        self.activate("quit")
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")


if __name__ == "__main__":
    unittest.main()
