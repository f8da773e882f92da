"""The desktop entry's actions as a launcher's menu calls them on the running program:
org.freedesktop.Application.ActivateAction on the session bus, under the application's
identifier. Each does what the tray's item of the same name does."""
import os
import re
import signal
import subprocess
import unittest

from quorvane_e2e import HERE, NO_HOST_NOTE, QuorvaneTestCase, run, wait_until

PACKAGING = os.path.join(HERE, "..", "..", "packaging", "linux")

BUS_NAME = "com.quorvane.desktop"
OBJECT_PATH = "/com/quorvane/desktop"
# The bus daemon's own lines (its activations, its file-descriptor limit).
BUS_LINE = re.compile(r"^dbus-daemon\[\d+\]: ")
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
        # Each asked as soon as the one before reached the server, when its page is still on
        # its way: none is lost to the page it replaces.
        for round in range(5):
            for action, path in SECTIONS:
                with self.subTest(round=round, action=action):
                    seen = len(self.server.requests())
                    self.activate(action)
                    wait_until(lambda: path in self.server.paths()[seen:], 10,
                               what=f"a request for {path}")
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


class DesktopActionWhileNotRunning(QuorvaneTestCase):
    """The launcher's action when the program is not running: the session bus starts it by its
    D-Bus service file (as packaging/linux installs it, naming this build's program), and the
    program, reading no argument, carries the action out once its window is there."""
    # The program runs on a bus of this test's own, with no tray host on it.
    tray_host = False

    def start_bus(self):
        services = os.path.join(self.tmp, "services")
        os.makedirs(services)
        with open(os.path.join(PACKAGING, BUS_NAME + ".service.in")) as file:
            text = file.read().replace("@QUORVANE_INSTALLED_PROGRAM@", self.binary)
        with open(os.path.join(services, BUS_NAME + ".service"), "w") as file:
            file.write(text)
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as file:
            file.write("<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                       f"<servicedir>{services}</servicedir></busconfig>")
        # The programs the bus starts write to its standard error: the program's lines are
        # among the bus's own.
        self.bus_stderr_path = os.path.join(self.tmp, "bus-stderr.txt")
        with open(self.bus_stderr_path, "w") as errors:
            bus = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                                    "--print-address=1"], stdout=subprocess.PIPE,
                                   stderr=errors, text=True)
        def stop():
            bus.terminate()
            bus.wait(5)
            bus.stdout.close()
        self.addCleanup(stop)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # What a desktop session gives the programs its bus starts.
        names = ["DISPLAY", "HOME", "NO_AT_BRIDGE", "MESA_SHADER_CACHE_DISABLE"] + list(self.dirs)
        pairs = ", ".join("'%s': '%s'" % (name, self.env[name]) for name in names)
        run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.UpdateActivationEnvironment", "{%s}" % pairs], env=self.env)

    def program_pid(self):
        out = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                   "--object-path", "/org/freedesktop/DBus", "--method",
                   "org.freedesktop.DBus.GetConnectionUnixProcessID", BUS_NAME], env=self.env)
        return int(re.search(r"uint32 (\d+)", out).group(1))

    def test_the_bus_starts_the_program_and_it_goes_to_the_section(self):
        self.start_bus()
        # The call waits for the program's answer: it comes once the action is carried out.
        run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
             "--method", "org.freedesktop.Application.ActivateAction", "library", "[]", "{}"],
            env=self.env, timeout=30)
        pid = self.program_pid()
        self.addCleanup(lambda: os.path.exists(f"/proc/{pid}") and os.kill(pid, signal.SIGKILL))
        self.server.wait_for_path("/library", timeout=20)
        run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
             "--method", "org.freedesktop.Application.ActivateAction", "quit", "[]", "{}"],
            env=self.env)
        def ended():
            try:
                with open(f"/proc/{pid}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
            except FileNotFoundError:
                return True
        wait_until(ended, 15, what="the program to end")
        with open(self.bus_stderr_path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        own = "\n".join(line for line in text.splitlines() if not BUS_LINE.match(line))
        # Its one line of this session (the bus has no tray host) shows what it writes is seen.
        self.assertIn(NO_HOST_NOTE, own.splitlines())
        self.assertEqual(self.unexpected_stderr(own), [],
                         f"the program's standard error held more than its own lines:\n{text}")


if __name__ == "__main__":
    unittest.main()
