"""What the web view keeps and what it refuses: cookies survive a restart; new windows,
downloads and undisplayable responses leave no window and no file behind."""
import os
import stat
import re
import time
import unittest

from quorvane_e2e import QuorvaneTestCase, wait_until


class WebData(QuorvaneTestCase):
    def quit(self, window):
        self.close_window(window)
        self.assertEqual(self.wait_exit(), 0)

    def test_cookies_and_local_storage_survive_a_restart(self):
        window = self.launch()
        first = self.server.wait_for_path("/")[0]
        self.assertNotIn("fixture_visit=", first["cookie"])
        self.server.wait_for_path("/ping?at=%2F&visits=1")
        # Quit from the tray this time: the run ends with the window still open.
        self.tray_click("Quit Quorvane")
        self.assertEqual(self.wait_exit(), 0)

        window = self.launch()
        wait_until(lambda: [e for e in self.server.requests()[1:]
                            if e["path"] == "/" and "fixture_visit=1" in e["cookie"]],
                   15, what="the root requested again with the cookie")
        self.server.wait_for_path("/ping?at=%2F&visits=2")
        self.quit(window)

    def test_a_whole_run_leaves_nothing_behind_but_the_web_data_store(self):
        before = self.files_under_home()
        window = self.launch()
        self.server.wait_for_path("/")
        self.tray_endpoint()
        self.quit(window)
        store = tuple(self.web_data_store())
        # dconf keeps a read cache of the desktop settings in the runtime folder; GTK reads
        # its settings through it. The spell checker keeps the words the user learns and
        # ignores in the desktop's personal word lists, one pair per language, and makes them
        # when it loads a dictionary. The tray icon's file and folder are gone.
        word_lists = re.compile(r"home/\.config/enchant(/[A-Za-z_]+\.(dic|exc))?")
        left = sorted(path for path in self.files_under_home() - before
                      if not path.startswith(store) and not path.startswith("runtime/dconf")
                      and not word_lists.fullmatch(path))
        self.assertEqual(left, [])
        self.assertTrue(any(path.endswith("cookies.sqlite") for path in self.files_under_home()))

    def test_what_a_run_writes_is_the_users_alone(self):
        # A data folder left open by an earlier version, with a file in it.
        data = os.path.join(self.dirs["XDG_DATA_HOME"], "com.quorvane.desktop")
        os.makedirs(data)
        os.chmod(data, 0o755)
        with open(os.path.join(data, "earlier.txt"), "w") as kept:
            kept.write("kept")
        before = self.files_under_home()
        window = self.launch()
        self.server.wait_for_path("/ping?at=%2F&visits=1")
        self.tray_endpoint()  # the tray icon's folder and file exist now
        # Everything new under the home (the XDG folders), the runtime and temporary folders.
        opened = []
        for path in sorted(self.files_under_home() - before):
            try:
                info = os.lstat(os.path.join(self.tmp, path))
            except FileNotFoundError:
                continue  # gone again
            if not stat.S_ISLNK(info.st_mode):
                opened.append((path, info.st_mode & 0o777))
        self.assertTrue(any(path.endswith("cookies.sqlite") for path, _ in opened), opened)
        self.assertTrue(any(path.startswith("runtime/") and path.endswith(".png") for path, _ in opened), opened)
        self.assertEqual([(path, oct(mode)) for path, mode in opened if mode & 0o077], [])
        self.assertEqual(os.stat(data).st_mode & 0o777, 0o700)
        with open(os.path.join(data, "earlier.txt")) as kept:
            self.assertEqual(kept.read(), "kept")
        self.quit(window)

    def pings_since(self, count):
        return [e for e in self.server.requests()[count:] if e["path"].startswith("/ping")]

    def test_new_windows_downloads_and_archives_open_and_save_nothing(self):
        window = self.launch()
        x, y, _, _ = self.wait_geometry(window, lambda g: g[2] > 1000)
        wait_until(lambda: self.pings_since(0), 15, what="the page's first ping")
        time.sleep(0.5)
        before = self.files_under_home()

        # Fixed places on the fixture page (index.html): window.open, <a download>, a zip.
        for target_y in (110, 190, 270):
            self.click(x + 150, y + target_y)
            time.sleep(0.7)
        mark = len(self.server.requests())
        # The page is still the one in the window: it keeps reporting from "/".
        wait_until(lambda: self.pings_since(mark), 10, what="a ping after the clicks")
        self.assertTrue(all(e["path"].startswith("/ping?at=%2F&") for e in self.pings_since(mark)))
        self.assertIn("/archive.zip", self.server.paths(), "the archive link was followed")

        self.assertNotIn("/opened", self.server.paths())
        self.assertEqual(self.visible_windows(), [window])
        # Besides the web data store, the engine's media framework may write its plug-in
        # registry the first time a media type is looked up, and the spell checker, which the
        # first click turns on, its personal word lists; neither is a download.
        allowed = tuple(self.web_data_store()) + ("home/.cache/gstreamer-1.0", "home/.config/enchant")
        new = sorted(path for path in self.files_under_home() - before
                     if not path.startswith(allowed))
        self.assertEqual(new, [])
        for root, _, files in os.walk(self.tmp):
            self.assertNotIn("fixture-download.bin", files, root)
            self.assertNotIn("archive.zip", files, root)
            self.assertNotIn("download.bin", files, root)
        self.quit(window)


if __name__ == "__main__":
    unittest.main()
