#!/usr/bin/env python3
"""Two computers on one sync server, for real: two network namespaces joined by a veth pair, with
addresses this test gives them and no other way out. In the first the owner makes the server with
tobu sync-server as the README says (listening on a host name and an address of its own) and syncs
through its socket, as Tobu on that computer does; in the second another computer of the same
account reaches it over TLS by its host name, trusting its certificate on first use through the
Sync tab's rows. Shown: a note, edits on both sides at once, a move and a delete converge; a wrong
password, a plain-text connection, the administrator and a certificate other than the one accepted
are refused; the server killed mid-way is started again by Tobu itself, loses nothing, and the
edit made meanwhile goes up within seconds of its return.

Skips (exit 77) with the reason where namespaces can't be made. The namespaces, their processes,
their host files and the homes are removed at the end however it ends, and those of earlier runs
that were killed are removed at the start."""
import argparse
import ctypes
import json
import os
import pwd
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PREFIX = "tobu2c-"
PG_BIN = "/usr/lib/postgresql/15/bin"
SKIP = 77
SERVER_NAME = "server.tobu.test"
STARTED = time.monotonic()


class Failure(Exception):
    pass


def run(argv, env=None, timeout=120, check=False):
    r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise Failure("%s failed: %s%s" % (" ".join(argv), r.stdout, r.stderr))
    return r


def alive(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"two_computers_test" in f.read()
    except OSError:
        return False


def become_subreaper():
    """The server outlives the commands that start it; made a child of this test when they end, it
    is reaped here once killed, whatever the machine's first process does with orphans (a process
    not reaped still counts as running, and the server would refuse to start again)."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def reap(pids):
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def reap_all():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def remove_namespace(name):
    pids = run(["ip", "netns", "pids", name]).stdout.split()
    for pid in pids:
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (OSError, ValueError):
            pass
    for _ in range(50):
        if not run(["ip", "netns", "pids", name]).stdout.split():
            break
        time.sleep(0.1)
    run(["ip", "netns", "del", name])
    shutil.rmtree("/etc/netns/" + name, ignore_errors=True)


def remove_leftovers():
    """What runs of this test that were killed left: their namespaces, host files and homes."""
    listed = run(["ip", "netns", "list"]).stdout.split("\n")
    names = [line.split()[0] for line in listed if line.strip()]
    if os.path.isdir("/etc/netns"):
        names += os.listdir("/etc/netns")
    for name in sorted(set(names)):
        m = re.fullmatch(re.escape(PREFIX) + r"(\d+)-[ab]", name)
        if m and not alive(int(m.group(1))):
            remove_namespace(name)
    for entry in os.listdir(tempfile.gettempdir()):
        m = re.fullmatch(r"tobu-2c-(\d+)-.*", entry)
        if m and not alive(int(m.group(1))):
            shutil.rmtree(os.path.join(tempfile.gettempdir(), entry), ignore_errors=True)


class Computer:
    """One computer: a network namespace, a home of its own, its user (nobody: the server refuses root)."""

    def __init__(self, root, name, namespace):
        self.name = name
        self.namespace = namespace
        self.home = os.path.join(root, name)
        nobody = pwd.getpwnam("nobody")
        self.uid, self.gid = nobody.pw_uid, nobody.pw_gid
        for sub in ("", "data", "config", "cache", "runtime", "Notes"):
            path = os.path.join(self.home, sub)
            os.makedirs(path, mode=0o700, exist_ok=True)
            os.chmod(path, 0o700)
            os.chown(path, self.uid, self.gid)
        self.notes = os.path.join(self.home, "Notes")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "LANG": "C.UTF-8",
                    "XDG_DATA_HOME": os.path.join(self.home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
                    "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
                    "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
                    "QT_QPA_PLATFORM": "offscreen"}

    def argv(self, *words):
        return ["ip", "netns", "exec", self.namespace, "setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                "--clear-groups", *words]

    def run(self, *words, timeout=180):
        return run(self.argv(*words), env=self.env, timeout=timeout)

    # The user's own edits, as another editor makes them: files of their own, written whole.
    def write(self, rel, text):
        path = os.path.join(self.notes, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.chown(os.path.dirname(path), self.uid, self.gid)
        temporary = path + ".part"
        with open(temporary, "w") as f:
            f.write(text)
        os.chown(temporary, self.uid, self.gid)
        os.replace(temporary, path)

    def move(self, rel, to):
        path = os.path.join(self.notes, to)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.chown(os.path.dirname(path), self.uid, self.gid)
        os.rename(os.path.join(self.notes, rel), path)

    def delete(self, rel):
        os.remove(os.path.join(self.notes, rel))

    def files(self):
        found = {}
        for folder, dirs, names in os.walk(self.notes):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in names:
                if name.endswith(".md") and not name.startswith("."):
                    path = os.path.join(folder, name)
                    # The device may move or remove the file between the listing and the read (a
                    # move arriving from the other computer): it is then not there, as the next
                    # look will say.
                    try:
                        with open(path, errors="replace") as f:
                            found[os.path.relpath(path, self.notes)] = f.read()
                    except FileNotFoundError:
                        continue
        return found


class Device:
    """Tobu's sync on a computer (tobu-sync-device), asked one command at a time."""

    def __init__(self, computer, program, label):
        self.label = label
        self.log = []
        self.buffer = b""
        self.proc = subprocess.Popen(computer.argv(program), env=computer.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def ask(self, command, timeout=90):
        self.proc.stdin.write((json.dumps(command) + "\n").encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text.startswith("{"):
                    return json.loads(text)
                self.log.append("%7.2f %s" % (time.monotonic() - STARTED, text))
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure("%s gave no answer to %s" % (self.label, command["op"]))
            ready, _, _ = select.select([self.proc.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure("%s ended:\n%s" % (self.label, "\n".join(self.log[-30:])))
                self.buffer += chunk

    def status(self):
        return self.ask({"op": "status"})

    def quit(self):
        try:
            self.ask({"op": "quit"}, timeout=30)
            self.proc.wait(timeout=15)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def wait_until(what, predicate, timeout=60):
    started = time.monotonic()
    while True:
        if predicate():
            return time.monotonic() - started
        if time.monotonic() - started > timeout:
            raise Failure("still not so after %d s: %s" % (timeout, what))
        time.sleep(0.1)


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if f.read().rsplit(")", 1)[-1].split()[1] == str(pid):
                        found.append(int(entry))
            except OSError:
                pass
    return found


def settled(device):
    s = device.status()
    return s["pending"] == 0 and not s["passRunning"] and s["lastSynced"] != "" and s["detail"] == ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tobu", required=True)
    parser.add_argument("--device", required=True)
    args = parser.parse_args()

    if os.geteuid() != 0:
        print("SKIP: making network namespaces needs root (or CAP_SYS_ADMIN and CAP_NET_ADMIN)")
        return SKIP
    if not shutil.which("ip") or not shutil.which("setpriv"):
        print("SKIP: the ip and setpriv programs are missing")
        return SKIP
    remove_leftovers()
    become_subreaper()

    pid = os.getpid()
    first_ns, second_ns = "%s%d-a" % (PREFIX, pid), "%s%d-b" % (PREFIX, pid)
    root = tempfile.mkdtemp(prefix="tobu-2c-%d-" % pid)
    os.chmod(root, 0o755)
    devices = []
    server_folder = None
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, file=sys.stderr)
        return condition

    # Killed (ctest's timeout, ^C): still clean up.
    def stop(signum, _frame):
        raise SystemExit(128 + signum)
    for s in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, stop)

    try:
        made = run(["ip", "netns", "add", first_ns])
        if made.returncode != 0:
            print("SKIP: can't make a network namespace: " + made.stderr.strip())
            return SKIP
        run(["ip", "netns", "add", second_ns], check=True)
        subnet = "10.%d.%d" % (random.randint(64, 250), random.randint(1, 250))
        first_address, second_address = subnet + ".1", subnet + ".2"
        # Both ends of the cable are made inside the namespaces: nothing of it is ever on this machine's own network.
        run(["ip", "-n", first_ns, "link", "add", "eth0", "type", "veth", "peer", "name", "eth0", "netns", second_ns],
            check=True)
        for ns, address in ((first_ns, first_address), (second_ns, second_address)):
            run(["ip", "-n", ns, "addr", "add", address + "/24", "dev", "eth0"], check=True)
            run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
            run(["ip", "-n", ns, "link", "set", "eth0", "up"], check=True)
            os.makedirs("/etc/netns/" + ns, exist_ok=True)
            with open("/etc/netns/%s/hosts" % ns, "w") as f:
                f.write("127.0.0.1 localhost\n::1 localhost\n%s %s\n" % (first_address, SERVER_NAME))
        routes = run(["ip", "-n", second_ns, "route"]).stdout.split("\n")
        check([r.split()[0] for r in routes if r.strip()] == [subnet + ".0/24"],
              "the second computer has no way out but the cable: %s" % routes)

        first = Computer(root, "first", first_ns)
        second = Computer(root, "second", second_ns)
        stranger = Computer(root, "stranger", second_ns)
        server_folder = os.path.join(first.home, "data", "Orlamere", "SyncServer")

        # The first computer, as the README has it.
        r = first.run(args.tobu, "sync-server", "init", "--listen", SERVER_NAME, first_address)
        if not check(r.returncode == 0, "init: " + r.stdout + r.stderr):
            return 1
        print(r.stdout)
        port = int(re.search(r"\(port (\d+)\)", r.stdout).group(1))
        fingerprint = re.search(r"Certificate SHA-256: (\S+)", r.stdout).group(1)
        check("doesn’t listen" not in r.stdout and "open TCP port %d" % port in r.stdout,
              "the server listens where it was told: " + r.stdout)
        r = first.run(args.tobu, "sync-server", "password", "nobody")
        check(r.returncode == 0, "password: " + r.stderr)
        password = r.stdout.strip().splitlines()[-1]
        r = first.run(args.tobu, "sync-server", "status")
        check("Accounts: nobody\n" in r.stdout, "status lists the owner's account only: " + r.stdout)

        mine = Device(first, args.device, "the first computer")
        devices.append(mine)
        check(mine.ask({"op": "local"})["ok"], "the first computer's Tobu finds its own server")
        mine.ask({"op": "start", "folder": first.notes})

        # The second computer: Settings › Sync, another computer, trusting what init printed.
        other = Device(second, args.device, "the second computer")
        devices.append(other)
        said = other.ask({"op": "use", "host": SERVER_NAME, "port": port, "account": "nobody", "password": password,
                          "expect": fingerprint})
        check("Tobu syncs with this server." in said["said"] and said["shown"] == [fingerprint],
              "the second computer trusts the server: %s" % said)
        other.ask({"op": "start", "folder": second.notes})
        # The notes are sealed with a key the first computer made: the second syncs nothing until
        # it is given the recovery key the first one shows, and refuses a wrong one.
        wait_until("the second computer asks for the recovery key",
                   lambda: "recovery key" in other.status()["notice"])
        shown = mine.ask({"op": "showKey"})
        check(len(shown["key"]) == 69, "the first computer shows its recovery key: %s" % shown["error"])
        wrong = other.ask({"op": "enterKey", "key": "AAAA-" + shown["key"][5:]})
        check(wrong["refused"] != "", "a mistyped recovery key is refused")
        right = other.ask({"op": "enterKey", "key": shown["key"]})
        check(right["refused"] == "", "the recovery key opens the notes: " + right["refused"])
        wait_until("both computers synced once", lambda: settled(mine) and settled(other))

        # A note each way.
        first.write("Welcome.md", "# Welcome\n\nWritten on the first computer.\n")
        second.write("From the laptop.md", "# From the laptop\n\nWritten on the second.\n")
        wait_until("a note reaches each side", lambda: first.files().get("From the laptop.md") ==
                   "# From the laptop\n\nWritten on the second.\n" and second.files().get("Welcome.md") ==
                   "# Welcome\n\nWritten on the first computer.\n")

        # An edit on both sides at once, of different lines: both kept, on both.
        plan = "# Plan\n\none\ntwo\nthree\nfour\nfive\n"
        first.write("Plan.md", plan)
        wait_until("the plan reaches the second computer", lambda: second.files().get("Plan.md") == plan)
        wait_until("both settled", lambda: settled(mine) and settled(other))
        first.write("Plan.md", plan.replace("two\n", "two (first)\n"))
        second.write("Plan.md", plan.replace("four\n", "four (second)\n"))
        merged = "# Plan\n\none\ntwo (first)\nthree\nfour (second)\nfive\n"
        try:
            wait_until("the edits of both sides are merged on both",
                       lambda: first.files().get("Plan.md") == merged and second.files().get("Plan.md") == merged)
        except Failure as e:
            check(False, "%s: first %r, second %r" % (e, first.files(), second.files()))

        # A move on one side and a delete on the other.
        second.move("Welcome.md", "Archive/Welcome.md")
        wait_until("the move reaches the first computer", lambda: "Archive/Welcome.md" in first.files() and
                   "Welcome.md" not in first.files())
        first.delete("From the laptop.md")
        wait_until("the delete reaches the second computer", lambda: "From the laptop.md" not in second.files())
        wait_until("both settled", lambda: settled(mine) and settled(other))
        check(first.files() == second.files() and sorted(first.files()) == ["Archive/Welcome.md", "Plan.md"],
              "both computers hold the same notes: %s / %s" % (first.files(), second.files()))

        # Refused: plain text, a wrong password, the administrator; a right password gets in.
        certificate = os.path.join(root, "server.crt")
        shutil.copy(os.path.join(server_folder, "data", "server.crt"), certificate)
        os.chmod(certificate, 0o644)
        tls = "host=%s port=%d dbname=tobu sslmode=verify-full sslrootcert=%s" % (SERVER_NAME, port, certificate)

        def psql(params, secret, sql="SELECT tobu.whoami()"):
            env = dict(stranger.env, PGPASSWORD=secret, PGCONNECT_TIMEOUT="10")
            return run(stranger.argv(os.path.join(PG_BIN, "psql"), "-X", "-A", "-t", "-d", params, "-c", sql),
                       env=env)

        # Each computer holds one connection to the server, for its calls and for hearing changes,
        # which it hears on its account's bell (a device lends its connection to each call, so on a
        # loaded machine it may be a while before both are waiting at once).
        wait_until("both computers wait on their account's bell",
                   lambda: mine.status()["onBell"] and other.status()["onBell"], timeout=90)
        r = psql(tls + " user=nobody", password,
                 "SELECT count(*) FROM pg_stat_activity WHERE usename = 'nobody' AND application_name = 'Tobu'")
        check(r.returncode == 0 and r.stdout.strip() == "2", "one connection a computer: %r %s" % (r.stdout, r.stderr))
        r = psql(tls + " user=nobody", password)
        check(r.returncode == 0 and r.stdout.strip() == "nobody", "the right password over TLS: " + r.stderr)
        r = psql(tls.replace("verify-full", "disable") + " user=nobody", password)
        check(r.returncode != 0 and "no encryption" in r.stderr, "plain text is refused: " + r.stderr)
        r = psql(tls + " user=nobody", password[:-1] + ("x" if password[-1] != "x" else "y"))
        check(r.returncode != 0 and "password authentication failed" in r.stderr, "a wrong password: " + r.stderr)
        r = psql(tls + " user=tobu_admin", password)
        check(r.returncode != 0 and "no pg_hba.conf entry" in r.stderr, "the administrator: " + r.stderr)
        # A computer with a wrong password gets in nowhere and is told so.
        wrong = Device(stranger, args.device, "a computer with a wrong password")
        devices.append(wrong)
        said = wrong.ask({"op": "use", "host": SERVER_NAME, "port": port, "account": "nobody",
                          "password": "not-the-password", "expect": fingerprint})
        wrong.ask({"op": "start", "folder": stranger.notes})
        wait_until("the wrong password is told", lambda: wrong.status()["notice"] ==
                   "Sign in to the sync server in Settings › Sync to sync.", timeout=30)
        check(stranger.files() == {}, "nothing reaches a computer with a wrong password")
        wrong.quit()
        devices.remove(wrong)

        # A certificate other than the one accepted: the server's made again for another name.
        r = first.run(args.tobu, "sync-server", "listen", SERVER_NAME, first_address, "files.tobu.test")
        check(r.returncode == 0, "listen: " + r.stdout + r.stderr)
        renewed = re.search(r"Certificate SHA-256: (\S+)", r.stdout).group(1)
        check(renewed != fingerprint, "a new certificate, with a new fingerprint")
        second.write("After.md", "# After\n\nWritten once the certificate changed.\n")
        wait_until("the second computer refuses the server's new certificate",
                   lambda: "isn’t the one you accepted" in other.status()["detail"])
        check("After.md" not in first.files(), "nothing went to a server with another certificate")
        said = other.ask({"op": "use", "host": SERVER_NAME, "port": port, "account": "nobody", "password": "",
                          "expect": renewed})
        check(said["shown"] == [renewed] and "Tobu syncs with this server." in said["said"],
              "the new certificate is accepted: %s" % said)
        wait_until("the note goes up once it is", lambda: "After.md" in first.files())
        wait_until("both settled", lambda: settled(mine) and settled(other))

        # The server killed: Tobu on the first computer starts it again; nothing is lost, and what
        # was written meanwhile goes up within seconds of the server's return.
        with open(os.path.join(server_folder, "data", "postmaster.pid")) as f:
            postmaster = int(f.readline())
        killed = [postmaster] + children(postmaster)
        for p in killed:
            os.kill(p, signal.SIGKILL)
        reap(killed)
        second.write("Plan.md", merged + "six (written while the server was down)\n")
        wait_until("the second computer took the edit in", lambda: other.status()["pending"] > 0, timeout=20)

        def server_answers():
            return run(["ip", "netns", "exec", first_ns, os.path.join(PG_BIN, "pg_isready"), "-q", "-h",
                        first_address, "-p", str(port)]).returncode == 0
        waited = wait_until("Tobu started its server again", server_answers, timeout=90)
        caught_up = wait_until("the edit made while the server was down goes up", lambda: settled(other), timeout=60)
        arrived = wait_until("and reaches the first computer",
                             lambda: first.files().get("Plan.md", "").endswith("down)\n"), timeout=60)
        print("The server took connections again %.1f s after it was killed; the second computer's edit went up "
              "%.1f s after that and reached the first computer %.1f s after that." % (waited, caught_up, arrived))
        check(caught_up < 5.0, "the edit goes up within 5 s of the server's return (took %.1f s)" % caught_up)
        mine.status()
        check(any("started the sync server on this computer" in line for line in mine.log),
              "Tobu on the first computer started it: %s" % mine.log[-20:])
        wait_until("both settled", lambda: settled(mine) and settled(other))
        check(first.files() == second.files() and sorted(first.files()) == ["After.md", "Archive/Welcome.md", "Plan.md"],
              "nothing was lost: %s / %s" % (first.files(), second.files()))

        # Stopped on purpose, the server stays stopped: Tobu doesn't start it again.
        r = first.run(args.tobu, "sync-server", "stop")
        check(r.returncode == 0 and "Stopped your sync server" in r.stdout, "stop: " + r.stdout + r.stderr)
        starts = sum("started the sync server on this computer" in line for line in mine.log)
        time.sleep(5)
        mine.status()
        check(not server_answers() and
              sum("started the sync server on this computer" in line for line in mine.log) == starts,
              "a server stopped on purpose stays stopped")
        r = first.run(args.tobu, "sync-server", "start")
        check(r.returncode == 0 and "Started your sync server." in r.stdout and server_answers(),
              "start: " + r.stdout + r.stderr)
    except Failure as e:
        check(False, str(e))
    finally:
        for d in devices if failures else []:
            try:
                d.ask({"op": "status"}, timeout=10)  # what it logged since it was last asked
            except Failure:
                pass
            print("--- %s:\n%s" % (d.label, "\n".join(d.log[-40:])), file=sys.stderr)
        if failures and server_folder and os.path.isfile(os.path.join(server_folder, "server.log")):
            with open(os.path.join(server_folder, "server.log"), errors="replace") as f:
                print("--- the server's log:\n" + "".join(f.readlines()[-30:]), file=sys.stderr)
        for d in devices:
            d.quit()
        if server_folder and os.path.isdir(os.path.join(server_folder, "data")):
            nobody = pwd.getpwnam("nobody")
            subprocess.run(["ip", "netns", "exec", first_ns, "setpriv", "--reuid=%d" % nobody.pw_uid,
                            "--regid=%d" % nobody.pw_gid, "--clear-groups", os.path.join(PG_BIN, "pg_ctl"), "-D",
                            os.path.join(server_folder, "data"), "-m", "immediate", "-w", "stop"],
                           capture_output=True, timeout=120)
        for ns in (first_ns, second_ns):
            remove_namespace(ns)
        reap_all()
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
