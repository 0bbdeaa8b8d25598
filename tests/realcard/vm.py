"""One run of the guest under QEMU (TCG): its card on a USB reader behind
an xHCI controller, plugged in and out through QMP, commands run in the
guest through the share, and a power cut by SIGKILL of QEMU's pid.
With `reader_cache`, nbdkit's cache filter stands between QEMU and the
image, and a cut ends nbdkit first so that what it held is lost."""
import json
import os
import shutil
import signal
import socket
import subprocess
import time


class GuestError(RuntimeError):
    pass


class VM:
    def __init__(self, work, kernel, initramfs, tree, build, card, serial="QMCARD0001", extra=(), reader_cache=False):
        self.work = work
        self.share = os.path.join(work, "share")
        self.card, self.serial, self.extra = card, serial, list(extra)
        self.kernel, self.initramfs, self.tree, self.build = kernel, initramfs, tree, build
        self.reader_cache = reader_cache
        self.proc = self.nbd = None
        self.n = 0
        self.qmp = None
        self.events = []

    # --- life ----------------------------------------------------------
    def boot(self, timeout=300):
        """Starts QEMU and returns once the guest's command loop answers."""
        os.makedirs(os.path.join(self.share, "cmd"), exist_ok=True)
        os.makedirs(os.path.join(self.share, "config"), exist_ok=True)
        for f in os.listdir(os.path.join(self.share, "cmd")):
            os.remove(os.path.join(self.share, "cmd", f))
        shutil.rmtree(os.path.join(self.share, "out"), ignore_errors=True)
        shutil.copy(os.path.join(self.tree, "tests/realcard/guest-run"), os.path.join(self.share, "guest-run"))
        with open(os.path.join(self.share, "tree"), "w") as f:
            f.write(self.tree)
        with open(os.path.join(self.share, "build"), "w") as f:
            f.write(self.build)
        self.n = 0
        self.pidfile = os.path.join(self.work, "qemu.pid")
        self.qmp_path = os.path.join(self.work, "qmp.sock")
        for p in (self.pidfile, self.qmp_path):
            if os.path.exists(p):
                os.remove(p)
        args = [
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg,thread=multi", "-cpu", "max", "-m", "1024",
            "-smp", "2", "-display", "none", "-monitor", "none", "-no-reboot", "-nic", "none",
            "-serial", "file:" + os.path.join(self.work, "serial.log"),
            "-kernel", self.kernel, "-initrd", self.initramfs,
            "-append", "console=ttyS0 panic=-1 rdinit=/init loglevel=4",
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
            "-virtfs", "local,path=%s,mount_tag=share,security_model=none,multidevs=remap" % self.share,
            "-device", "qemu-xhci,id=xhci",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path, "-pidfile", self.pidfile,
        ] + self._card_backend() + self.extra
        args += ["-device", self._card_device()]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.work, "qemu.out"), "ab"),
                                     stderr=subprocess.STDOUT)
        self.cmd({"sh": "true"}, timeout=timeout)
        self.boot_seconds = time.monotonic() - self.started
        return self.boot_seconds

    def _card_backend(self):
        if not self.reader_cache:
            return ["-blockdev", "driver=file,filename=%s,node-name=cardfile" % self.card,
                    "-blockdev", "driver=raw,file=cardfile,node-name=card"]
        sock = os.path.join(self.work, "nbd.sock")
        if os.path.exists(sock):
            os.remove(sock)
        self.nbd_pidfile = os.path.join(self.work, "nbd.pid")
        # The reader's write cache: writes are acknowledged from memory and
        # reach the image only on a flush (the filter's write-back default).
        self.nbd = subprocess.Popen(["nbdkit", "--foreground", "--unix", sock, "--filter=cache", "file", self.card],
                                    stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.work, "nbd.log"), "ab"))
        for _ in range(100):
            if os.path.exists(sock):
                break
            time.sleep(0.1)
        return ["-blockdev", "driver=nbd,server.type=unix,server.path=%s,node-name=cardfile" % sock,
                "-blockdev", "driver=raw,file=cardfile,node-name=card"]

    def _card_device(self):
        return "usb-storage,bus=xhci.0,drive=card,removable=on,serial=%s,id=cardusb" % self.serial

    def shutdown(self, timeout=120):
        """Ends the guest's loop; the guest powers off. Killed if it does not."""
        if self.proc is None:
            return
        try:
            self._send({"quit": 1})
            self.proc.wait(timeout=timeout)
        except (subprocess.TimeoutExpired, OSError):
            self.cut()
            return
        self._end_reader(graceful=True)
        self.proc = None

    def cut(self):
        """The power cut: QEMU (and the reader's cache) killed on the spot."""
        if self.nbd is not None:
            os.kill(self.nbd.pid, signal.SIGKILL)
        if self.proc is not None:
            try:
                with open(self.pidfile) as f:
                    pid = int(f.read().strip())
            except (OSError, ValueError):
                pid = self.proc.pid
            os.kill(pid, signal.SIGKILL)
            self.proc.wait(timeout=60)
            self.proc = None
        self._end_reader(graceful=False)

    def _end_reader(self, graceful):
        if self.nbd is None:
            return
        if graceful and self.nbd.poll() is None:
            os.kill(self.nbd.pid, signal.SIGTERM)
        try:
            self.nbd.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.kill(self.nbd.pid, signal.SIGKILL)
            self.nbd.wait()
        self.nbd = None

    # --- commands in the guest -----------------------------------------
    def _send(self, obj):
        path = os.path.join(self.share, "cmd", "%06d.json" % self.n)
        with open(path + ".tmp", "w") as f:
            json.dump(obj, f)
        os.rename(path + ".tmp", path)
        self.n += 1
        return os.path.join(self.share, "out", "%06d.json" % (self.n - 1))

    def send(self, obj):
        """Starts a command without waiting; wait() fetches its answer."""
        return self._send(obj)

    def wait(self, out, timeout=600):
        deadline = time.monotonic() + timeout
        while not os.path.exists(out):
            if self.proc is not None and self.proc.poll() is not None:
                raise GuestError("QEMU ended (%s); see %s" % (self.proc.returncode, self.work))
            if time.monotonic() > deadline:
                raise GuestError("no answer from the guest in %d s; see %s" % (timeout, self.work))
            time.sleep(0.05)
        with open(out) as f:
            return json.load(f)

    def cmd(self, obj, timeout=600):
        return self.wait(self._send(obj), timeout)

    def sh(self, script, timeout=120, check=True):
        r = self.cmd({"sh": script, "timeout": timeout}, timeout + 60)
        if check and r["rc"] != 0:
            raise GuestError("guest: %s: rc %s\n%s%s" % (script, r["rc"], r["out"], r["err"]))
        return r["out"]

    def act(self, action, **fields):
        view = self.cmd({"act": dict(Action=action, **fields)})
        if "error" in view and "State" not in view:
            raise GuestError("guest: %s: %s" % (action, view["error"]))
        return view

    # --- plug and unplug ------------------------------------------------
    def _qmp(self, command, **arguments):
        if self.qmp is None or self.qmp_proc is not self.proc:
            s = socket.socket(socket.AF_UNIX)
            s.settimeout(60)
            s.connect(self.qmp_path)
            self.qmp, self.qmp_proc, self.qmp_sock = s.makefile("rw"), self.proc, s
            self.qmp.readline()
            self._qmp("qmp_capabilities")
        self.qmp.write(json.dumps({"execute": command, "arguments": arguments}) + "\n")
        self.qmp.flush()
        while True:
            reply = json.loads(self.qmp.readline())
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise GuestError("QMP %s: %s" % (command, reply["error"]))
            self.events.append(reply)

    def unplug(self, timeout=60):
        """Pulls the card out; returns once QEMU has let go of the device."""
        self.events = []
        self._qmp("device_del", id="cardusb")
        self.qmp_sock.settimeout(timeout)
        while not any(e.get("event") == "DEVICE_DELETED" and e.get("data", {}).get("device") == "cardusb"
                      for e in self.events):
            self.events.append(json.loads(self.qmp.readline()))

    def plug(self):
        self._qmp("device_add", driver="usb-storage", bus="xhci.0", drive="card", removable=True, serial=self.serial,
                  id="cardusb")
