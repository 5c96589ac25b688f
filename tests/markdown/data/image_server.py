#!/usr/bin/env python3
"""A small web server on 127.0.0.1 for the image cache's tests.

Serves the files of the folder given as its argument, and a few misbehaving answers:
  /slow/NAME           the file, after 3 seconds
  /status/CODE/NAME    the file's bytes with that status
  /redirect/N/NAME     N redirects, then the file
  /to-file             a redirect to a file: address
  /huge                a declared length of 40 MiB
  /endless             an unannounced body that never stops
  /hits                how often each path was asked for, as JSON
Prints the port it listens on, then serves until killed.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = sys.argv[1]
HITS = {}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body, kind="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def file(self, name):
        path = os.path.join(ROOT, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path
        if path == "/hits":
            return self.answer(200, json.dumps(HITS).encode(), "application/json")
        HITS[path] = HITS.get(path, 0) + 1
        parts = path.strip("/").split("/")
        try:
            if parts[0] == "slow":
                time.sleep(3)
                return self.answer(200, self.file(parts[1]) or b"", "image/png")
            if parts[0] == "status":
                return self.answer(int(parts[1]), self.file(parts[2]) or b"", "image/png")
            if parts[0] == "redirect":
                left = int(parts[1])
                self.send_response(302)
                target = "/%s" % parts[2] if left <= 1 else "/redirect/%d/%s" % (left - 1, parts[2])
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if parts[0] == "to-file":
                self.send_response(302)
                self.send_header("Location", "file:///etc/hostname")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if parts[0] == "huge":
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(40 * 1024 * 1024))
                self.end_headers()
                self.wfile.write(b"\0" * 65536)
                return
            if parts[0] == "endless":
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.end_headers()
                chunk = b"\x89PNG" + b"\0" * (1024 * 1024 - 4)
                while True:
                    self.wfile.write(chunk)
            body = self.file(parts[-1])
            if body is None:
                return self.answer(404, b"not here", "text/plain")
            kind = "text/html" if path.endswith(".html") else "image/png"
            return self.answer(200, body, kind)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
