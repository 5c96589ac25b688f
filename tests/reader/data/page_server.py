#!/usr/bin/env python3
"""A small web server on 127.0.0.1 for the reading list's tests: no test touches the internet.

Serves the files of the folders given as arguments (the first that has the name wins), and a few
misbehaving answers:
  /status/CODE/NAME    the file's bytes with that status
  /redirect/NAME       a redirect to /NAME
  /to-file             a redirect to a file: address
  /slow/SECONDS/NAME   the file, after that many seconds
  /huge                a declared length of 40 MiB, then zeros for as long as the client reads
  /latin1              a page that isn't UTF-8
  /hits                how often each path was asked for, as JSON
and a language model server spoken to as an OpenAI-compatible one, whose answer the prompt picks:
  "says-recipe" or "says-article" answer isRecipe true or false, "model-fails" a status 500,
  "model-hangs" nothing for 30 seconds; /model-asked gives the requests so far, as JSON
Prints the port it listens on, then serves until killed.
"""
import json
import os
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOTS = sys.argv[1:]
HITS = {}
KINDS = {".html": "text/html; charset=utf-8", ".png": "image/png", ".jpg": "image/jpeg", ".gif": "image/gif"}


ASKED = []


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, code, body, kind="application/octet-stream", headers=()):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def file(self, name):
        for root in ROOTS:
            path = os.path.join(root, os.path.basename(name))
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    return f.read()
        return None

    def kind(self, name):
        return KINDS.get(os.path.splitext(name)[1], "application/octet-stream")

    def do_POST(self):
        try:
            body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))) or b"{}")
            if self.path != "/v1/chat/completions":
                return self.answer(404, b"not here", "text/plain")
            ASKED.append(body)
            prompt = body["messages"][-1]["content"]
            if "model-hangs" in prompt:
                time.sleep(30)
            if "says-recipe" in prompt or "says-article" in prompt:
                content = json.dumps({"isRecipe": "says-recipe" in prompt})
                reply = {"choices": [{"message": {"role": "assistant", "content": content}}]}
                return self.answer(200, json.dumps(reply).encode(), "application/json")
            return self.answer(500, b"{}", "application/json")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/hits":
            return self.answer(200, json.dumps(HITS).encode(), "application/json")
        if path == "/model-asked":
            return self.answer(200, json.dumps(ASKED).encode(), "application/json")
        if path == "/v1/models":
            return self.answer(200, json.dumps({"data": [{"id": "tiny"}]}).encode(), "application/json")
        HITS[path] = HITS.get(path, 0) + 1
        parts = path.strip("/").split("/")
        try:
            if parts[0] == "status":
                return self.answer(int(parts[1]), self.file(parts[2]) or b"", self.kind(parts[2]))
            if parts[0] == "redirect":
                return self.answer(302, b"", headers=[("Location", "/" + parts[1])])
            if parts[0] == "to-file":
                return self.answer(302, b"", headers=[("Location", "file:///etc/hostname")])
            if parts[0] == "slow":
                time.sleep(float(parts[1]))
                return self.answer(200, self.file(parts[2]) or b"", self.kind(parts[2]))
            if parts[0] == "latin1":
                return self.answer(200, "<p>Cr\u00e8me br\u00fbl\u00e9e</p>".encode("latin-1"), "text/html")
            if parts[0] == "huge":
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(40 * 1024 * 1024))
                self.end_headers()
                chunk = b"\x89PNG" + b"\0" * (1024 * 1024 - 4)
                for _ in range(40):
                    self.wfile.write(chunk)
                return
            body = self.file(parts[-1])
            if body is None:
                return self.answer(404, b"not here", "text/plain")
            return self.answer(200, body, self.kind(parts[-1]))
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
