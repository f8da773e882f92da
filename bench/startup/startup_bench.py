#!/usr/bin/env python3
"""Start-up time and memory of quorvane beside the bare engine, measured in the same run.

Each round starts each program in turn (the order alternates), each with a fresh home, against
the same page served on 127.0.0.1:3456, under one Xvfb of 1920x1080 and one session bus:
- start-up: from just before exec to the page's load event reaching the server (the page
  sends a request from its load handler);
- memory: the proportional set size of the whole process tree (the program, its web and
  network processes) 3 s after that, from /proc/PID/smaps_rollup.
- first paint: from just before exec to the page's colour showing in the middle of the
  screen (read from the X server), the pixels a user sees rather than the load event;
- idle: CPU time, context switches (wake-ups) and RSS of the tree over a stretch of idle.
It prints the median and the range of each figure and quorvane's ratio to the bare engine
painting as quorvane does on a machine without a GPU (no GPU compositing, no search for GPU
buffers to share), which is the engine at its best here, and to the bare engine at its
defaults, and each process's PSS by kind of memory.

Run it through tools/bench.sh, which builds both programs, gives it a network namespace of
its own (the port is fixed: the development build loads it) and a session bus.

  startup_bench.py QUORVANE BARE_WEBKIT [ROUNDS] [IDLE_SECONDS] [EARLIER_QUORVANE]

IDLE_SECONDS (default 30; 600 for the ten-minute run) is how long each program is then left
alone after its load while its CPU time, wake-ups and resident memory are watched.
EARLIER_QUORVANE, another build of quorvane (say, of the commit before a change), joins the
interleaved rounds, and its ratios to the same baselines are printed beside: a change is
measured against its own starting point under the same load of the machine.
"""
import ctypes
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PORT = 3456
PAGE = b"""<!doctype html><html><head><meta charset="utf-8"><title>Start-up</title>
<style>body{font:16px sans-serif;margin:40px;background:#11aa33}</style></head><body><h1>Start-up page</h1>
<p>Loaded.</p><script>
addEventListener('load', () => { fetch('/loaded', {method: 'POST', body: ''}); });
</script></body></html>"""


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", PORT), Handler)
        self.loaded = threading.Event()
        self.loaded_at = None


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        if self.path == "/loaded" and not self.server.loaded.is_set():
            self.server.loaded_at = time.monotonic()
            self.server.loaded.set()
        self.send_response(204)
        self.end_headers()


# The page's background, which no window of the programs shows before the page paints.
PAGE_PIXEL = (0x11, 0xAA, 0x33)


class ScreenPixel:
    """Reads one pixel of the X screen (the middle, where both programs show the page)."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit("cannot open the display to watch for the first paint")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def read(self, x=960, y=600):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        data = ctypes.string_at(image.contents.data, 4)
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        return (data[2], data[1], data[0])  # BGRX at depth 24

    def close(self):
        self.x11.XCloseDisplay(self.display)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


def watch_first_paint(display, started, stop_event, result):
    """Sets result["at"] to the time the page's colour first shows on screen."""
    screen = ScreenPixel(display)
    try:
        while not stop_event.is_set():
            if screen.read() == PAGE_PIXEL:
                result["at"] = time.monotonic()
                return
            time.sleep(0.0005)
    finally:
        screen.close()


def start_xvfb():
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
         "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    return process, ":" + number


def tree(pid):
    """pid and every descendant."""
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        try:
            for task in os.listdir(f"/proc/{current}/task"):
                with open(f"/proc/{current}/task/{task}/children") as children:
                    todo.extend(int(child) for child in children.read().split())
        except OSError:
            pass
    return found


def role(pid, root):
    if pid == root:
        return "ui"
    try:
        with open(f"/proc/{pid}/comm") as comm:
            name = comm.read().strip()
    except OSError:
        return "other"
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network"}.get(name, "other")


def pss_kib(pid):
    """The tree's PSS, and the same by process role and kind of memory."""
    total = 0
    parts = {}
    for member in tree(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    key, _, rest = line.partition(":")
                    if key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                        value = int(rest.split()[0])
                        if key == "Pss":
                            total += value
                        else:
                            name = f"{role(member, pid)} {key[4:].lower()}"
                            parts[name] = parts.get(name, 0) + value
        except OSError:
            pass
    return total, parts


def stop(process):
    # The whole group: the web and network processes go with it.
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(5)


def measure(server, display, argv, data_dir, idle_seconds=0):
    home = tempfile.mkdtemp(prefix="startup-bench-")
    try:
        env = dict(os.environ)
        env.update({"HOME": home, "DISPLAY": display, "NO_AT_BRIDGE": "1",
                    "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CACHE_HOME": os.path.join(home, "cache"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_RUNTIME_DIR": os.path.join(home, "runtime")})
        env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        argv = [a.replace("@HOME@", home) for a in argv]
        server.loaded.clear()
        painted, stop_watching = {}, threading.Event()
        started = time.monotonic()
        watcher = threading.Thread(target=watch_first_paint, args=(display, started, stop_watching, painted))
        watcher.start()
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if not server.loaded.wait(30):
                raise SystemExit(f"{argv[0]}: the page did not load within 30 s")
            startup_ms = (server.loaded_at - started) * 1000
            time.sleep(3)
            memory, parts = pss_kib(process.pid)
            stop_watching.set()
            watcher.join()
            if "at" not in painted:
                raise SystemExit(f"{argv[0]}: the page's colour never showed on screen")
            paint_ms = (painted["at"] - started) * 1000
            idle = idle_figures(process.pid, idle_seconds) if idle_seconds else None
        finally:
            stop_watching.set()
            stop(process)
        return startup_ms, paint_ms, memory, parts, idle
    finally:
        shutil.rmtree(home, ignore_errors=True)


def tree_cpu_and_wakeups(pid):
    """CPU seconds so far of the whole tree, context switches by thread, and RSS in KiB."""
    ticks = os.sysconf("SC_CLK_TCK")
    cpu, switches, rss = 0.0, {}, 0
    for member in tree(pid):
        try:
            with open(f"/proc/{member}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            cpu += (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
            for task in os.listdir(f"/proc/{member}/task"):
                with open(f"/proc/{member}/task/{task}/status") as status:
                    for line in status:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches[task] = switches.get(task, 0) + int(line.split()[1])
            with open(f"/proc/{member}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return cpu, switches, rss


def idle_figures(pid, seconds):
    """CPU % of one core, wake-ups per second and the RSS change over `seconds` of idle."""
    cpu0, switches0, rss0 = tree_cpu_and_wakeups(pid)
    started = time.monotonic()
    time.sleep(seconds)
    cpu1, switches1, rss1 = tree_cpu_and_wakeups(pid)
    elapsed = time.monotonic() - started
    # A thread that ended in between takes its count with it; one that began brings all of its.
    woken = sum(count - switches0.get(task, 0) for task, count in switches1.items())
    return {"cpu": 100 * (cpu1 - cpu0) / elapsed, "wakeups": woken / elapsed,
            "rss_start": rss0, "rss_end": rss1}


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    quorvane, bare = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    idle_seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    earlier = sys.argv[5] if len(sys.argv) > 5 else None
    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    xvfb, display = start_xvfb()
    programs = {
        "quorvane": [quorvane],
        # The main baseline: the bare engine painting as quorvane does where there is no GPU.
        "bare-no-gpu": [bare, f"http://localhost:{PORT}/", "@HOME@/bare-data", "no-gpu"],
        # The bare engine at its defaults.
        "bare": [bare, f"http://localhost:{PORT}/", "@HOME@/bare-data"],
    }
    if earlier:
        programs["earlier quorvane"] = [earlier]
    results = {name: {"startup": [], "paint": [], "pss": [], "parts": []} for name in programs}
    idle = {}
    try:
        # One unmeasured start of each warms the page cache for both alike.
        for argv in programs.values():
            measure(server, display, argv, None)
        for round_number in range(rounds):
            order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
            for name in order:
                startup_ms, paint_ms, memory, parts, _ = measure(server, display, programs[name], None)
                results[name]["startup"].append(startup_ms)
                results[name]["paint"].append(paint_ms)
                results[name]["pss"].append(memory)
                results[name]["parts"].append(parts)
        # Idle: after the load, each program left alone (one after the other).
        if idle_seconds > 0:
            for name in ("quorvane", "bare-no-gpu"):
                idle[name] = measure(server, display, programs[name], None, idle_seconds)[4]
    finally:
        xvfb.terminate()
        xvfb.wait(5)
        server.shutdown()

    print(f"{rounds} interleaved rounds, 1920x1080, fresh home each start")
    figures = [("startup", "ms", "cold start to the load event"),
               ("paint", "ms", "cold start to the page's first pixels"),
               ("pss", "KiB", "PSS of the process tree 3 s after load")]
    compared = [("quorvane", baseline, heading)
                for baseline, heading in [("bare-no-gpu", "bare painting the same way (no GPU compositing)"),
                                          ("bare", "bare at the engine's defaults")]]
    if earlier:
        compared += [("earlier quorvane", "bare-no-gpu", "bare painting the same way, earlier quorvane")]
    for subject, baseline, heading in compared:
        print(f"{'against ' + heading:60} {'quorvane':>22} {'bare':>22}   ratio")
        for figure, unit, label in figures:
            q = summary(results[subject][figure])
            b = summary(results[baseline][figure])
            print(f"  {label:58} {q[0]:9.1f} ({q[1]:.0f}-{q[2]:.0f}) {b[0]:9.1f} ({b[1]:.0f}-{b[2]:.0f}) {unit}"
                  f"   {q[0] / b[0]:.3f}")
    # Where the memory is: each process's anonymous, file-backed and shared PSS (medians).
    print(f"PSS by process and kind (median KiB) {'quorvane':>29} {'bare, no GPU':>22} {'bare':>14}"
          + (f" {'earlier':>14}" if earlier else ""))
    names = sorted({key for name in programs for parts in results[name]["parts"] for key in parts})
    for key in names:
        medians = [statistics.median(parts.get(key, 0) for parts in results[name]["parts"])
                   for name in programs]
        print(f"  {key:42} {medians[0]:22.0f} {medians[1]:22.0f} {medians[2]:14.0f}"
              + (f" {medians[3]:14.0f}" if earlier else ""))
    if idle:
        q, b = idle["quorvane"], idle["bare-no-gpu"]
        print(f"idle for {idle_seconds:.0f} s after load (whole tree) {'quorvane':>21} {'bare, no GPU':>22}")
        print(f"  {'CPU (% of one core)':58} {q['cpu']:9.2f} {b['cpu']:22.2f}")
        print(f"  {'wake-ups (context switches per second)':58} {q['wakeups']:9.1f} {b['wakeups']:22.1f}"
              f"   {q['wakeups'] / max(b['wakeups'], 0.1):.3f}")
        for name, figures_of in (("quorvane", q), ("bare, no GPU", b)):
            change = figures_of["rss_end"] - figures_of["rss_start"]
            print(f"  {'RSS ' + name + ', start -> end (KiB)':58} {figures_of['rss_start']:9d} -> {figures_of['rss_end']}"
                  f"  ({change:+d})")


if __name__ == "__main__":
    main()
