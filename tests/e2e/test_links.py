"""External links through the whole program: a target "_blank" click reaches the system opener
(a recording program in this build) as one argument, and the window stays on its page."""

import time
import unittest

from quorvane_e2e import QuorvaneTestCase, wait_until


class Links(QuorvaneTestCase):
    recording_opener = True

    def test_a_blank_link_opens_in_the_default_handler_and_the_window_stays(self):
        window = self.open_links_page()
        x, y, _, _ = self.geometry(window)
        self.click(x + 150, y + 110)
        wait_until(self.opener_calls, 10, what="the opener to be started")
        time.sleep(1)
        self.assertEqual(self.opener_calls(),
                         [["https://example.com/a%20path/it's;$(true)%60x%60?q=%221%22"]])
        # Still on the page, in the one window.
        before = len(self.server.paths())
        wait_until(lambda: "/ping?at=%2Flinks" in self.server.paths()[before:], 5,
                   what="the page to go on pinging")
        self.assertEqual(self.visible_windows(), [window])


if __name__ == "__main__":
    unittest.main()
