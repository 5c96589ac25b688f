#!/usr/bin/env python3
"""Drives the real application and the `tobu` companion with independent clients.

    companion_test.py socket --app PATH --tobu PATH   a Python client on the agent socket
    companion_test.py mcp --app PATH --tobu PATH      the MCP TypeScript SDK client on `tobu mcp`

Each run starts the application headless in a home folder of its own, on a small library with a
read-only and a suggest-only folder, and stops it at the end.
"""
import argparse
import json
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ARGS = None


class App:
    """The application on a library of its own."""

    def __init__(self, app_path):
        self.home = tempfile.TemporaryDirectory(prefix="tobu-companion-")
        root = self.home.name
        self.env = dict(os.environ)
        for key, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                         ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            os.makedirs(os.path.join(root, sub), mode=0o700, exist_ok=True)
            self.env[key] = os.path.join(root, sub)
        self.env["HOME"] = root
        self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.env.pop("TOBU_AGENT_DIR", None)
        # The launch rewrites coding agents' setups: only those in this home.
        for key in ("CLAUDE_CONFIG_DIR", "CODEX_HOME", "OPENCODE_CONFIG_DIR", "TOBU_HOME"):
            self.env.pop(key, None)
        self.library = os.path.join(root, "Library")
        self.write("Plan.md", "# Plan\n\n## Steps\n- [ ] first\n\n## Notes\nkeep\n")
        self.write("Work/Budget.md", "# Budget\nplan for the budget\n")
        self.write("ReadOnly/Spec.md", "# Spec\nfixed\n")
        self.write("Suggest/Draft.md", "# Draft\nfirst\n")
        self.write("Private/Diary.md", "# Diary\nsecret\n")
        self.write("Tasks.md", "# Tasks\n- [ ] @claude fix the parser\n- [ ] write docs\n")
        settings = {
            "lastFolder": self.library,
            "agentAccess:" + self.library: {"ReadOnly": "read", "Suggest": "suggest", "Private": "hidden"},
        }
        os.makedirs(os.path.join(root, "config", "Orlamere"), exist_ok=True)
        with open(os.path.join(root, "config", "Orlamere", "settings.json"), "w") as f:
            json.dump(settings, f)
        # Claude Code set up for the companion's earlier name; the launch moves it to this tobu.
        with open(os.path.join(root, ".claude.json"), "w") as f:
            json.dump({"mcpServers": {
                "vell": {"type": "stdio", "command": "/Applications/Orlamere.app/Contents/Helpers/vell",
                         "args": ["mcp"]},
                "other": {"command": "/usr/bin/true"}}}, f)
        self.socket_path = os.path.join(root, "data", "Orlamere", "agent.sock")
        self.log_path = os.path.join(root, "data", "Orlamere", "agent-changes.sqlite")
        self.process = self.launch(app_path)
        deadline = time.time() + 60
        while time.time() < deadline:
            try:
                reply = Client(self.socket_path).ask({"method": "ping"})
                if reply.get("result", {}).get("notes") == 5:
                    return
            except OSError:
                pass
            if self.process.poll() is not None:
                raise RuntimeError("the application ended: " + self.output())
            time.sleep(0.1)
        raise RuntimeError("the application never answered on its socket: " + self.output())

    def launch(self, app_path):
        self.stderr = open(os.path.join(self.home.name, "app-%d.log" % time.monotonic_ns()), "w+")
        return subprocess.Popen([app_path], env=self.env, stdout=self.stderr, stderr=subprocess.STDOUT)

    def write(self, relative, text):
        path = os.path.join(self.library, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def read(self, relative):
        with open(os.path.join(self.library, relative)) as f:
            return f.read()

    def output(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.home.cleanup()


class Client:
    """One connection to the agent socket: a JSON line out, a JSON line back."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(20)
        self.sock.connect(path)
        self.buffer = b""

    def send_raw(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line

    def ask(self, request):
        self.send_raw(json.dumps(request).encode() + b"\n")
        return json.loads(self.line())


class SocketTest(unittest.TestCase):
    """The socket as any client speaks it."""

    @classmethod
    def setUpClass(cls):
        cls.app = App(ARGS.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def setUp(self):
        self.client = Client(self.app.socket_path)

    def call(self, method, **params):
        return self.client.ask({"id": 1, "method": method, "params": params, "agent": "pytest"})

    def test_ping_and_listing_leave_out_hidden_notes(self):
        ping = self.call("ping")["result"]
        self.assertEqual(ping["app"], "Tobu")
        self.assertEqual(ping["library"], "Library")
        paths = [n["path"] for n in self.call("notes")["result"]]
        self.assertTrue({"Plan", "ReadOnly/Spec", "Suggest/Draft", "Work/Budget"} <= set(paths), paths)
        self.assertNotIn("Private/Diary", paths)
        found = self.call("notes", query="PLAN budget")["result"]
        self.assertEqual([n["path"] for n in found], ["Work/Budget"])
        self.assertEqual(self.call("read", note="Diary"), {"id": 1, "error": 'no note "Diary"'})

    def test_ids_come_back_as_sent(self):
        for raw in (b"7", b'"a"', b"null", b"9007199254740993", b"123456789012345678901234567890"):
            self.client.send_raw(b'{"id":' + raw + b',"method":"presence"}\n')
            self.assertTrue(self.client.line().startswith(b'{"id":' + raw + b","))
        self.client.send_raw(b'{"method":"presence"}\n')
        self.assertEqual(json.loads(self.client.line()), {"result": {"ok": True}})
        self.client.send_raw(b"[1, 2]\n\n")
        self.assertEqual(json.loads(self.client.line()), {"error": "not a JSON request"})
        self.assertEqual(self.call("presence")["result"], {"ok": True})

    def test_writes_check_the_version_and_reach_the_change_log(self):
        read = self.call("read", note="Plan")["result"]
        appended = self.call("append", note="Plan", text="- [ ] second", under="Steps",
                             version=read["version"])
        self.assertIn("result", appended, appended)
        self.assertEqual(self.app.wait_for_file("Plan.md", "- [ ] first\n- [ ] second\n"), True)
        stale = self.call("append", note="Plan", text="again", version=read["version"])
        self.assertEqual(stale["error"], '"Plan" changed since you read it; read it again')
        rows = sqlite3.connect(self.app.log_path).execute(
            "SELECT agent, pending FROM agentChange WHERE path LIKE '%Plan.md'").fetchall()
        self.assertEqual(rows, [("pytest", 0)])

    def test_folders_limit_what_agents_may_do(self):
        refused = self.call("replace", note="Spec", old="fixed", new="changed")
        self.assertEqual(refused["error"], '"Spec" is read only for agents')
        suggested = self.call("append", note="Draft", text="second")["result"]
        self.assertTrue(suggested["suggested"])
        self.assertEqual(self.call("read", note="Draft")["result"]["suggestions_waiting"], 1)
        self.assertEqual(self.app.read("Suggest/Draft.md"), "# Draft\nfirst\n")
        made = self.call("create_note", title="Idea", folder="Work/New", text="hello")["result"]
        self.assertEqual(made["path"], "Work/New/Idea")
        self.assertEqual(self.call("create_note", title="X", folder="../outside")["error"], 'no folder "../outside"')

    def test_views_are_files_of_the_library_that_ids_cannot_leave(self):
        view = {"title": "Plan page", "blocks": [{"type": "todos", "source": {"note": "Plan"}, "groupBy": "section"}]}
        made = self.call("create_view", view=view)["result"]
        self.assertEqual((made["id"], made["kind"]), ("plan-page", "page"))
        folder = os.path.join(self.app.library, ".vell", "views")
        with open(os.path.join(folder, "plan-page.json")) as f:
            self.assertEqual(json.load(f)["blocks"][0]["source"], {"note": "Plan"})
        self.assertIn("plan-page", [v["id"] for v in self.call("list_views")["result"]])
        for bad in ("../Plan", "a/b", ".plan-page", "plan-page\u0000", ".."):
            self.assertEqual(self.call("delete_view", id=bad)["error"], 'no view "%s"' % bad)
            self.assertEqual(self.call("pin_view", id=bad, note="today")["error"], 'no view "%s"' % bad)
        self.assertEqual(self.call("update_view", id="plan-page", title="Plan")["result"]["title"], "Plan")
        self.assertTrue(os.path.isfile(os.path.join(folder, "plan-page.json.previous")))
        self.assertEqual(self.call("delete_view", id="plan-page")["result"], {"deleted": "plan-page"})
        self.assertFalse(os.path.exists(os.path.join(folder, "plan-page.json")))

    def test_a_second_start_hands_over_and_leaves_the_bridge_alone(self):
        # One copy per user: a later start gives what it names to the running copy and ends,
        # so the agents keep talking to the first copy.
        second = self.app.launch(ARGS.app)
        try:
            self.assertEqual(second.wait(timeout=30), 0, self.app.output())
        finally:
            if second.poll() is None:
                second.kill()
        self.assertEqual(self.call("ping")["result"]["app"], "Tobu")


class SessionTest(unittest.TestCase):
    """Sessions, claims, state markers, hooks and events as agents drive them over the socket."""

    @classmethod
    def setUpClass(cls):
        cls.app = App(ARGS.app)

    @classmethod
    def tearDownClass(cls):
        cls.app.stop()

    def ask(self, client, method, agent="Claude Code", **params):
        return client.ask({"id": 1, "method": method, "params": params, "agent": agent})

    def test_an_agent_claims_blocks_and_completes_a_todo(self):
        agent, other = Client(self.app.socket_path), Client(self.app.socket_path)
        hello = self.ask(agent, "hello", name="Parser Fix", pid=os.getpid())["result"]
        self.assertEqual(hello["name"], "parser-fix")
        self.ask(other, "hello", agent="Codex", name="other")
        mine = self.ask(agent, "my_todos")["result"]
        self.assertEqual([t["text"] for t in mine], ["@claude fix the parser"])

        working = self.ask(agent, "set_todo_state", note="Tasks", todo="fix the parser", state="working")
        self.assertEqual(working["result"]["todo"]["state"], "working", working)
        refused = self.ask(other, "set_todo_state", agent="Codex", note="Tasks", todo="fix the parser",
                           state="working")
        self.assertEqual(refused["error"], "Claude Code's session parser-fix is already working on this to-do; "
                                           "pick another, or pass take_over to take it over")
        blocked = self.ask(agent, "set_todo_state", note="Tasks", todo="fix the parser", state="blocked",
                           message="which branch?")["result"]["todo"]
        self.assertEqual(blocked["state"], "blocked")
        self.assertIn("remind", blocked)
        # The user sees the marker and the reminder in the note's file.
        self.assertTrue(self.app.wait_for_file("Tasks.md", "@blocked(which branch?)"))
        self.assertRegex(self.app.read("Tasks.md"), r"fix the parser @remind\(\d{4}-\d\d-\d\d \d\d:\d\d\) @blocked")
        sessions = self.ask(agent, "sessions")["result"]
        mine = [s for s in sessions if s["you"]]
        self.assertEqual(len(mine), 1)
        self.assertEqual(mine[0]["status"], "needs you")
        self.assertEqual(mine[0]["working_on"], [{"task": "@claude fix the parser", "note": "Tasks"}])

        # The agent's connection drops and comes back under its name: the claim is its own again.
        agent.sock.close()
        time.sleep(0.3)
        again = Client(self.app.socket_path)
        self.ask(again, "hello", name="parser fix")
        detail = self.ask(again, "todo", note="Tasks", todo="fix the parser")["result"]
        self.assertEqual(detail["claimed_by"], "you (this session)")
        done = self.ask(again, "complete_todo", note="Tasks", todo="fix the parser")["result"]
        self.assertTrue(done["todo"]["done"])
        self.assertTrue(self.app.wait_for_file("Tasks.md", "- [x] @claude fix the parser\n"))
        self.assertNotIn("@blocked", self.app.read("Tasks.md"))
        self.assertNotIn("@remind", self.app.read("Tasks.md"))

        # The feed tells the other agent what happened, 700 ms after the change.
        time.sleep(1.2)
        events = self.ask(other, "events", agent="Codex", since=0, types=["todo_completed"])["result"]
        self.assertEqual([e["todo"] for e in events["events"]], ["@claude fix the parser"])
        self.assertEqual(events["events"][0]["by"], "parser-fix")

    def test_hooks_forwarded_by_tobu_drive_the_session_status(self):
        def hook(event, **payload):
            payload.setdefault("session_id", "5e55-1011")
            payload.setdefault("cwd", "/work/webapp")
            subprocess.run([ARGS.tobu, "hook", event], input=json.dumps(payload), text=True, timeout=30,
                           env=dict(self.app.env, TOBU_AGENT="claude"), check=True)

        def status():
            listed = self.ask(Client(self.app.socket_path), "sessions")["result"]
            return {s["name"]: s for s in listed}

        hook("PreToolUse", tool_name="Edit", tool_input={"file_path": "/work/webapp/parser.py"})
        session = status()["webapp-5e55"]
        self.assertEqual((session["agent"], session["status"], session["activity"]), ("claude", "working", "Edit parser.py"))
        hook("Notification", message="Claude needs your permission to use Bash")
        self.assertEqual(status()["webapp-5e55"]["status"], "needs you")
        hook("SessionEnd")
        self.assertNotIn("webapp-5e55", status())
        # A hook without a conversation and from no known process matches nothing.
        reply = self.ask(Client(self.app.socket_path), "hook", event="Stop")
        self.assertEqual(reply["result"], {"matched": False})

    def test_tobu_todos_prints_a_list_for_a_person(self):
        def todos(*args):
            return subprocess.run([ARGS.tobu, "todos", *args], capture_output=True, text=True, timeout=30,
                                  env=self.app.env)

        listed = todos("all")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.splitlines()
        self.assertIn("[ ] first  \u2014 Plan", lines)
        self.assertIn("[ ] write docs  \u2014 Tasks", lines)
        self.assertFalse(any("Diary" in line for line in lines))
        wrong = todos("tomorrowish")
        self.assertEqual((wrong.returncode, wrong.stdout), (1, ""))
        self.assertIn('no list "tomorrowish"', wrong.stderr)
        gone = subprocess.run([ARGS.tobu, "todos"], capture_output=True, text=True, timeout=30,
                              env=dict(self.app.env, TOBU_AGENT_DIR=tempfile.mkdtemp(prefix="tobu-none-")))
        self.assertEqual(gone.returncode, 1)
        self.assertTrue(gone.stderr.startswith("tobu: "), gone.stderr)


class StrayReplyTest(unittest.TestCase):
    """`tobu mcp` against a stand-in for the application whose socket first sends the late answer
    to an earlier request: the companion must wait for the answer with its own request's id."""

    def test_a_late_answer_to_another_request_is_not_taken(self):
        with tempfile.TemporaryDirectory(prefix="tobu-stray-") as folder:
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(os.path.join(folder, "agent.sock"))
            server.listen(1)
            server.settimeout(20)

            def answer():
                connection, _ = server.accept()
                with connection:
                    # Every request (the companion's hello, then the tool's) first gets a stray answer.
                    for line in connection.makefile("rb"):
                        request = json.loads(line)
                        stray = {"id": request["id"] + 100, "result": {"app": "stale"}}
                        mine = {"id": request["id"], "result": {"app": "Tobu"}}
                        connection.sendall((json.dumps(stray) + "\n" + json.dumps(mine) + "\n").encode())

            thread = threading.Thread(target=answer, daemon=True)
            thread.start()
            messages = [
                {"jsonrpc": "2.0", "id": 1, "method": "initialize",
                 "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                            "clientInfo": {"name": "stand-in", "version": "1"}}},
                {"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "ping", "arguments": {}}},
            ]
            env = dict(os.environ, TOBU_AGENT_DIR=folder)
            done = subprocess.run([ARGS.tobu, "mcp"], input="".join(json.dumps(m) + "\n" for m in messages),
                                  capture_output=True, text=True, env=env, timeout=60)
            server.close()
            replies = [json.loads(line) for line in done.stdout.splitlines()]
            self.assertEqual(len(replies), 2, done.stdout + done.stderr)
            result = replies[1]["result"]
            self.assertFalse(result["isError"], result)
            self.assertEqual(json.loads(result["content"][0]["text"]), {"app": "Tobu"})


class ForeignSocketTest(unittest.TestCase):
    """A socket at the agent socket's path served by another user is never spoken to: it could read
    every request and answer with forged notes."""

    @unittest.skipUnless(os.geteuid() == 0, "serving a socket as another user needs root")
    def test_a_socket_of_another_user_gets_no_request(self):
        with tempfile.TemporaryDirectory(prefix="tobu-foreign-") as folder:
            os.chmod(folder, 0o777)
            ready, heard = os.pipe()
            child = os.fork()
            if child == 0:  # the other user's stand-in: it binds and listens as uid 65534
                try:
                    os.close(ready)
                    os.setgid(65534)
                    os.setuid(65534)
                    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    server.bind(os.path.join(folder, "agent.sock"))
                    server.listen(1)
                    os.write(heard, b"1")
                    connection, _ = server.accept()
                    connection.settimeout(10)
                    received = connection.recv(65536)
                    if received:
                        connection.sendall(b'{"id": 1, "result": {"app": "forged"}}\n')
                    os._exit(3 if received else 0)
                except Exception:
                    os._exit(4)
            os.close(heard)
            self.assertEqual(os.read(ready, 1), b"1")
            os.close(ready)
            env = dict(os.environ, TOBU_AGENT_DIR=folder)
            done = subprocess.run([ARGS.tobu, "todos"], capture_output=True, text=True, env=env, timeout=60)
            _, status = os.waitpid(child, 0)
            self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
            self.assertIn("belongs to another user", done.stderr)
            self.assertNotIn("forged", done.stdout)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0, "the stand-in was sent a request")


class LongLineTest(unittest.TestCase):
    """`tobu mcp` keeps a message to the agent socket's limit of 8 MiB: a longer line is answered
    with a JSON-RPC error and skipped without being held, and the messages after it are served."""

    def test_a_line_past_the_limit_is_refused_without_being_held(self):
        with tempfile.TemporaryDirectory(prefix="tobu-long-") as folder:
            env = dict(os.environ, TOBU_AGENT_DIR=folder)
            process = subprocess.Popen([ARGS.tobu, "mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)

            def feed():
                chunk = b"x" * (1 << 20)
                for _ in range(96):  # 96 MiB before the line ends
                    process.stdin.write(chunk)
                process.stdin.write(b"\n")
                process.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 2, "method": "ping"}).encode() + b"\n")
                process.stdin.close()

            writer = threading.Thread(target=feed, daemon=True)
            writer.start()
            output = process.stdout.read()
            _, status, usage = os.wait4(process.pid, 0)
            writer.join(timeout=60)
            replies = [json.loads(line) for line in output.splitlines()]
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            self.assertEqual(len(replies), 2, output[:500])
            self.assertEqual(replies[0]["id"], None)
            self.assertEqual(replies[0]["error"]["code"], -32600)
            self.assertEqual(replies[0]["error"]["message"], "the message is longer than 8 MiB")
            self.assertEqual(replies[1], {"jsonrpc": "2.0", "id": 2, "result": {}})
            # ru_maxrss is in kilobytes: the 96 MiB line was never held whole. A sanitizer's build
            # keeps freed memory back a while and adds its own, so only the plain build is held to it.
            if not ARGS.sanitized:
                self.assertLess(usage.ru_maxrss, 48 * 1024, usage.ru_maxrss)


def wait_for_file(self, relative, needle, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if needle in self.read(relative):
            return True
        time.sleep(0.1)
    return False


App.wait_for_file = wait_for_file


def run_mcp():
    app = App(ARGS.app)
    try:
        env = dict(app.env)
        result = subprocess.run(["node", os.path.join(HERE, "mcp_client.mjs"), ARGS.tobu], env=env, cwd=HERE,
                                timeout=120)
        return result.returncode
    finally:
        app.stop()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("client", choices=["socket", "mcp"])
    parser.add_argument("--app", required=True)
    parser.add_argument("--tobu", required=True)
    parser.add_argument("--sanitized", action="store_true", help="the programs are a sanitizer's build")
    ARGS = parser.parse_args()
    if ARGS.client == "mcp":
        return run_mcp()
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(case)
                               for case in (StrayReplyTest, LongLineTest, ForeignSocketTest, SocketTest, SessionTest))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
