"""What a user sees when things go wrong: the site down at start or lost mid-run (the shell's
own page, which retries by itself and on "Try again"), the page's web process killed (one
reload, then the shell's page with "Reload"), and a second launch (it raises the first
window and ends without one of its own)."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from quorvane_e2e import QuorvaneTestCase, Screen, near, run, wait_until

BUTTON = (41, 98, 217)      # the shell page's button
PAGE = (245, 245, 247)      # the shell page's background
class RecoveryCase(QuorvaneTestCase):
    def shell_page_button(self, window):
        """The button's box when the window shows the shell's page, else None."""
        screen = Screen(self, window)
        if not near(screen.pixel(screen.width // 2, 10), PAGE):
            return None
        return screen.box_of(BUTTON)

    def wait_shell_page(self, window, timeout=40):
        return wait_until(lambda: self.shell_page_button(window), timeout, interval=0.5,
                          what="the shell's page")

    def pings(self):
        return sum(1 for path in self.server.paths() if path.startswith("/ping"))

    def wait_site_live(self, timeout=20):
        """The fixture's home page pings while it is the page in the window."""
        before = self.pings()
        wait_until(lambda: self.pings() >= before + 2, timeout, interval=0.25,
                   what="the site's page in the window")

    def click_box(self, window, box):
        x, y, _, _ = self.geometry(window)
        self.click(x + (box[0] + box[2]) // 2, y + (box[1] + box[3]) // 2)


class OfflineStart(RecoveryCase):
    serve_at_start = False

    def test_the_site_appears_without_user_action_once_it_answers(self):
        window = self.launch()
        self.wait_shell_page(window)
        Screen(self, window, save_as="offline-page-100.png")
        self.start_server()
        self.wait_site_live(timeout=40)
        self.assertIsNone(self.shell_page_button(window))

    def site_back_at_once_after(self, act):
        """The site comes back while the page waits long for its next attempt of its own; only
        `act(window, button box)` can then bring the site within the wait."""
        window = self.launch()
        box = self.wait_shell_page(window)
        # The page's own attempts come 1, 3, 7, 15 and 25 s after it is shown (waits of 1, 2,
        # 4, 8, then 10 s). Acting 16-18 s in, the site must show within 6 s.
        time.sleep(16)
        self.start_server()
        act(window, box)
        self.wait_site_live(timeout=6)
        self.assertIsNone(self.shell_page_button(window))

    def test_try_again_goes_to_the_site_at_once(self):
        self.site_back_at_once_after(self.click_box)

    def test_a_network_change_makes_the_page_try_at_once(self):
        def change_network(window, box):
            # A route of this test's own network namespace: the system's network monitor
            # reports the change as it would a network coming back.
            ip = shutil.which("ip") or "/usr/sbin/ip"
            route = ["route", "add", "10.99.0.0/24", "dev", "lo"]
            run([ip] + route, env=self.env)
            self.addCleanup(lambda: run([ip, "route", "del"] + route[2:], env=self.env, check=False))
        self.site_back_at_once_after(change_network)


class OfflineStartAtDoubleScale(RecoveryCase):
    serve_at_start = False
    screen = (2560, 1600)
    scale = 2

    def test_the_page_is_readable(self):
        window = self.launch()
        box = self.wait_shell_page(window)
        screen = Screen(self, window, save_as="offline-page-200.png")
        left, top, right, bottom = box
        # The button is whole inside the window, large enough for its label at this scale, and
        # its label is drawn in it.
        self.assertTrue(0 < left < right < screen.width and 0 < top < bottom < screen.height)
        self.assertGreaterEqual(bottom - top, 60)
        label = [screen.pixel(x, (top + bottom) // 2) for x in range(left, right)]
        self.assertTrue(any(near(p, (255, 255, 255), 40) for p in label), "the button's label")


class OfflinePageMovesTheWindow(RecoveryCase):
    serve_at_start = False
    window_manager = True

    def test_a_press_on_its_background_drags_the_window(self):
        window = self.launch()
        self.wait_shell_page(window)
        x, y, width, height = self.wait_geometry(window, lambda g: g[2] > 1000)
        # Left of the centred message: the page's background.
        run(["xdotool", "mousemove", "--sync", str(x + 40), str(y + height // 2), "mousedown", "1"],
            env=self.env)
        for step in range(1, 11):
            run(["xdotool", "mousemove", "--sync", str(x + 40 - 10 * step),
                 str(y + height // 2 - 5 * step)], env=self.env)
        run(["xdotool", "mouseup", "1"], env=self.env)
        moved = self.wait_geometry(window, lambda g: g[0] <= x - 80 and g[1] <= y - 40)
        self.assertEqual(moved[2:], (width, height))
        self.assertEqual(self.stderr(), "")


class LostConnection(RecoveryCase):
    def test_the_next_failed_navigation_shows_the_page_and_the_site_comes_back(self):
        window = self.launch()
        self.wait_site_live()
        self.server.stop()
        # The page's own failing requests are not the window's: no shell page for them.
        time.sleep(2)
        self.assertIsNone(self.shell_page_button(window))
        self.tray_click("Library")
        self.wait_shell_page(window)
        before = self.server.paths().count("/library")
        self.start_server()
        wait_until(lambda: self.server.paths().count("/library") > before, 40, interval=0.25,
                   what="the site's /library once the server is back")
        wait_until(lambda: self.shell_page_button(window) is None, 10, interval=0.5,
                   what="the shell's page to go")


class PagesFailWhileTheSiteAnswers(RecoveryCase):
    """The site answers the shell page's probe, but each load of its page fails."""
    fail_page_loads = True

    def test_the_shell_page_waits_longer_each_time(self):
        window = self.launch()
        self.wait_shell_page(window)
        def loads():
            return [entry["time"] for entry in self.server.requests()
                    if "text/html" in entry["accept"]]
        # The load at start, then one after each wait: 1, 2, 4 and 8 s, not one a second.
        wait_until(lambda: len(loads()) >= 5, 30, interval=0.25, what="five page loads")
        times = loads()
        gaps = [later - earlier for earlier, later in zip(times, times[1:])]
        for n, gap in enumerate(gaps[:4]):
            with self.subTest(wait=n):
                self.assertGreater(gap, 0.8 * 2 ** n, gaps)
        probes = [entry for entry in self.server.requests() if "text/html" not in entry["accept"]]
        self.assertGreaterEqual(len(probes), 4, "each load after a wait follows a probe")
        self.assertIsNotNone(self.shell_page_button(window))


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class WebProcessKilled(RecoveryCase):
    def web_process(self):
        for pid in descendants(self.app.pid):
            try:
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().strip().startswith("WebKitWebProces"):
                        return pid
            except OSError:
                pass
        return None

    def kill_web_process(self):
        pid = wait_until(self.web_process, 10, what="the web process")
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: self.web_process() != pid, 10, what="the killed web process to go")

    def test_one_reload_then_the_page_with_reload(self):
        window = self.launch()
        self.wait_site_live()
        self.assertEqual(self.server.paths().count("/"), 1)
        self.kill_web_process()
        wait_until(lambda: self.server.paths().count("/") == 2, 10, what="one reload")
        self.wait_site_live(timeout=10)
        self.kill_web_process()
        box = self.wait_shell_page(window)
        time.sleep(3)
        self.assertEqual(self.server.paths().count("/"), 2, "no third load")
        self.assertIsNone(self.app.poll())
        # "Reload" is the user's choice, and works.
        self.click_box(window, box)
        self.wait_site_live(timeout=10)
        self.assertEqual(self.server.paths().count("/"), 3)


def children_of(pid):
    """The names of the processes whose parent is `pid`, as far as /proc says now."""
    names = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                name, rest = stat.read().rsplit(")", 1)
        except OSError:
            continue
        if int(rest.split()[1]) == pid:
            names.add(name.split("(", 1)[1])
    return names


class SecondLaunch(RecoveryCase):
    window_manager = True

    def trays_on_the_bus(self):
        names = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.ListNames"], env=self.env)
        count = 0
        for name in re.findall(r"':[0-9.]+'", names):
            tree = run(["gdbus", "introspect", "--session", "--dest", name.strip("'"),
                        "--object-path", "/", "--recurse", "--only-properties"],
                       env=self.env, check=False)
            count += len(re.findall(r"node /\S*NotificationItem/\S+/Menu", tree))
        return count

    def test_raises_the_first_window_and_ends_with_zero(self):
        window = self.launch()
        self.wait_site_live()
        self.tray_endpoint()
        run(["xdotool", "windowminimize", "--sync", window], env=self.env, timeout=10)
        started = time.monotonic()
        launch = subprocess.Popen([self.binary], env=self.env, cwd=self.tmp, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        # Its bus-name claim runs while GTK starts: whatever it started meanwhile is seen here.
        started_by_it = set()
        while launch.poll() is None and time.monotonic() - started < 30:
            started_by_it |= children_of(launch.pid)
            time.sleep(0.002)
        out, err = launch.communicate(timeout=30)
        second = subprocess.CompletedProcess(launch.args, launch.returncode, out, err)
        took = time.monotonic() - started
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(started_by_it, set(), "no web or network process of its own")
        # It says what happened instead of ending without a word.
        first = f"process {self.app.pid} "
        self.assertEqual(second.stderr, "Quorvane is already running (" + first +
                         "(quorvane) holds the application id com.quorvane.desktop): "
                         "asked it to show its window.\n")
        # Bounded loosely: many test runs share this machine.
        self.assertLess(took, 10)
        wait_until(lambda: self.active_window() == int(window, 0), 10,
                   what="the first window to be active")
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.xprop(window, "_NET_WM_STATE"))
        self.assertEqual(self.visible_windows(), [window])
        self.assertEqual(self.trays_on_the_bus(), 1)
        self.assertEqual(self.server.paths().count("/"), 1, "no second page load")
        self.assertIsNone(self.app.poll())


class NameTaken(QuorvaneTestCase):
    """Another local process took the application id on the session bus first."""

    def test_a_holder_that_does_not_answer_is_named_and_the_launch_fails(self):
        for mode in ("silent", "refuses"):
            with self.subTest(mode=mode):
                holder = subprocess.Popen([os.environ["QUORVANE_NAME_HOLDER"], mode, "com.quorvane.desktop"],
                                          env=self.env, stdout=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(holder.stdout.readline(), "holding\n")
                    started = time.monotonic()
                    launch = subprocess.run([self.binary], env=self.env, cwd=self.tmp,
                                            capture_output=True, text=True, timeout=60)
                    took = time.monotonic() - started
                finally:
                    holder.kill()
                    holder.wait(5)
                self.assertEqual(launch.returncode, 101, launch.stderr)
                # Silent: the holder never answers, and the launch's own 5 s bound ends the
                # wait, not the bus's 25 s. Bounded loosely: many test runs share this machine.
                self.assertLess(took, 20)
                self.assertIn("Quorvane is not started: the application id com.quorvane.desktop is "
                              f"held on the session bus by process {holder.pid} (quorvane_name_h), "
                              "which did not take the request to show its window (", launch.stderr)
                # It ended before any window or web process: nothing of it is left.
                self.assertNotIn("WARNING", launch.stderr)
                self.assertNotIn("CRITICAL", launch.stderr)


if __name__ == "__main__":
    unittest.main()
