"""External links through the whole program: a target "_blank" click reaches the system opener
(a recording program in this build) as one argument, and the window stays on its page."""

import os
import time
import unittest

from quorvane_e2e import QuorvaneTestCase, wait_until


def recorded_calls(folder):
    calls = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".part"):
            continue
        with open(os.path.join(folder, name), "rb") as file:
            fields = file.read().split(b"\0")[:-1]
        calls.append([f[len(b"arg="):].decode() for f in fields if f.startswith(b"arg=")])
    return calls


class Links(QuorvaneTestCase):
    def setUp(self):
        super().setUp()
        self.calls = os.path.join(self.tmp, "opener-calls")
        os.makedirs(self.calls)
        # The recording opener inherits the program's environment.
        self.env["QUORVANE_RECORDING_OPENER_DIR"] = self.calls

    def test_a_blank_link_opens_in_the_default_handler_and_the_window_stays(self):
        window = self.launch()
        wait_until(lambda: any(p.startswith("/ping?at=%2F&") for p in self.server.paths()), 20,
                   what="the home page")
        x, y, _, _ = self.geometry(window)
        self.click(x + 150, y + 350)  # the plain link to /links navigates the window
        self.server.wait_for_path("/links")
        self.server.wait_for_path("/ping?at=%2Flinks")

        self.click(x + 150, y + 110)
        wait_until(lambda: recorded_calls(self.calls), 10, what="the opener to be started")
        time.sleep(1)
        self.assertEqual(recorded_calls(self.calls),
                         [["https://example.com/a%20path/it's;$(true)%60x%60?q=%221%22"]])
        # Still on the page, in the one window.
        before = len(self.server.paths())
        wait_until(lambda: "/ping?at=%2Flinks" in self.server.paths()[before:], 5,
                   what="the page to go on pinging")
        self.assertEqual(self.visible_windows(), [window])


if __name__ == "__main__":
    unittest.main()
