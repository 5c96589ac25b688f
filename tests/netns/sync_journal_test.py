#!/usr/bin/env python3
"""The sync log reaches the system journal: a real systemd-journald in a mount namespace of the
test's own (a fresh /run, so it is the only journal the line can reach), and one computer's sync
(tobu-sync-device) writing a line to its sync log. The journal must hold the message alone, under
the identifier "fm.dral.orlamere" and the field CATEGORY=sync, at the default level; standard
output holds it with its "[VellSync] " prefix. A message that looks like a format is written as it
is.

Skips (exit 77) with the reason where a mount namespace or journald isn't there."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
JOURNALD = "/lib/systemd/systemd-journald"
LINE = "pass done: 2 sent, 1 fetched \u00b7 100% of %s %n"

SCRIPT = r"""
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/systemd/journal /run/log/journal
"$JOURNALD" >/dev/null 2>&1 &
journald=$!
trap 'kill $journald 2>/dev/null' EXIT
i=0
while [ ! -S /run/systemd/journal/socket ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done
[ -S /run/systemd/journal/socket ] || { echo "journald didn't start" >&2; exit 3; }
printf '%s\n' "$COMMANDS" | "$DEVICE" > "$HOME/device.out"
journalctl -D /run/log/journal -o json --no-pager CATEGORY=sync > "$HOME/journal.json"
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--device", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0:
        print("skipped: a mount namespace of its own needs root here")
        return SKIP
    if not shutil.which("unshare") or not os.path.exists(JOURNALD) or not shutil.which("journalctl"):
        print("skipped: no unshare, journald or journalctl")
        return SKIP
    home = tempfile.mkdtemp(prefix="tobu-journal-")
    try:
        for sub in ("data", "config", "cache", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        commands = "\n".join(json.dumps(c) for c in ({"op": "log", "line": LINE}, {"op": "quit"}))
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                   XDG_CACHE_HOME=home + "/cache", XDG_RUNTIME_DIR=home + "/runtime", QT_QPA_PLATFORM="offscreen",
                   JOURNALD=JOURNALD, DEVICE=os.path.abspath(args.device), COMMANDS=commands)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", SCRIPT], env=env,
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            if "unshare" in r.stderr and ("Operation not permitted" in r.stderr or "cannot" in r.stderr):
                print("skipped: no mount namespace here: " + r.stderr.strip())
                return SKIP
            print("FAILED: the namespace's run ended with %d: %s%s" % (r.returncode, r.stdout, r.stderr))
            return 1
        with open(os.path.join(home, "device.out"), encoding="utf-8") as f:
            printed = f.read()
        with open(os.path.join(home, "journal.json"), encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        failures = []
        if "[VellSync] " + LINE + "\n" not in printed:
            failures.append("standard output lacks the line: %r" % printed)
        if len(entries) != 1:
            failures.append("the journal holds %d sync entries, not 1: %r" % (len(entries), entries))
        else:
            e = entries[0]
            for key, want in (("MESSAGE", LINE), ("SYSLOG_IDENTIFIER", "fm.dral.orlamere"), ("CATEGORY", "sync"),
                              ("PRIORITY", "5")):
                if e.get(key) != want:
                    failures.append("%s is %r, not %r" % (key, e.get(key), want))
        for failure in failures:
            print("FAILED: " + failure)
        if not failures:
            print("passed: the sync log's line is in the journal under CATEGORY=sync")
        return 1 if failures else 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
