"""The guest's side of the harness: runs the commands the host leaves in
SHARE/cmd (one JSON file each, in order) and answers each in SHARE/out.
It starts the preview server in normal mode and calls its bridge as the
page does; everything else is a shell command (lsblk, udisksctl, ...)."""
import json
import os
import subprocess
import sys
import time
import urllib.request

share = sys.argv[1]
build = open(os.path.join(share, "build")).read().strip()
server = None
url = None


def post(method, body):
    req = urllib.request.Request(
        url + "api/" + method,
        data=json.dumps(body).encode(),
        headers={"Content-Type": "application/json", "X-Quellmark-Preview": "1"},
        method="POST",
    )
    with urllib.request.urlopen(req, timeout=300) as r:
        return json.loads(r.read())


def serve(args):
    global server, url
    env = dict(os.environ, HOME="/root", XDG_CONFIG_HOME=os.path.join(share, "config"), TMPDIR="/tmp")
    err = open(os.path.join(share, "server.err"), "ab")
    server = subprocess.Popen([os.path.join(build, "tools/preview-server")] + args, env=env,
                              stdout=subprocess.PIPE, stderr=err)
    err.close()
    url = server.stdout.readline().decode().strip()
    if not url:
        return {"error": "server ended: %s" % server.wait(timeout=30)}
    return {"url": url}


def stop():
    global server
    if server is None:
        return {}
    server.terminate()
    try:
        code = server.wait(timeout=60)
    except subprocess.TimeoutExpired:
        server.kill()
        code = server.wait()
    server = None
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
        out = serve(cmd["serve"])
    elif "act" in cmd:
        out = post("Act", cmd["act"])
    elif "snapshot" in cmd:
        out = post("Snapshot", {})
    elif "stop" in cmd:
        out = stop()
    elif "seq" in cmd:
        out = [run(c) for c in cmd["seq"]]
    else:
        out = {"error": "unknown command"}
    if isinstance(out, dict):
        out["_seconds"] = time.monotonic() - start
    return out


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
        try:
            out = run(cmd)
        except Exception as e:  # the host sees the failure instead of a hang
            out = {"error": repr(e)}
        tmp = os.path.join(share, "out", ".%06d" % n)
        with open(tmp, "w") as f:
            json.dump(out, f)
        os.rename(tmp, os.path.join(share, "out", "%06d.json" % n))
        n += 1


main()
