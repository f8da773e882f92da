"""The page's context menu through the whole program: over a link and over a picture the menu
shows "Open ... in Browser" where the engine would open a new window, and no download entry;
picked with the keyboard, the entry hands the address to the system opener (a recording program
in this build) as one argument, while the window stays on its page, no second window appears
and nothing is saved."""

import collections
import unittest

from quorvane_e2e import QuorvaneTestCase, run, wait_until

Case = collections.namedtuple("Case", "name y under address download shown pick")

# Places on the fixture's /links page; the addresses as the engine resolves the page's own.
CASES = [
    Case("link", 190, "link",
         "https://xn--bcher-kva.example/stra%C3%9Fe/a%20b/it's;$(true)?q=%221%22&%C3%BC=%C3%A9#%C3%A4",
         "DownloadLink",
         [{"keep": "OpenLink"}, {"command": "Open Link in Browser"}, {"keep": "CopyLinkAddress"}],
         "Open Link in Browser"),
    Case("image", 270, "image", "http://localhost:3456/picture%20of%20%C3%BC.svg",
         "DownloadImage",
         [{"command": "Open Image in Browser"}, {"keep": "CopyImage"},
          {"keep": "CopyImageAddress"}],
         "Open Image in Browser"),
]


class ContextMenu(QuorvaneTestCase):
    recording_opener = True

    def test_open_in_browser_entries_open_outside_and_leave_window_page_and_disk_alone(self):
        window = self.open_links_page()
        x, y, _, _ = self.geometry(window)
        before = self.file_states()
        for case in CASES:
            with self.subTest(case.name):
                menus, calls = len(self.context_menus()), len(self.opener_calls())
                mark = len(self.server.requests())
                self.click(x + 150, y + case.y, button=3)
                menu = wait_until(lambda: self.context_menus()[menus:], 10,
                                  what="the context menu")[0]
                self.assertEqual(menu["target"][case.under], case.address)
                # The engine offers the download; the menu shown does not.
                self.assertIn(case.download, menu["offered"])
                self.assertEqual(menu["shown"], case.shown)

                # Keys go to the menu once it is up.
                wait_until(self.shown_menus, 10, what="the menu")
                position = case.shown.index({"command": case.pick})
                self.keys(*["Down"] * (position + 1), "Return")
                wait_until(lambda: self.opener_calls()[calls:], 10, what="the opener")
                wait_until(lambda: not self.shown_menus(), 10, what="the menu to close")
                picked = len(self.server.requests())
                wait_until(lambda: "/ping?at=%2Flinks" in self.server.paths()[picked:], 10,
                           what="the page to go on pinging")

                self.assertEqual(self.opener_calls()[calls:], [[case.address]])
                self.assertEqual(len(self.context_menus()), menus + 1)
                # Still the same page, and nothing fetched for a download or a navigation.
                self.assertEqual({p for p in self.server.paths()[mark:]}, {"/ping?at=%2Flinks"})
                self.assertEqual(self.visible_windows(), [window])

        # The engine may keep its website data up to date meanwhile; anything else is the menu's.
        changes = self.file_changes(before, self.file_states())
        store = tuple(self.web_data_store())
        self.assertEqual([change for change in changes if not change[0].startswith(store)], [],
                         "all changes: %s" % changes)


class SpellChecking(QuorvaneTestCase):
    recording_opener = True
    window_manager = True

    def test_a_misspelled_word_typed_into_a_field_gets_the_spell_checkers_guesses(self):
        # The spell checker is turned on by the first input, not at start: typing into the
        # page's field is such input, and the word typed is checked.
        window = self.launch()
        self.server.wait_for_path("/")
        wait_until(lambda: self.active_window() == int(window), 10, what="the window focused")
        x, y, _, _ = self.geometry(window)
        self.click(x + 200, y + 430)
        run(["xdotool", "type", "--delay", "40", "wrold "], env=self.env)
        wait_until(lambda: "/ping?field=wrold%20" in self.server.paths(), 10, what="the typed word")
        menus = len(self.context_menus())
        self.click(x + 30, y + 430, button=3)
        menu = wait_until(lambda: self.context_menus()[menus:], 10, what="the context menu")[0]
        self.assertIn("SpellingGuess", menu["offered"])
        self.keys("Escape")


if __name__ == "__main__":
    unittest.main()
