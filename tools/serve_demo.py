#!/usr/bin/env python3
"""Serves a static site on the loopback interface, with section pages at extension-less
paths: "/sorvik" answers with sorvik/index.html directly (no redirect), "/" with index.html.

usage: serve_demo.py [--root DIR] [--port N]
"""
import argparse
import functools
import http.server
import os
import posixpath
import urllib.parse


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = urllib.parse.urlsplit(self.path).path
        local = self.translate_path(path)
        if not path.endswith("/") and os.path.isdir(local):
            index = os.path.join(local, "index.html")
            if os.path.isfile(index):
                # Serve the section's page under its own address instead of redirecting to
                # "/section/": the site's links and the tray's routes use the bare path.
                self.path = posixpath.join(path, "index.html")
        return super().send_head()

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), "..", "demo"))
    parser.add_argument("--port", type=int, default=3456)
    args = parser.parse_args()
    handler = functools.partial(SiteHandler, directory=os.path.abspath(args.root))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    print(f"serving {os.path.abspath(args.root)} on http://127.0.0.1:{args.port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
