#!/usr/bin/env python3
"""Start-up time and memory of quorvane beside the bare engine, measured in the same run.

Each round starts each program in turn (the order alternates), each with a fresh home, against
the same page served on 127.0.0.1:3456, under one Xvfb of 1920x1080 and one session bus:
- start-up: from just before exec to the page's load event reaching the server (the page
  sends a request from its load handler);
- memory: the proportional set size of the whole process tree (the program, its web and
  network processes) 3 s after that, from /proc/PID/smaps_rollup.
It prints the median and the range of each figure and quorvane's ratio to the bare engine,
also to the bare engine painting as quorvane does on a machine without a GPU (no GPU
compositing, no search for GPU buffers to share), and each process's PSS by kind of memory.

Run it through tools/bench.sh, which builds both programs, gives it a network namespace of
its own (the port is fixed: the development build loads it) and a session bus.

  startup_bench.py QUORVANE BARE_WEBKIT [ROUNDS]
"""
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
<style>body{font:16px sans-serif;margin:40px}</style></head><body><h1>Start-up page</h1>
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


def measure(server, display, argv, data_dir):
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
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            if not server.loaded.wait(30):
                raise SystemExit(f"{argv[0]}: the page did not load within 30 s")
            startup_ms = (server.loaded_at - started) * 1000
            time.sleep(3)
            memory, parts = pss_kib(process.pid)
        finally:
            stop(process)
        return startup_ms, memory, parts
    finally:
        shutil.rmtree(home, ignore_errors=True)


def summary(values):
    return statistics.median(values), min(values), max(values)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    quorvane, bare = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    xvfb, display = start_xvfb()
    programs = {
        "quorvane": [quorvane],
        "bare": [bare, f"http://localhost:{PORT}/", "@HOME@/bare-data"],
        # The same painting as quorvane does where there is no GPU.
        "bare-no-gpu": [bare, f"http://localhost:{PORT}/", "@HOME@/bare-data", "no-gpu"],
    }
    results = {name: {"startup": [], "pss": [], "parts": []} for name in programs}
    try:
        # One unmeasured start of each warms the page cache for both alike.
        for argv in programs.values():
            measure(server, display, argv, None)
        for round_number in range(rounds):
            order = list(programs) if round_number % 2 == 0 else list(reversed(programs))
            for name in order:
                startup_ms, memory, parts = measure(server, display, programs[name], None)
                results[name]["startup"].append(startup_ms)
                results[name]["pss"].append(memory)
                results[name]["parts"].append(parts)
    finally:
        xvfb.terminate()
        xvfb.wait(5)
        server.shutdown()

    print(f"{rounds} interleaved rounds, 1920x1080, fresh home each start")
    print(f"{'figure':44} {'quorvane':>22} {'bare':>22}   ratio")
    for figure, unit, label in [("startup", "ms", "cold start to the load event"),
                                ("pss", "KiB", "PSS of the process tree 3 s after load")]:
        q = summary(results["quorvane"][figure])
        b = summary(results["bare"][figure])
        print(f"{label:44} {q[0]:9.1f} ({q[1]:.0f}-{q[2]:.0f}) {b[0]:9.1f} ({b[1]:.0f}-{b[2]:.0f}) {unit}"
              f"   {q[0] / b[0]:.3f}")
    for figure, label in [("startup", "cold start, beside bare painting the same way"),
                          ("pss", "PSS, beside bare painting the same way")]:
        q = summary(results["quorvane"][figure])
        b = summary(results["bare-no-gpu"][figure])
        print(f"{label:44} {q[0]:9.1f} ({q[1]:.0f}-{q[2]:.0f}) {b[0]:9.1f} ({b[1]:.0f}-{b[2]:.0f})"
              f"      {q[0] / b[0]:.3f}")
    # Where the memory is: each process's anonymous, file-backed and shared PSS (medians).
    print(f"PSS by process and kind (median KiB) {'quorvane':>29} {'bare':>22} {'bare, no GPU':>14}")
    names = sorted({key for name in programs for parts in results[name]["parts"] for key in parts})
    for key in names:
        q, b, n = (statistics.median(parts.get(key, 0) for parts in results[name]["parts"])
                   for name in ("quorvane", "bare", "bare-no-gpu"))
        print(f"  {key:42} {q:22.0f} {b:22.0f} {n:14.0f}")


if __name__ == "__main__":
    main()
