#!/usr/bin/env python3
"""tobu sync-server init, listen, add-user, password, stop, start and status, run by an
unprivileged user with folders of its own ("nobody" when the tests run as root, since the server
refuses root), and the server they make checked from outside with psql: over TLS with the
certificate checked, and through the socket; its access rules and its certificate's names read
from its files."""
import argparse
import hashlib
import os
import pwd
import re
import shutil
import signal
import socket as sockets
import subprocess
import sys
import tempfile
import threading
import time

PG_BIN = "/usr/lib/postgresql/15/bin"
# The port init prefers when it is free (LocalSyncServer::preferredPort).
PREFERRED_PORT = 55432


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tobu", required=True)
    args = parser.parse_args()

    run_as = {}
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        run_as = {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}
    home = tempfile.mkdtemp(prefix="tobu-sync-server-")
    data = os.path.join(home, "data")
    runtime = os.path.join(home, "runtime")
    for folder in (home, data, runtime):
        os.makedirs(folder, mode=0o700, exist_ok=True)
        os.chmod(folder, 0o700)
        if run_as:
            os.chown(folder, run_as["user"], run_as["group"])
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "XDG_DATA_HOME": data,
           "XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(home, "config"), "LANG": "C.UTF-8"}
    cluster = os.path.join(data, "Orlamere", "SyncServer", "data")
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, file=sys.stderr)

    def tobu(*words, answer=None):
        return subprocess.run([args.tobu, "sync-server", *words], env=env, capture_output=True, text=True,
                              timeout=300, input=answer if answer is not None else "", **run_as)

    def psql(sql, params, as_user=False, pgpass=None):
        e = {"PATH": env["PATH"], "LANG": "C.UTF-8", "HOME": home}
        if pgpass:
            e["PGPASSFILE"] = pgpass
        return subprocess.run([os.path.join(PG_BIN, "psql"), "-X", "-A", "-t", "-d", params, "-c", sql], env=e,
                              capture_output=True, text=True, timeout=60, **(run_as if as_user else {}))

    try:
        r = tobu("status")
        check(r.returncode == 1 and "tobu sync-server init" in r.stderr, "status before init: " + r.stderr)

        # Another program taking the preferred port on both loopbacks after init found it free and
        # before the server starts on it (the cluster is made in between): init moves to a fresh port.
        taken = []

        def take_once_made():
            for _ in range(3000):
                if os.path.exists(os.path.join(cluster, "PG_VERSION")):
                    break
                time.sleep(0.005)
            for family, address in ((sockets.AF_INET, "127.0.0.1"), (sockets.AF_INET6, "::1")):
                s = sockets.socket(family, sockets.SOCK_STREAM)
                try:
                    if family == sockets.AF_INET6:
                        s.setsockopt(sockets.IPPROTO_IPV6, sockets.IPV6_V6ONLY, 1)
                    s.bind((address, PREFERRED_PORT))
                    s.listen(1)
                    taken.append(s)
                except OSError:
                    s.close()

        taker = threading.Thread(target=take_once_made)
        taker.start()
        try:
            r = tobu("init")
        finally:
            taker.join()
            both = len(taken) == 2
            for s in taken:
                s.close()
        check(r.returncode == 0, "init: " + r.stdout + r.stderr)
        if r.returncode != 0:
            return 1
        port = re.search(r"port (\d+)", r.stdout)
        if both:
            check(port is not None and port.group(1) != str(PREFERRED_PORT),
                  "init moves off a port taken while the server was made: " + r.stdout)
        certificate = os.path.join(cluster, "server.crt")
        check(port is not None and os.path.isfile(certificate), "init tells the port: " + r.stdout)
        check(os.path.exists(os.path.join(runtime, "tobu-sync", ".s.PGSQL." + port.group(1))), "the socket")
        check(oct(os.stat(os.path.join(runtime, "tobu-sync")).st_mode & 0o777) == "0o700", "a private socket folder")
        owner = (pwd.getpwuid(run_as["user"]).pw_name if run_as else pwd.getpwuid(os.getuid()).pw_name).lower()

        r = tobu("init")
        check(r.returncode == 0 and "made before" in r.stdout, "init again: " + r.stdout + r.stderr)

        r = tobu("add-user", "bob")
        check(r.returncode == 0, "add-user: " + r.stderr)
        password = r.stdout.strip().splitlines()[-1] if r.returncode == 0 else ""
        check(re.fullmatch(r"[A-Za-z0-9]{24}", password) is not None, "a password is printed: " + r.stdout)
        for words, why in ((("add-user", "bob"), "already"), (("add-user", "Bad Name"), "account name"),
                           (("add-user",), "usage")):
            r = tobu(*words)
            check(r.returncode != 0 and why in r.stderr, "add-user %s: %s" % (words, r.stderr))

        r = tobu("status")
        accounts = [line for line in r.stdout.splitlines() if line.startswith("Accounts: ")]
        check(r.returncode == 0 and "State: running" in r.stdout and
              accounts == ["Accounts: " + ", ".join(sorted(["bob", owner]))] and
              "Schema: " in r.stdout, "status lists the accounts and no administrator: " + r.stdout + r.stderr)
        check("Room for: 1000 devices" in r.stdout, "the server has room for its devices: " + r.stdout)
        # Where nothing runs a user's service manager, the desktop's autostart starts the server.
        autostart = os.path.join(home, "config", "autostart", "tobu-sync-server.desktop")
        check(os.path.isfile(autostart) and "Starts: started at login by " + autostart in r.stdout,
              "the autostart entry: " + r.stdout)
        if os.path.isfile(autostart):
            with open(autostart) as f:
                check('Exec="%s" "start"\n' % os.path.join(os.path.dirname(args.tobu), "tobu-sync-server")
                      in f.read(), "the autostart entry starts the server")

        # bob over TLS on loopback, the certificate checked against the server's own.
        pgpass = os.path.join(home, "pgpass")
        with open(os.open(pgpass, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write("*:*:*:bob:%s\n" % password)
        tls = "host=localhost port=%s dbname=tobu user=bob sslmode=verify-full sslrootcert=%s" % (
            port.group(1), certificate)
        r = psql("SELECT tobu.whoami()", tls, pgpass=pgpass)
        check(r.returncode == 0 and r.stdout.strip() == "bob", "bob over TLS: " + r.stdout + r.stderr)
        r = psql("SELECT tobu.whoami()", tls.replace("sslmode=verify-full", "sslmode=disable"), pgpass=pgpass)
        check(r.returncode != 0, "bob without TLS is turned away")
        # The owner through the socket as their login; bob can't come in that way.
        socket = "host=%s port=%s dbname=tobu" % (os.path.join(runtime, "tobu-sync"), port.group(1))
        r = psql("SELECT tobu.whoami()", socket + " user=" + owner, as_user=True)
        check(r.returncode == 0 and r.stdout.strip() == owner, "the owner through the socket: " + r.stdout + r.stderr)
        r = psql("SELECT tobu.whoami()", socket + " user=bob", as_user=True)
        check(r.returncode != 0, "bob through the socket is turned away")
        # A new password for bob: the old one no longer signs in, the new one does; the
        # administrator and accounts that aren't there get none.
        r = tobu("password", "bob")
        check(r.returncode == 0 and "shown only now" in r.stdout.lower(), "password: " + r.stdout + r.stderr)
        new_password = r.stdout.strip().splitlines()[-1] if r.returncode == 0 else ""
        r = psql("SELECT tobu.whoami()", tls, pgpass=pgpass)
        check(r.returncode != 0, "bob's old password is turned away")
        with open(pgpass, "w") as f:
            f.write("*:*:*:bob:%s\n" % new_password)
        r = psql("SELECT tobu.whoami()", tls, pgpass=pgpass)
        check(r.returncode == 0 and r.stdout.strip() == "bob", "bob's new password: " + r.stdout + r.stderr)
        for name in ("tobu_admin", "nobody-here", "postgres"):
            r = tobu("password", name)
            check(r.returncode == 1 and "no account named" in r.stderr, "password %s: %s" % (name, r.stderr))
        # The owner's own account gets a password too, for their other computers.
        r = tobu("password", owner)
        owner_password = r.stdout.strip().splitlines()[-1] if r.returncode == 0 else ""
        with open(pgpass, "w") as f:
            f.write("*:*:*:%s:%s\n" % (owner, owner_password))
        r = psql("SELECT tobu.whoami()", tls.replace("user=bob", "user=" + owner), pgpass=pgpass)
        check(r.returncode == 0 and r.stdout.strip() == owner, "the owner over TLS: " + r.stdout + r.stderr)

        # Wiping bob's data: asked first, refused for a name that is no account, and the owner's
        # data stays whole.
        save = ("SELECT tobu.ensure_zones(ARRAY['VellZone']); SELECT outcome FROM tobu.send("
                "'[{\"z\": \"\", \"n\": \"Note:1\", \"t\": \"Note\", \"f\": {\"body\": [\"e\", \"AAAA\"]}}]'::jsonb,"
                " '[]'::jsonb)")
        records = "SELECT count(*) FROM tobu.fetch_changes(NULL, 100, 1000000) WHERE kind = 'r'"
        with open(pgpass, "w") as f:
            f.write("*:*:*:bob:%s\n" % new_password)
        as_owner = socket + " user=" + owner
        check(psql(save, tls, pgpass=pgpass).stdout.split() == ["saved"], "bob saves a record")
        check(psql(save, as_owner, as_user=True).stdout.split() == ["saved"], "the owner saves a record")
        for words, answer, code, said in ((["wipe", "nobody-here"], "yes\n", 1, "There is no account named nobody-here"),
                                          (["wipe", "tobu_users", "--yes"], "", 1, "There is no account named"),
                                          (["wipe"], "", 2, "usage"),
                                          (["wipe", "bob"], "no\n", 1, "Nothing was deleted."),
                                          (["wipe", "bob"], "", 1, "Nothing was deleted.")):
            r = tobu(*words, answer=answer)
            check(r.returncode == code and said in r.stderr + r.stdout, "%s: %s" % (words, r.stdout + r.stderr))
        check(psql(records, tls, pgpass=pgpass).stdout.strip() == "1", "bob's record stays until the wipe is agreed")
        r = tobu("wipe", "bob", answer="yes\n")
        check(r.returncode == 0 and "1 zone holding 1 record" in r.stdout and "Type yes to go on" in r.stdout and
              "Deleted what the account bob kept on the sync server" in r.stdout, "wipe bob: " + r.stdout + r.stderr)
        check(psql(records, tls, pgpass=pgpass).stdout.strip() == "0", "bob's record is gone")
        check(psql("SELECT tobu.wiped_since(NULL)", tls, pgpass=pgpass).stdout.strip() == "t", "the wipe is recorded")
        check(psql("SELECT tobu.whoami()", tls, pgpass=pgpass).stdout.strip() == "bob", "bob still signs in")
        check(psql(records, as_owner, as_user=True).stdout.strip() == "1", "the owner's record stays")
        r = tobu("wipe", "--yes", "bob")
        check(r.returncode == 0 and "keeps nothing" in r.stdout, "wipe bob again: " + r.stdout + r.stderr)

        # Names other computers reach it by: a new certificate names them all, with a new
        # fingerprint; the rules take the network over TLS with SCRAM only, and never the
        # administrator.
        r = tobu("status")
        before = re.search(r"Certificate SHA-256: (\S+)", r.stdout)
        for words, why in ((["listen", "*"], "every name"), (["listen", "0.0.0.0"], "every address"),
                           (["listen", "bad_name!"], "neither an address"), (["listen"], "usage"),
                           (["init", "--listen"], "usage")):
            r = tobu(*words)
            check(r.returncode != 0 and why in r.stderr, "%s: %s" % (words, r.stderr))
        r = tobu("listen", "Sync.Example.", "127.0.0.1", "192.0.2.7", "2001:db8::7")
        check(r.returncode == 0 and "new certificate" in r.stdout and "Started your sync server again" in r.stdout,
              "listen: " + r.stdout + r.stderr)
        check("doesn’t listen at 192.0.2.7" in r.stdout, "an address that isn't this computer's is pointed out")
        check("open TCP port " + port.group(1) in r.stdout, "the port to open in the firewall")
        after = re.search(r"Certificate SHA-256: (\S+)", r.stdout)
        with open(certificate, "rb") as f:
            pem = f.read()
        from cryptography import x509
        cert = x509.load_pem_x509_certificate(pem)
        names = cert.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
        check(sorted(names.get_values_for_type(x509.DNSName)) == ["localhost", "sync.example"] and
              sorted(str(a) for a in names.get_values_for_type(x509.IPAddress)) ==
              ["127.0.0.1", "192.0.2.7", "2001:db8::7", "::1"], "the certificate's names: %s" % names)
        fingerprint = ":".join("%02X" % b for b in hashlib.sha256(cert.public_bytes(
            __import__("cryptography.hazmat.primitives.serialization", fromlist=["Encoding"]).Encoding.DER)).digest())
        check(before and after and after.group(1) == fingerprint and before.group(1) != fingerprint,
              "the new fingerprint is printed")
        with open(os.path.join(cluster, "pg_hba.conf")) as f:
            rules = [line.split() for line in f if line.strip() and not line.startswith("#")]
        check(all(rule[0] == "hostssl" and rule[-1] == "scram-sha-256" and rule[2] == "+tobu_users"
                  for rule in rules if rule[0] != "local") and
              any(rule[0] == "hostssl" and rule[3] == "all" for rule in rules) and
              all(rule[-2:] == ["peer", "map=owner"] for rule in rules if rule[0] == "local"),
              "the access rules: %s" % rules)
        with open(os.path.join(cluster, "tobu.conf")) as f:
            check("listen_addresses = '127.0.0.1,::1,sync.example,192.0.2.7,2001:db8::7'" in f.read(),
                  "the listen addresses")
        r = tobu("listen", "localhost")
        with open(os.path.join(cluster, "pg_hba.conf")) as f:
            hosts = [line.split()[3] for line in f if line.startswith("host")]
        check(r.returncode == 0 and hosts == ["127.0.0.1/32", "::1/128"], "back to the loopback only: %s" % hosts)

        # init started the relay beside the server; a second one sees it and ends at once.
        for _ in range(100):
            if "Relay: running" in tobu("status").stdout:
                break
            time.sleep(0.1)
        check("Relay: running" in tobu("status").stdout, "the relay runs")
        r = tobu("relay")
        check(r.returncode == 0 and "already" in r.stdout, "a second relay ends: " + r.stdout + r.stderr)
        # A relay that ended while its server runs is started again by start, as status says.
        for pid in relays_of(home):
            os.kill(pid, signal.SIGTERM)
        for _ in range(100):
            if "Relay: not running" in tobu("status").stdout:
                break
            time.sleep(0.1)
        r = tobu("status")
        check("Relay: not running" in r.stdout and "tobu sync-server start starts it" in r.stdout,
              "status tells the relay ended: " + r.stdout)
        r = tobu("start")
        check(r.returncode == 0 and "running already; started its relay" in r.stdout, "start: " + r.stdout + r.stderr)
        for _ in range(100):
            if "Relay: running" in tobu("status").stdout:
                break
            time.sleep(0.1)
        check("Relay: running" in tobu("status").stdout, "the relay runs again")
        # Stopped and started, saying what it did.
        # Stopped on purpose, it stays stopped for Tobu until it is started again.
        stopped = os.path.join(data, "Orlamere", "SyncServer", "stopped")
        for words, said, marked in ((["stop"], "Stopped your sync server; Tobu doesn't start it again", True),
                                    (["stop"], "wasn't running", True), (["status"], "State: not running", True),
                                    (["start"], "Started your sync server.", False),
                                    (["start"], "was running already", False)):
            r = tobu(*words)
            check(r.returncode == 0 and said in r.stdout and os.path.exists(stopped) == marked,
                  "%s: %s" % (words, r.stdout + r.stderr))
        with open(os.path.join(data, "Orlamere", "SyncServer", "server.log"), errors="replace") as log:
            text = log.read()
            check(password not in text and new_password not in text and owner_password not in text,
                  "the passwords stay out of the server's log")
    finally:
        subprocess.run([os.path.join(PG_BIN, "pg_ctl"), "-D", cluster, "-m", "immediate", "-w", "stop"], env=env,
                       capture_output=True, timeout=120, **run_as)
        shutil.rmtree(home, ignore_errors=True)
    # The relays the starts began end once their server's folder is gone.
    for _ in range(150):
        if not relays_of(home):
            break
        time.sleep(0.1)
    check(not relays_of(home), "the relay ends with its server")
    return 1 if failures else 0


def relays_of(home):
    """The relays running for the server under this home."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                words = f.read().split(b"\0")
            with open("/proc/%s/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if len(words) > 1 and words[0].endswith(b"tobu-sync-server") and words[1] == b"relay" and \
                b"HOME=" + home.encode() in environ:
            found.append(int(pid))
    return found


if __name__ == "__main__":
    sys.exit(main())
