"""A page's listener for the close request keeps the window open only while that page is
shown: once the window has moved on (to another page of the same site, or to a site that may
call nothing), the user's first close closes it."""
import unittest

from quorvane_e2e import QuorvaneTestCase, wait_until


class CloseAfterTheListeningPageWent(QuorvaneTestCase):
    def close_after_moving_on(self, link_top):
        """Follows the home page's link at `link_top` to the listening page, which moves the
        window on to /links once it listens; then closes the window once."""
        window = self.launch()
        wait_until(lambda: any(p.startswith("/ping?at=%2F&") for p in self.server.paths()), 20,
                   what="the home page")
        x, y, _, _ = self.geometry(window)
        self.click(x + 150, y + link_top + 30)
        self.server.wait_for_path("/ping?listening=1")
        # /links reports itself once it runs: the listening page is gone by then.
        self.server.wait_for_path("/ping?at=%2Flinks")
        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)
        self.assertEqual(self.stderr(), "")
        self.assertEqual([p for p in self.server.paths() if p.startswith("/ping?close-heard=")
                          or p.startswith("/ping?listen-error=")], [])

    def test_after_a_page_of_the_same_site(self):
        self.close_after_moving_on(480)

    def test_after_a_site_that_is_granted_nothing(self):
        self.close_after_moving_on(560)


class CloseWhileThePageLoads(QuorvaneTestCase):
    """A page that keeps loads starting up to the end: closing its window still ends the
    program cleanly, with nothing written by the engine about loads it could not start."""
    home_page = "busy"

    def test_close_while_loads_start(self):
        for run in range(1, 4):
            window = self.launch()
            wait_until(lambda: self.server.paths().count("/ping?busy=200") == run, 20,
                       what="the page's loads")
            self.close_window(window)
            self.assertEqual(self.wait_exit(), 0)
            self.assertEqual(self.stderr(), "")


if __name__ == "__main__":
    unittest.main()
