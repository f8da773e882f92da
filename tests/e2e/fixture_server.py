#!/usr/bin/env python3
"""The fixture site for whole-program tests, on 127.0.0.1. It records every request (method,
path, Cookie header) as one JSON line in the log file, serves the pages of the fixture
folder at extension-less paths and one picture at every ".svg" path, sets a persistent cookie
on the first visit to "/", and serves bodies that the web view cannot display.

usage: fixture_server.py --log FILE [--port 3456] [--root DIR] [--home PAGE] [--fail-page-loads]

PAGE (default "index") is the page served at "/". --fail-page-loads makes it a site whose pages
fail while it answers other requests: a request that asks for HTML (a page load) is recorded,
then its connection is reset without an answer; the rest get an empty 204.
"""
import argparse
import http.server
import json
import os
import socket
import struct
import threading
import time
import urllib.parse

ARCHIVE = b"PK\x05\x06" + b"\x00" * 18  # an empty zip archive
PICTURE = (b'<svg xmlns="http://www.w3.org/2000/svg" width="260" height="60">'
           b'<rect width="260" height="60" fill="teal"/></svg>')


class Handler(http.server.BaseHTTPRequestHandler):
    root = ""
    log_path = ""
    home = "index"
    fail_page_loads = False
    lock = threading.Lock()

    def record(self):
        entry = {"method": self.command, "path": self.path, "cookie": self.headers.get("Cookie", ""),
                 "accept": self.headers.get("Accept", ""), "time": time.monotonic()}
        with self.lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def answer(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        if self.fail_page_loads:
            if "text/html" not in self.headers.get("Accept", ""):
                return self.answer(204, "text/plain", b"")
            # A reset, not a close: the client sees the connection fail.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            return
        path = urllib.parse.urlsplit(self.path).path
        if path == "/archive.zip":
            return self.answer(200, "application/zip", ARCHIVE)
        if path == "/download.bin":
            return self.answer(200, "application/octet-stream", b"\x00download fixture\x00")
        if path.endswith(".svg"):
            return self.answer(200, "image/svg+xml", PICTURE)
        if path.startswith("/ping"):
            return self.answer(200, "text/plain", b"pong")
        name = self.home if path == "/" else path.strip("/")
        page = os.path.join(self.root, name + ".html")
        if "/" in name or ".." in name or not os.path.isfile(page):
            return self.answer(404, "text/plain", b"not found")
        with open(page, "rb") as file:
            body = file.read()
        extra = []
        if path == "/" and "fixture_visit=" not in self.headers.get("Cookie", ""):
            # Persistent (Max-Age), so it must outlive the program's run.
            extra.append(("Set-Cookie", "fixture_visit=1; Max-Age=86400; Path=/; SameSite=Lax"))
        self.answer(200, "text/html; charset=utf-8", body, extra)

    do_HEAD = do_GET

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=3456)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixture"))
    parser.add_argument("--log", required=True)
    parser.add_argument("--home", default="index")
    parser.add_argument("--fail-page-loads", action="store_true")
    args = parser.parse_args()
    Handler.fail_page_loads = args.fail_page_loads
    Handler.root = args.root
    Handler.log_path = args.log
    Handler.home = args.home
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
