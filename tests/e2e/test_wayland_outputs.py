"""The whole program on Weston with two outputs of different sizes, side by side: 1280 x 800
on the left, 1920 x 1080 on the right. The compositor puts a new window on the output of the
pointer, which a Wayland client cannot see before it has a window of its own, so the program
sizes its window for a guess (the first output) and learns the output only once its window is
shown there: it is then sized again, to 88 % of the output that shows it."""
import re
import time
import unittest

from quorvane_e2e import QuorvaneTestCase, run
from test_window_input import wait_inner_size, window_reports
from test_wayland import PAGE

LEFT, RIGHT = (1280, 800), (1920, 1080)


class TwoOutputs:
    session = "wayland"
    home_page = "window"
    outputs = [LEFT, RIGHT]
    screen = (LEFT[0] + RIGHT[0], RIGHT[1])

    def setUp(self):
        super().setUp()
        # Weston's two output windows start at the X screen's corner: side by side, as Weston
        # lays out its outputs, and the pointer over the one the test starts on.
        tree = run(["xwininfo", "-root", "-children"], env=self.env)
        right = re.search(r'(0x[0-9a-f]+) "Weston Compositor - X2"', tree).group(1)
        run(["xdotool", "windowmove", right, str(LEFT[0]), "0"], env=self.env)
        x, y = self.pointer
        for step in (0, 40):
            run(["xdotool", "mousemove", "--sync", str(x + step), str(y)], env=self.env)

    def window_area(self, shot=None):
        # The page's colour: the X screen around Weston's two windows is not its desktop.
        return (shot or self.screenshot()).box_of(lambda p: p == PAGE, least=200)

    def check_placed(self, expected_size, left, right):
        """The page reports `expected_size` and shows on the output between x `left` and
        `right` of the X screen; then the program ends with status 0 when asked."""
        self.launch()
        wait_inner_size(self, expected_size, timeout=20)
        self.wait_window_area(lambda b: b[2:] == expected_size and left <= b[0] and
                              b[0] + b[2] <= right)


    def quit(self):
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)


class OnTheLargerOutput(TwoOutputs, QuorvaneTestCase):
    pointer = (LEFT[0] + RIGHT[0] // 2, RIGHT[1] // 2)

    def test_the_window_takes_88_percent_of_the_output_it_is_shown_on(self):
        self.check_placed((1690, 950), LEFT[0], LEFT[0] + RIGHT[0])
        self.quit()


class OnTheSmallerOutput(TwoOutputs, QuorvaneTestCase):
    pointer = (LEFT[0] // 2, LEFT[1] // 2)

    def test_the_window_keeps_88_percent_of_the_first_output(self):
        self.check_placed((1126, 704), 0, LEFT[0])
        # Sized once: nothing changes after its first moments on screen.
        reported = len(window_reports(self.server))
        time.sleep(2.5)
        self.assertEqual({size for size, _, _ in window_reports(self.server)[reported - 1:]},
                         {(1126, 704)})
        self.quit()


if __name__ == "__main__":
    unittest.main()
