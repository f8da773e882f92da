"""External links and the page's context menu through the whole program on Wayland (Weston
drawing into the test's Xvfb), in the recording build: the same cases as on X11. Popup menus
are no windows any tool can list under Wayland: the menu is seen where Weston draws it."""
import unittest

import test_context_menu
import test_links
from quorvane_e2e import QuorvaneTestCase

LINKS_PAGE = ((221, 238, 221), (153, 204, 153), (0, 0, 0))  # fixture/links.html's colours


class LinksOnWayland(test_links.Links):
    session = "wayland"


class ContextMenuOnWayland(test_context_menu.ContextMenu):
    session = "wayland"

    def click(self, x, y, button=1, repeat=1):
        self.last_click = (x, y)
        super().click(x, y, button, repeat)

    def shown_menus(self):
        """The menu popped up at the last click, when Weston draws one there: a block below
        and right of the pointer (clear of its picture) in none of the page's colours."""
        x, y = self.last_click
        shot = self.screenshot()
        pixels = [shot.pixel(x + dx, y + dy) for dx in range(40, 120, 8) for dy in range(20, 50, 6)]
        return ["menu"] if all(p not in LINKS_PAGE for p in pixels) else []


if __name__ == "__main__":
    unittest.main()
