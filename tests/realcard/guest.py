"""The guest's side of the harness: runs the commands the host leaves in
SHARE/cmd (one JSON file each, in order) and answers each in SHARE/out.
It starts the preview server in normal mode and calls its bridge as the
page does; everything else is a shell command (lsblk, udisksctl, ...).
A command under "bg" runs beside the loop, which goes on with the next.
Served under strace ("aim"), the server stops right after each flush (or
rename, unlink) it makes; the loop lets it go on, except at the stop the
host aims at, where it stays stopped for the power cut."""
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.request

share = sys.argv[1]
build = "/host" + open(os.path.join(share, "build")).read().strip()
config = "/config" if os.path.exists(os.path.join(share, "config-disk")) else os.path.join(share, "config")
server = None
url = None
aim = None


def post(method, body):
    req = urllib.request.Request(
        url + "api/" + method,
        data=json.dumps(body).encode(),
        headers={"Content-Type": "application/json", "X-Quellmark-Preview": "1"},
        method="POST",
    )
    with urllib.request.urlopen(req, timeout=600) as r:
        return json.loads(r.read())


class Aim:
    """Follows strace's log of the server: every signal strace injects is a
    stop right after one of the calls it traces. Counts the stops, names
    each by its call, and lets the server go on unless the stop is the
    one held."""
    INJECTED = re.compile(r"^(\d+) +--- SIGSTOP \{si_signo=SIGSTOP, si_code=SI_KERNEL\} ---")
    STOPPED = re.compile(r"^(\d+) +--- stopped by SIGSTOP ---")
    CALL = re.compile(r"^(\d+) +(\w+\(.*\)) += (-?\d+)")

    def __init__(self, log, tracer):
        self.log, self.tracer, self.pid = log, tracer, None
        self.calls, self.base, self.hold = [], 0, None
        self.held = False
        self.lock = threading.Lock()
        threading.Thread(target=self.follow_or_say, daemon=True).start()

    def arm(self, hold):
        """Counts from now; stays stopped at the hold-th stop, or at the
        first whose call matches the pattern `hold` (None: never)."""
        with self.lock:
            self.base, self.hold, self.held = len(self.calls), hold, False
            return {"from": self.base}

    def aimed_at(self, n, call):
        if isinstance(self.hold, int):
            return n == self.hold
        return isinstance(self.hold, str) and re.search(self.hold, call) is not None

    def state(self):
        with self.lock:
            return {"calls": self.calls[self.base:], "held": self.held}

    def follow_or_say(self):
        try:
            self.follow()
        except Exception as e:  # in the guest's log, not lost with the thread
            print("aim: %r" % e, file=sys.stderr, flush=True)

    def follow(self):
        last, pending, part = {}, set(), b""
        with open(self.log, "rb") as f:
            while True:
                part += f.readline()
                if not part.endswith(b"\n"):
                    time.sleep(0.01)
                    continue
                line, part = part.decode(errors="replace"), b""
                m = self.CALL.match(line)
                if m:
                    last[m.group(1)] = m.group(2)
                    continue
                m = self.INJECTED.match(line)
                if m:
                    with self.lock:
                        self.calls.append(last.get(m.group(1), "?"))
                        held = not self.held and self.aimed_at(len(self.calls) - self.base, self.calls[-1])
                        self.held = self.held or held
                    if not held:
                        pending.add(m.group(1))
                    continue
                # Continued once the stop took hold: a SIGCONT sent before
                # it would be lost and the server would stay stopped.
                m = self.STOPPED.match(line)
                if m and m.group(1) in pending:
                    pending.discard(m.group(1))
                    os.kill(self.server(), signal.SIGCONT)

    def server(self):
        """The traced server: strace's one child (known once it forked)."""
        if self.pid is None:
            with open("/proc/%d/task/%d/children" % (self.tracer, self.tracer)) as f:
                self.pid = int(f.read().split()[0])
        return self.pid


def serve(args, traced=None):
    global server, url, aim
    env = dict(os.environ, HOME="/root", XDG_CONFIG_HOME=config, TMPDIR="/tmp")
    err = open(os.path.join(share, "server.err"), "ab")
    command = [os.path.join(build, "tools/preview-server")] + args
    if traced:
        log = os.path.join(share, "strace.log")  # the host reads it too when a run goes wrong
        open(log, "w").close()
        # Every call, not only each thread's first (when=1+), and without
        # --seccomp-bpf, under which strace 6.1 injects into none.
        calls = ",".join(traced)
        command = ["strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=" + calls, "-e", "signal=SIGSTOP",
                   "-e", "inject=%s:signal=SIGSTOP:when=1+" % calls, "--"] + command
    server = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=err)
    err.close()
    if traced:
        aim = Aim(log, server.pid)
    url = server.stdout.readline().decode().strip()
    if not url:
        return {"error": "server ended: %s" % server.wait(timeout=30)}
    return {"url": url}


def stop():
    global server, aim
    if server is None:
        return {}
    if aim is not None:
        # The server itself, not strace, which would leave it stopped.
        aim.arm(None)
        os.kill(aim.server(), signal.SIGTERM)
        os.kill(aim.server(), signal.SIGCONT)
    else:
        server.terminate()
    try:
        code = server.wait(timeout=60)
    except subprocess.TimeoutExpired:
        server.kill()
        code = server.wait()
    server = aim = None
    return {"code": code}


def run(cmd):
    start = time.monotonic()
    if "sh" in cmd:
        try:
            p = subprocess.run(["bash", "-c", cmd["sh"]], capture_output=True, timeout=cmd.get("timeout", 120))
            out = {"rc": p.returncode, "out": p.stdout.decode(errors="replace"), "err": p.stderr.decode(errors="replace")}
        except subprocess.TimeoutExpired:
            out = {"rc": -1, "out": "", "err": "timed out"}
    elif "serve" in cmd:
        out = serve(cmd["serve"], cmd.get("traced"))
    elif "act" in cmd:
        out = post("Act", cmd["act"])
    elif "snapshot" in cmd:
        out = post("Snapshot", {})
    elif "stop" in cmd:
        out = stop()
    elif "aim" in cmd:
        out = aim.arm(cmd["aim"]) if aim else {"error": "not served under strace"}
    elif "stops" in cmd:
        out = aim.state() if aim else {"error": "not served under strace"}
    elif "seq" in cmd:
        out = [run(c) for c in cmd["seq"]]
    else:
        out = {"error": "unknown command"}
    if isinstance(out, dict):
        out["_seconds"] = time.monotonic() - start
    return out


def answer(n, cmd):
    try:
        out = run(cmd)
    except Exception as e:  # the host sees the failure instead of a hang
        out = {"error": repr(e)}
    tmp = os.path.join(share, "out", ".%06d" % n)
    with open(tmp, "w") as f:
        json.dump(out, f)
    os.rename(tmp, os.path.join(share, "out", "%06d.json" % n))


def main():
    os.makedirs(os.path.join(share, "out"), exist_ok=True)
    n = 0
    while True:
        path = os.path.join(share, "cmd", "%06d.json" % n)
        if not os.path.exists(path):
            time.sleep(0.05)
            continue
        cmd = json.load(open(path))
        if "quit" in cmd:
            stop()
            break
        if "bg" in cmd:
            threading.Thread(target=answer, args=(n, cmd["bg"]), daemon=True).start()
        else:
            answer(n, cmd)
        n += 1


main()
