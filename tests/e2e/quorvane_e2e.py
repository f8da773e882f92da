"""Support for whole-program tests: a private X server (and window manager when asked) or a
Wayland compositor (Weston), the fixture site on 127.0.0.1:3456, a throw-away home, the real
quorvane program, and views of what it shows from outside (X11 properties, screenshots, the
tray menu on D-Bus, the fixture's log, the files it leaves, and in the recording build the
opener's launches and the context menus). Every test also reads the program's standard error
at its end: it may hold only the lines the program means to write.

Every wait is bounded. The binary comes from the QUORVANE_BINARY variable that CTest sets.
"""
import atexit
import importlib.util
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 3456
# The Title of the shell's own tray icon; page-built trays carry their tooltip there.
SHELL_TRAY_TITLE = "Quorvane"



def end_process(process, patience=5):
    """Asks a helper process to end, and makes it if it does not within `patience` seconds."""
    process.terminate()
    try:
        process.wait(patience)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(patience)

def wait_until(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def run(args, env=None, timeout=10, check=True):
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"{args[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


_bus_services_home = None


def use_private_activation_environment(env):
    """Gives the services that the session bus starts (the accessibility bus) a home and
    runtime folder of this process's own. With the bus's own environment every session on
    the machine shares one accessibility socket under the home's cache: another session
    replaces it and removes it at its end, and a web process of this run cannot connect.
    The folder outlives each test, as the service outlives the test that started it."""
    global _bus_services_home
    if _bus_services_home is None:
        _bus_services_home = tempfile.mkdtemp(prefix="quorvane-bus-")
        atexit.register(shutil.rmtree, _bus_services_home, True)
    folder = _bus_services_home
    run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.UpdateActivationEnvironment",
         "{'HOME': '%s', 'XDG_RUNTIME_DIR': '%s'}" % (folder, folder)], env=env)


# Where screenshots that a test saves go (CTest names a folder of the build).
SHOTS = os.environ.get("QUORVANE_E2E_SCREENSHOTS", "")


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class Screen:
    """One screenshot of a window's area, as RGB rows."""

    def __init__(self, case, window, save_as=None):
        x, y, width, height = case.geometry(window)
        shot = subprocess.run(["import", "-window", "root", "png:-"], env=case.env,
                              capture_output=True, timeout=20, check=True).stdout
        data = subprocess.run(["convert", "png:-", "-crop", f"{width}x{height}+{x}+{y}",
                               "+repage", "ppm:-"], input=shot, capture_output=True, timeout=20,
                              check=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]
        if save_as:
            folder = SHOTS or case.tmp
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["convert", "ppm:-", os.path.join(folder, save_as)], input=data,
                           env=case.env, timeout=20, check=True)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def box_of(self, colour):
        """The box (left, top, right, bottom) of the block of `colour` that the window's
        middle column crosses, or None."""
        middle = self.width // 2
        ys = [y for y in range(self.height) if near(self.pixel(middle, y), colour)]
        if not ys:
            return None
        row = ys[0] + 2  # above the label, inside the button
        left = right = middle
        while left > 0 and near(self.pixel(left - 1, row), colour, 40):
            left -= 1
        while right < self.width - 1 and near(self.pixel(right + 1, row), colour, 40):
            right += 1
        return (left, ys[0], right, ys[-1])


class Xvfb:
    # Servers started at the same moment by parallel tests can pick the same free display
    # number; the one that loses the race exits without one, and a second try finds another.
    ATTEMPTS = 3

    def __init__(self, width, height):
        errors = []
        for _ in range(self.ATTEMPTS):
            number, error = self._start(width, height)
            if number:
                self.display = ":" + number
                return
            errors.append(error)
        raise AssertionError("Xvfb did not start:\n" + "\n---\n".join(errors))

    def _start(self, width, height):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if number:
            # Nothing reads the server's chatter from here on; let it go nowhere.
            self._drain = threading.Thread(target=self.process.stderr.read, daemon=True)
            self._drain.start()
            return number, ""
        self.process.kill()
        _, error = self.process.communicate()
        return "", error.decode(errors="replace").strip()

    def stop(self):
        end_process(self.process)


class FixtureServer:
    def __init__(self, log_path, patience=20, keep_log=False, root=None, home="index",
                 fail_page_loads=False):
        self.log_path = log_path
        site = (["--root", root] if root else []) + (["--fail-page-loads"] if fail_page_loads else [])
        if not keep_log or not os.path.exists(log_path):
            open(log_path, "w").close()
        # The port is fixed: another program may still hold it for a moment.
        deadline = time.monotonic() + patience
        while True:
            self.process = subprocess.Popen(
                [sys.executable, os.path.join(HERE, "fixture_server.py"), "--port", str(PORT),
                 "--log", log_path, "--home", home] + site, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            line = self.process.stdout.readline()
            if line.strip() == "ready":
                return
            error = self.process.stderr.read()
            self.process.wait(5)
            self.process.stdout.close()
            self.process.stderr.close()
            if "Address already in use" not in error or time.monotonic() > deadline:
                raise AssertionError("fixture server did not start: " + error)
            time.sleep(0.5)

    def requests(self):
        with open(self.log_path, encoding="utf-8") as log:
            return [json.loads(line) for line in log if line.strip()]

    def paths(self):
        return [entry["path"] for entry in self.requests()]

    def wait_for_path(self, path, timeout=10):
        return wait_until(lambda: [e for e in self.requests() if e["path"] == path], timeout,
                          what=f"a request for {path}")

    def stop(self):
        if self.process.poll() is not None and self.process.stdout.closed:
            return
        end_process(self.process)
        self.process.stdout.close()
        self.process.stderr.close()


class TrayHost:
    """tray_host.py on the test's session bus: the desktop has a tray."""
    # It needs GObject introspection (Debian's python3-gi), which only the system's own
    # Python has when the tests run under another one.
    PYTHON = sys.executable if importlib.util.find_spec("gi") else "/usr/bin/python3"

    def __init__(self, env, patience=10):
        # The previous test's host may still hold the name for a moment after its end.
        deadline = time.monotonic() + patience
        while True:
            self.process = subprocess.Popen([self.PYTHON, os.path.join(HERE, "tray_host.py")],
                                            env=env, stdout=subprocess.PIPE, text=True)
            line = self.process.stdout.readline().strip()
            if line == "ready":
                return
            self.process.wait(5)
            self.process.stdout.close()
            if line != "name taken" or time.monotonic() > deadline:
                raise AssertionError("the tray host did not start: " + line)
            time.sleep(0.2)

    def stop(self):
        end_process(self.process)
        self.process.stdout.close()


class Weston:
    """A Wayland compositor of the test's own, Weston with its desktop shell: on the X11
    backend it draws into the test's Xvfb as one window over the whole screen, and its seat
    takes the pointer and keys that xdotool gives that server; on the headless backend it
    draws nowhere and has no seat at all (no input devices), as a kiosk or remote compositor.
    The program reaches it by the socket's full path, so nothing else finds it."""

    BACKGROUND = 0xFF00C000  # the desktop's colour, which no page here shows

    def __init__(self, folder, env, logical_size, scale, headless, outputs=None):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        config = os.path.join(folder, "weston.ini")
        with open(config, "w") as file:
            # No panel, clock or lock screen, no animations to wait for, and no on-screen
            # keyboard popping up over a focused text field.
            file.write("[core]\nidle-time=0\nrequire-input=false\n"
                       "[shell]\npanel-position=none\nlocking=false\n"
                       f"background-color=0x{self.BACKGROUND:08x}\n"
                       "animation=none\nclose-animation=none\nstartup-animation=none\n"
                       "focus-animation=none\n[input-method]\npath=\n")
            # Outputs of their own sizes, side by side in this order (X11 backend only).
            for index, (output_width, output_height) in enumerate(outputs or ()):
                file.write(f"[output]\nname=X{index + 1}\nmode={output_width}x{output_height}\n")
        width, height = logical_size
        backend = (["--backend=headless-backend.so"] if headless
                   else ["--backend=x11-backend.so", "--use-pixman",
                         f"--output-count={len(outputs) if outputs else 1}"])
        own = dict(env)
        own["XDG_RUNTIME_DIR"] = folder
        self.socket = os.path.join(folder, "wayland-e2e")
        self.log_path = os.path.join(folder, "weston.log")
        # The outputs' own sizes hold only without a size on the command line.
        size = [] if outputs else [f"--width={width}", f"--height={height}"]
        self.process = subprocess.Popen(
            ["weston", "--socket=wayland-e2e", "--config=" + config] + size +
            [f"--scale={scale}", "--log=" + self.log_path] + backend,
            env=own, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        def ready():
            if self.process.poll() is not None:
                raise AssertionError("weston ended: " + self.log())
            return os.path.exists(self.socket) and "launching" in self.log()
        wait_until(ready, 20, what="the Wayland compositor")

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as file:
                return file.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        end_process(self.process)


class Screenshot:
    """The X screen's top-left `size` once, as RGB rows (under Weston's X11 backend: what
    Weston shows)."""

    def __init__(self, env, size):
        crop = ["-crop", "%dx%d+0+0" % size]
        data = subprocess.run(["import", "-window", "root"] + crop + ["-depth", "8", "ppm:-"],
                              env=env, capture_output=True, timeout=20, check=True).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(header.group(1)), int(header.group(2))
        self.pixels = data[header.end():]

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])

    def row(self, y, left=0, right=None):
        right = self.width if right is None else right
        data = self.pixels[(y * self.width + left) * 3:(y * self.width + right) * 3]
        return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]

    def box_of(self, keep, least=40):
        """The box (left, top, width, height) of the largest block of pixels for which
        keep(pixel) holds: the rows and columns where at least `least` of them are, so that
        the pointer's picture or a window's shadow do not count; None when there is none."""
        def longest(flags):
            best, start = None, None
            for index, flag in enumerate(flags + [False]):
                if flag and start is None:
                    start = index
                elif not flag and start is not None:
                    if best is None or index - start > best[1] - best[0]:
                        best = (start, index)
                    start = None
            return best
        step = 2
        columns = [0] * self.width
        rows = []
        for y in range(0, self.height, step):
            hits = [x for x, p in enumerate(self.row(y)) if keep(p)]
            rows.append(len(hits) >= least)
            for x in hits:
                columns[x] += 1
        vertical = longest(rows)
        horizontal = longest([count * step >= least for count in columns])
        if not vertical or not horizontal:
            return None
        top, bottom = vertical[0] * step, (vertical[1] - 1) * step + 1
        # The rows were sampled: the first and last rows found to the pixel.
        def full(y):
            return 0 <= y < self.height and sum(1 for p in self.row(y, horizontal[0], horizontal[1]) if keep(p)) >= least
        while full(top - 1):
            top -= 1
        while full(bottom):
            bottom += 1
        return (horizontal[0], top, horizontal[1] - horizontal[0], bottom - top)


def is_desktop(pixel):
    """Weston's background, or its shadow around a window (the background darkened)."""
    r, g, b = pixel
    return r <= 16 and b <= 16 and g >= 24


# What the program writes to standard error on purpose, by the session it runs in.
NO_HOST_NOTE = ("No tray host: no status-notifier host is registered on the session bus, so the "
                "tray icon is not shown until one appears.")
# A compositor without a seat: each of the engine's web processes (its own GTK program)
# complains once, at its GTK start, that the seat it asks for its keymap is missing. The
# program's own process leaves that complaint out; the engine's is beyond its reach.
ENGINE_SEATLESS_LINE = re.compile(
    r"^\(WebKitWebProcess:\d+\): Gdk-CRITICAL \*\*: [0-9:.]+: "
    r"gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT \(seat\)' failed$")


class QuorvaneTestCase(unittest.TestCase):
    """One X server or Wayland compositor, fixture server and home per test."""

    screen = (1920, 1080)
    window_manager = False
    scale = None
    # False: the site is down when the program starts; start_server() brings it up.
    serve_at_start = True
    # A folder of pages to serve in place of the fixture's (see fixture_server.py).
    site_root = None
    # True for the recording build (QUORVANE_BINARY is quorvane_recording_opener): its
    # opener records each launch in a folder of the test's own.
    recording_opener = False
    # False: the session has no status-notifier host, as on stock GNOME.
    tray_host = True
    # "x11": the program on the Xvfb; "wayland": on Weston drawing into the Xvfb, input
    # through it; "wayland-headless": on Weston without output or seat, and without an Xvfb.
    # Under Wayland `scale` is the output's scale and `screen` its size in pixels.
    session = "x11"
    # Under Wayland on the Xvfb: the sizes of several outputs, which Weston lays side by side
    # in this order (and `screen` is then the Xvfb's size); None for one output of `screen`.
    outputs = None
    # The fixture page served at "/" (its name in tests/e2e/fixture/).
    home_page = "index"
    # The site answers every request but its page loads (see fixture_server.py).
    fail_page_loads = False
    # Lines, besides the session's own, that the test has the program write to stderr.
    expected_stderr = ()

    def setUp(self):
        binary = os.environ.get("QUORVANE_BINARY", "")
        if not os.access(binary, os.X_OK):
            self.skipTest("QUORVANE_BINARY does not name the built program")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.skipTest("needs a session bus (run under dbus-run-session)")
        self.binary = binary
        self.tmp = tempfile.mkdtemp(prefix="quorvane-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = os.path.join(self.tmp, "home")
        self.dirs = {
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.tmp, "runtime"),
            # The system's temporary folder, private, so that what lands there is seen.
            "TMPDIR": os.path.join(self.tmp, "tmp"),
        }
        for path in self.dirs.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        self.wayland = self.session.startswith("wayland")
        self.x = None
        self.env = dict(os.environ)
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.session != "wayland-headless":
            # Under Weston one column more than Weston's window, for the pointer to leave it.
            extra = 1 if self.wayland else 0
            self.x = Xvfb(self.screen[0] + extra, self.screen[1])
            self.addCleanup(self.x.stop)
            self.env["DISPLAY"] = self.x.display
        self.env.update(self.dirs)
        self.env.update({"HOME": self.home, "NO_AT_BRIDGE": "1",
                         # Mesa's shader cache is the GL driver's, not the program's files.
                         "MESA_SHADER_CACHE_DISABLE": "true"})
        if self.wayland:
            scale = self.scale or 1
            logical = (self.screen[0] // scale, self.screen[1] // scale)
            self.compositor = Weston(os.path.join(self.tmp, "compositor"), self.env, logical,
                                     scale, headless=self.session == "wayland-headless",
                                     outputs=self.outputs)
            self.addCleanup(self.compositor.stop)
            self.env["WAYLAND_DISPLAY"] = self.compositor.socket
            if self.x:
                # Weston's X11 backend moves its pointer by the X pointer's steps and learns
                # where it is only when the X pointer enters its window, which it may miss
                # while it starts up: the pointer enters it afresh.
                run(["xdotool", "mousemove", "--sync", str(self.screen[0]), "0"], env=self.env)
                run(["xdotool", "mousemove", "--sync", str(self.screen[0] // 2),
                     str(self.screen[1] // 2)], env=self.env)
        elif self.scale:
            self.env["GDK_SCALE"] = str(self.scale)
        use_private_activation_environment(self.env)
        if self.recording_opener:
            self.opener_folder = os.path.join(self.tmp, "opener-calls")
            os.makedirs(self.opener_folder)
            # The recording opener inherits the program's environment.
            self.env["QUORVANE_RECORDING_OPENER_DIR"] = self.opener_folder
        if self.window_manager:
            self.start_window_manager()
        if self.tray_host:
            host = TrayHost(self.env)
            self.addCleanup(host.stop)
        self.server = None
        if self.serve_at_start:
            self.start_server()
        self.app = None

    def start_server(self):
        """Starts the fixture site (again): one request log for the whole test."""
        self.server = FixtureServer(os.path.join(self.tmp, "requests.log"),
                                    keep_log=self.server is not None, root=self.site_root,
                                    home=self.home_page, fail_page_loads=self.fail_page_loads)
        self.addCleanup(self.server.stop)

    def start_window_manager(self):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (wm.terminate(), wm.wait(5)))
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, check=False), 10,
            what="the window manager")

    # ----- the program -----------------------------------------------------------------

    def program_env(self):
        """The program's environment: under Wayland without the X server's name, so that
        nothing of it (the engine's processes, a tray fallback) goes anywhere but the
        compositor. The tools that look at the screen keep self.env."""
        env = dict(self.env)
        if self.wayland:
            env.pop("DISPLAY", None)
        return env

    def launch(self):
        runs = getattr(self, "_runs", 0) + 1
        self._runs = runs
        self.stdout_path = os.path.join(self.tmp, "stdout.txt")
        self.stderr_path = os.path.join(self.tmp, f"stderr-{runs}.txt")
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.app = subprocess.Popen([self.binary], env=self.program_env(), cwd=self.tmp,
                                        stdout=out, stderr=err)
        # Runs after the program has been ended below, with all it wrote.
        self.addCleanup(self.check_stderr, self.stderr_path)
        self.addCleanup(self.end_app)
        self.window = self.wait_window()
        return self.window

    def allowed_stderr(self):
        """The lines the program means to write in this test's session."""
        lines = list(self.expected_stderr)
        if not self.tray_host:
            lines.append(NO_HOST_NOTE)
        return lines

    def unexpected_stderr(self, text):
        allowed = self.allowed_stderr()
        lines = text.splitlines()
        if self.session == "wayland-headless":
            # GLib puts an empty line before each of its messages.
            kept = []
            for index, line in enumerate(lines):
                following = lines[index + 1] if index + 1 < len(lines) else ""
                if ENGINE_SEATLESS_LINE.match(line) or (line == "" and ENGINE_SEATLESS_LINE.match(following)):
                    continue
                kept.append(line)
            lines = kept
        return [line for line in lines if line not in allowed]

    def check_stderr(self, path):
        with open(path, encoding="utf-8", errors="replace") as file:
            text = file.read()
        self.assertEqual(self.unexpected_stderr(text), [],
                         f"the program's standard error held more than its own lines:\n{text}")

    def end_app(self):
        # Ended as the session ends it, so that its page processes go the ordinary way: a
        # killed program's pages may still start loads after its network process went, and
        # the engine writes about each on standard error.
        if self.app and self.app.poll() is None:
            end_process(self.app, patience=10)

    def wait_window(self, timeout=20):
        if self.wayland:
            return self.wait_wayland_window(timeout)
        def find():
            self.assertIsNone(self.app.poll(), "quorvane ended early: " + self.stderr())
            out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid),
                       "--name", "^Quorvane$"], env=self.env, check=False)
            ids = out.split()
            return ids[0] if ids else None
        return wait_until(find, timeout, what="the Quorvane window")

    def visible_windows(self):
        if self.wayland:
            return self.wayland_windows()
        out = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.app.pid), "."],
                  env=self.env, check=False)
        return out.split()

    def shown_menus(self):
        """The program's menus popped up now (a context menu), each a window of its own."""
        return [window for window in self.visible_windows()
                if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in self.xprop(window, "_NET_WM_WINDOW_TYPE")]

    def wait_exit(self, timeout=15):
        try:
            status = self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("quorvane did not end within %ss" % timeout)
        return status

    def stderr(self):
        """What the latest run of the program wrote to standard error."""
        with open(self.stderr_path, encoding="utf-8", errors="replace") as file:
            return file.read()

    def open_links_page(self):
        """Launches the program and follows the home page's plain link to /links, as a user
        would; returns the window once that page runs."""
        window = self.launch()
        wait_until(lambda: any(p.startswith("/ping?at=%2F&") for p in self.server.paths()), 20,
                   what="the home page")
        x, y, _, _ = self.geometry(window)
        self.click(x + 150, y + 350)
        self.server.wait_for_path("/links")
        self.server.wait_for_path("/ping?at=%2Flinks")
        return window

    # ----- the recording build -----------------------------------------------------------

    def opener_calls(self):
        """The recording opener's launches, oldest first, each as its list of arguments."""
        # A record appears whole, by a rename, and is never removed.
        paths = [os.path.join(self.opener_folder, name) for name in os.listdir(self.opener_folder)
                 if not name.endswith(".part")]
        calls = []
        for path in sorted(paths, key=lambda p: os.stat(p).st_mtime_ns):
            with open(path, "rb") as file:
                fields = file.read().split(b"\0")[:-1]
            calls.append([f[len(b"arg="):].decode() for f in fields if f.startswith(b"arg=")])
        return calls

    def context_menus(self):
        """The context menus the recording build reported, in order: what the engine offered
        ("offered", action names), what was under the pointer ("target") and the menu shown
        ("shown": {"keep": action} or {"command": label} each)."""
        with open(self.stdout_path, encoding="utf-8") as out:
            return [json.loads(line[len("context-menu "):]) for line in out
                    if line.startswith("context-menu ")]

    # ----- what the Wayland compositor shows ---------------------------------------------

    # Under Wayland no tool can ask the compositor about another client's window: the
    # window is what Weston draws (screenshots of the Xvfb), its size what the page reports.
    WAYLAND_WINDOW = "wayland"

    def wait_wayland_window(self, timeout=20):
        def shown():
            self.assertIsNone(self.app.poll(), "quorvane ended early: " + self.stderr())
            if self.session == "wayland-headless":
                return self.server is None or self.server.paths()
            return self.window_area() is not None
        wait_until(shown, timeout, interval=0.25, what="the Quorvane window")
        return self.WAYLAND_WINDOW

    def screenshot(self):
        return Screenshot(self.env, self.screen)

    def window_area(self, shot=None):
        """The window's box (x, y, width, height) on the screen in pixels, as Weston draws it:
        everything that is not its desktop. None while it shows no window. On X11 the X
        server's own view of it."""
        if not self.wayland:
            return self.geometry(self.window)
        return (shot or self.screenshot()).box_of(lambda p: not is_desktop(p), least=200)

    def wayland_windows(self):
        """[the window] when Weston shows the program's window and nothing else: no pixel
        outside the window's box but the desktop (and the pointer's picture); else what it
        shows, as "other" beside it."""
        shot = self.screenshot()
        box = self.window_area(shot)
        if box is None:
            return []
        x, y, width, height = box
        outside = 0
        for row in range(0, shot.height, 2):
            for column, pixel in enumerate(shot.row(row)):
                if not (x <= column < x + width and y <= row < y + height) and not is_desktop(pixel):
                    outside += 1
        return [self.WAYLAND_WINDOW] + (["other"] if outside > 300 else [])

    def wait_window_area(self, predicate, timeout=10):
        last = []
        def check():
            last[:] = [self.window_area()]
            return last[0] is not None and predicate(last[0])
        try:
            wait_until(check, timeout, interval=0.25, what="the window's place on the screen")
        except AssertionError:
            raise AssertionError(f"the window's box stayed {last[0] if last else None}")
        return last[0]

    # ----- what the windowing system shows ---------------------------------------------

    def geometry(self, window):
        if window == self.WAYLAND_WINDOW:
            area = self.window_area()
            self.assertIsNotNone(area, "no window on the screen")
            return area
        out = run(["xwininfo", "-id", window], env=self.env)
        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", out).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def wait_geometry(self, window, predicate, timeout=10):
        last = []
        def check():
            last[:] = [self.geometry(window)]
            return predicate(last[0])
        try:
            wait_until(check, timeout, what="the window geometry")
        except AssertionError:
            raise AssertionError(f"window geometry stayed {last[0] if last else None}")
        return last[0]

    def xprop(self, window, name):
        return run(["xprop", "-id", window, name], env=self.env)

    def close_window(self, window, via_window_manager=False):
        flag = ["--via-window-manager"] if via_window_manager else []
        run([sys.executable, os.path.join(HERE, "xclose.py")] + flag + [window], env=self.env)

    def active_window(self):
        out = run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=self.env, check=False)
        found = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(found.group(1), 16) if found else None

    def move_pointer(self, x, y):
        # xdotool's --sync waits for a motion, and there is none to a place the pointer is at.
        here = run(["xdotool", "getmouselocation"], env=self.env)
        sync = [] if re.match(rf"x:{x} y:{y} ", here) else ["--sync"]
        run(["xdotool", "mousemove"] + sync + [str(x), str(y)], env=self.env)

    def click(self, x, y, button=1, repeat=1):
        self.move_pointer(x, y)
        run(["xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button)],
            env=self.env)

    def keys(self, *names):
        run(["xdotool", "key", "--delay", "150"] + list(names), env=self.env)

    # ----- the tray menu on the session bus --------------------------------------------

    def program_bus_names(self):
        """The program's unique names on the session bus."""
        names = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                     "--object-path", "/org/freedesktop/DBus", "--method",
                     "org.freedesktop.DBus.ListNames"], env=self.env)
        found = []
        for name in re.findall(r"':[0-9.]+'", names):
            name = name.strip("'")
            pid = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                       "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                      env=self.env, check=False)
            if re.search(r"\b%d\b" % self.app.pid, pid):
                found.append(name)
        return found

    def item_property(self, name, path, prop):
        return run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                    "--method", "org.freedesktop.DBus.Properties.Get",
                    "org.kde.StatusNotifierItem", prop], env=self.env, check=False).strip()

    def tray_items(self):
        """Every status-notifier item the program has on the bus, as a tray host sees them:
        dicts of the bus name, the item's path, its menu's path, and its Id and Title."""
        items = []
        for name in self.program_bus_names():
            tree = run(["gdbus", "introspect", "--session", "--dest", name, "--object-path", "/",
                        "--recurse", "--only-properties"], env=self.env, check=False)
            for path in re.findall(r"node (/\S*NotificationItem/[^/\s]+) \{", tree):
                menu = re.search(r"objectpath '([^']+)'", self.item_property(name, path, "Menu"))
                text = {}
                for prop in ("Id", "Title"):
                    value = re.search(r"<'((?:[^'\\]|\\.)*)'>", self.item_property(name, path, prop))
                    text[prop] = value.group(1) if value else None
                if menu and menu.group(1) != "/":
                    items.append({"name": name, "path": path, "menu": menu.group(1),
                                  "id": text["Id"], "title": text["Title"]})
        return items

    def tray_endpoint(self, title=SHELL_TRAY_TITLE, timeout=10):
        """The bus name and menu path of the item with that Title (the shell's own by default)."""
        def find():
            for item in self.tray_items():
                if item["title"] == title:
                    return item["name"], item["menu"]
            return None
        return wait_until(find, timeout, interval=0.25, what=f"the tray {title!r} on the bus")

    def tray_layout(self, title=SHELL_TRAY_TITLE):
        name, path = self.tray_endpoint(title)
        out = run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                   "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"],
                  env=self.env)
        entries = []
        for item_id, props in re.findall(r"<\((\d+), \{([^}]*)\}", out):
            label = re.search(r"'label': <'((?:[^'\\]|\\.)*)'>", props)
            kind = "separator" if "'separator'" in props else "item"
            entries.append((int(item_id), kind, label.group(1) if label else None))
        return entries

    def tray_click(self, label, title=SHELL_TRAY_TITLE):
        name, path = self.tray_endpoint(title)
        ids = [i for i, kind, text in self.tray_layout(title) if text == label]
        self.assertEqual(len(ids), 1, f"one tray item labelled {label!r}")
        run(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
             "com.canonical.dbusmenu.Event", "--", str(ids[0]), "clicked", "<int32 0>", "0"],
            env=self.env)

    # ----- files -------------------------------------------------------------------------

    def file_states(self):
        """Every file and folder under the home (the XDG folders are in it), the runtime and
        the temporary folder, by path relative to the test's folder: its size and modification
        time, or None for a folder."""
        found = {}
        for top in [self.home, self.dirs["XDG_RUNTIME_DIR"], self.dirs["TMPDIR"]]:
            for root, dirs, files in os.walk(top):
                for name in dirs + files:
                    path = os.path.join(root, name)
                    try:
                        info = os.lstat(path)
                    except FileNotFoundError:
                        continue  # gone while walking
                    state = None if name in dirs else (info.st_size, info.st_mtime_ns)
                    found[os.path.relpath(path, self.tmp)] = state
        return found

    def files_under_home(self):
        return set(self.file_states())

    @staticmethod
    def file_changes(before, after):
        """What changed between two file_states(): (path, "new" | "changed" | "gone") sorted."""
        changes = [(path, "new") for path in after if path not in before]
        changes += [(path, "changed") for path in after
                    if path in before and after[path] != before[path]]
        changes += [(path, "gone") for path in before if path not in after]
        return sorted(changes)

    def web_data_store(self):
        identifier = "com.quorvane.desktop"
        return [os.path.relpath(os.path.join(self.dirs["XDG_DATA_HOME"], identifier), self.tmp),
                os.path.relpath(os.path.join(self.dirs["XDG_CACHE_HOME"], identifier), self.tmp)]
