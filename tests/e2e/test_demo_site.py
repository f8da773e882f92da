"""The bundled demo site as its server hands it out: section pages at bare paths, the
drag-region header on every page, the bridge page's script."""
import os
import re
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DemoSite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools", "serve_demo.py"), "--root",
             os.path.join(ROOT, "demo"), "--port", str(cls.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), 0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        cls.server.kill()
        raise AssertionError("the demo server did not start")

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(5)

    def get(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}{path}", timeout=5) as response:
            return response.status, response.geturl(), response.read().decode()

    def test_pages_at_bare_paths_without_redirects(self):
        cases = [("/", "Welcome to Quorvane"), ("/sorvik", "Sorvik"), ("/ondrel", "Ondrel"),
                 ("/library", "Library"), ("/account", "Manage Account"),
                 ("/bridge", "Native commands")]
        for path, heading in cases:
            with self.subTest(path=path):
                status, url, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertTrue(url.endswith(path), url)  # served in place, not redirected
                self.assertIn(f"<h1>{heading}</h1>", body)
                self.assertRegex(body, r"<header data-quorvane-drag-region>")

    def test_home_has_a_new_window_link_and_the_bridge_page_its_script(self):
        _, _, home = self.get("/")
        self.assertRegex(home, r'<a href="https://[^"]+" target="_blank"')
        _, _, bridge = self.get("/bridge")
        self.assertIn('<script src="/bridge/calls.js"></script>', bridge)
        _, _, script = self.get("/bridge/calls.js")
        self.assertIn("window.__QUORVANE_INTERNALS__", script)

    def test_home_lets_each_shell_behaviour_be_tried(self):
        _, _, home = self.get("/")
        self.assertRegex(home, r'<a href="mailto:[^"]+" target="_blank"')
        self.assertRegex(home, r'<a href="javascript:[^"]+" target="_blank"')
        self.assertRegex(home, r'<div class="drag-bar" data-quorvane-drag-region>')
        self.assertIn('<button id="print"', home)
        self.assertRegex(home, r'<a href="/\?step=1">')

    def test_missing_pages_are_404(self):
        with self.assertRaises(urllib.error.HTTPError) as caught:
            self.get("/nowhere")
        self.assertEqual(caught.exception.code, 404)


if __name__ == "__main__":
    unittest.main()
