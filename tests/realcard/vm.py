"""One run of the guest under QEMU (TCG): its card on a USB reader behind
an xHCI controller, plugged in and out and swapped through QMP, commands
run in the guest through the share, and a power cut by SIGKILL of the QEMU
(and nbdkit) processes this object started, never of any other.
A card is served by QEMU from its image, or by nbdkit between QEMU and the
image: its cache filter for a reader that loses what it was not told to
flush, badcard.py for a lossy or failing card, its rate and pause filters
for a slow or stalled one. With `config_disk`, the updater's configuration
folder lives on a small ext4 disk in the guest behind nbdkit's cache, so
that a cut loses what its journal did not flush."""
import json
import os
import shutil
import signal
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class GuestError(RuntimeError):
    pass


class Nbd:
    """An nbdkit server on a Unix socket, started and ended by its owner."""

    def __init__(self, work, name, args):
        self.sock = os.path.join(work, name + ".sock")
        if os.path.exists(self.sock):
            os.remove(self.sock)
        self.proc = subprocess.Popen(["nbdkit", "--foreground", "--unix", self.sock] + list(args),
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, name + ".log"), "ab"))
        for _ in range(200):
            if os.path.exists(self.sock) or self.proc.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists(self.sock):
            raise GuestError("nbdkit %s did not start; see %s.log" % (" ".join(args), name))

    def end(self, graceful):
        """Graceful: nbdkit flushes what its filters hold. Otherwise killed."""
        if self.proc.poll() is None:
            if graceful:
                self.proc.terminate()
            else:
                self.proc.kill()  # our own child, not yet reaped: its pid cannot be another's
        try:
            self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def cache_args(image):
    """nbdkit arguments: the reader's write cache, acknowledged from memory
    and written to the image only on a flush (the filter's write-back)."""
    return ["--filter=cache", "file", image]


class VM:
    def __init__(self, work, kernel, initramfs, tree, build, card, serial="QMCARD0001", extra=(), reader_cache=False,
                 nbd=None, read_only=False, config_disk=None):
        self.work = work
        self.share = os.path.join(work, "share")
        self.card, self.serial, self.extra = card, serial, list(extra)
        self.kernel, self.initramfs, self.tree, self.build = kernel, initramfs, tree, build
        self.nbd_args = nbd if nbd is not None else (cache_args(card) if reader_cache else None)
        self.read_only = read_only
        self.config_disk = config_disk
        self.proc = None
        self.servers = {}  # name: Nbd, the card's and the configuration disk's
        self.n = 0
        self.inserted = 0
        self.plugged = card is not None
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
        shutil.copy(os.path.join(HERE, "guest-run"), os.path.join(self.share, "guest-run"))
        # The guest sees the host's root under /host, wherever the tree is.
        for name, value in (("tree", self.tree), ("build", self.build)):
            with open(os.path.join(self.share, name), "w") as f:
                f.write(os.path.realpath(value))
        self.n = 0
        self.qmp_path = os.path.join(self.work, "qmp.sock")
        if os.path.exists(self.qmp_path):
            os.remove(self.qmp_path)
        args = [
            "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg,thread=multi", "-cpu", "max", "-m", "1024",
            "-smp", "2", "-display", "none", "-monitor", "none", "-no-reboot", "-nic", "none",
            "-serial", "file:" + os.path.join(self.work, "serial.log"),
            "-kernel", self.kernel, "-initrd", self.initramfs,
            "-append", "console=ttyS0 panic=-1 rdinit=/init loglevel=4",
            "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap",
            "-virtfs", "local,path=%s,mount_tag=share,security_model=none,multidevs=remap" % self.share,
            "-device", "qemu-xhci,id=xhci",
            "-qmp", "unix:%s,server=on,wait=off" % self.qmp_path,
        ] + self._config_backend() + self.extra
        if self.card is not None:
            args += self._card_backend() + ["-device", self._card_device()]
        self.started = time.monotonic()
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.work, "qemu.out"), "ab"),
                                     stderr=subprocess.STDOUT)
        self.cmd({"sh": "true"}, timeout=timeout)
        self.boot_seconds = time.monotonic() - self.started
        return self.boot_seconds

    def _config_backend(self):
        if self.config_disk is None:
            return []
        with open(os.path.join(self.share, "config-disk"), "w") as f:
            f.write("/dev/vda\n")
        nbd = self.servers["config"] = Nbd(self.work, "config", cache_args(self.config_disk))
        return ["-blockdev", "driver=nbd,server.type=unix,server.path=%s,node-name=cfgnbd" % nbd.sock,
                "-blockdev", "driver=raw,file=cfgnbd,node-name=cfg", "-device", "virtio-blk-pci,drive=cfg"]

    def _card_backend(self):
        ro = ",read-only=on" if self.read_only else ""
        if self.nbd_args is None:
            return ["-blockdev", "driver=file,filename=%s,node-name=cardfile%s" % (self.card, ro),
                    "-blockdev", "driver=raw,file=cardfile,node-name=card%s" % ro]
        nbd = self.servers["card"] = Nbd(self.work, "card", self.nbd_args)
        return ["-blockdev", "driver=nbd,server.type=unix,server.path=%s,node-name=cardfile%s" % (nbd.sock, ro),
                "-blockdev", "driver=raw,file=cardfile,node-name=card%s" % ro]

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
        self._end_servers(graceful=True)
        self.proc = None

    def cut(self):
        """The power cut: QEMU and the servers behind its disks killed on the
        spot. Only the processes this object started are signalled; one that
        already ended (a dead guest) is simply reaped."""
        for nbd in self.servers.values():
            if nbd.proc.poll() is None:
                nbd.proc.kill()
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait(timeout=60)
            self.proc = None
        self._end_servers(graceful=False)

    def _end_servers(self, graceful):
        for nbd in self.servers.values():
            nbd.end(graceful)
        self.servers = {}

    # --- commands in the guest -----------------------------------------
    def _send(self, obj):
        path = os.path.join(self.share, "cmd", "%06d.json" % self.n)
        with open(path + ".tmp", "w") as f:
            json.dump(obj, f)
        os.rename(path + ".tmp", path)
        self.n += 1
        return os.path.join(self.share, "out", "%06d.json" % (self.n - 1))

    def send(self, obj):
        """Starts a command in the background of the guest's loop, which
        goes on with the next; wait() fetches its answer."""
        return self._send({"bg": obj})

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

    def act(self, action, timeout=600, **fields):
        view = self.cmd({"act": dict(Action=action, **fields)}, timeout)
        if "error" in view and "State" not in view:
            raise GuestError("guest: %s: %s" % (action, view["error"]))
        return view

    # --- plug, unplug and swap --------------------------------------------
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
        self.plugged = False
        self.qmp_sock.settimeout(timeout)
        while not any(e.get("event") == "DEVICE_DELETED" and e.get("data", {}).get("device") == "cardusb"
                      for e in self.events):
            self.events.append(json.loads(self.qmp.readline()))

    def plug(self):
        self._qmp("device_add", driver="usb-storage", bus="xhci.0", drive="card", removable=True, serial=self.serial,
                  id="cardusb")
        self.plugged = True

    def eject(self):
        """Takes the card out for good: device, block nodes and server."""
        if self.plugged:
            self.unplug()
        self._qmp("blockdev-del", **{"node-name": "card"})
        self._qmp("blockdev-del", **{"node-name": "cardfile"})
        if "card" in self.servers:
            self.servers.pop("card").end(graceful=True)
        self.card = None

    def insert(self, card, serial, nbd=None, read_only=False):
        """Another card in the same reader, without booting again."""
        if self.card is not None:
            self.eject()
        self.card, self.serial, self.nbd_args, self.read_only = card, serial, nbd, read_only
        if nbd is None:
            self._qmp("blockdev-add", driver="file", filename=card, **{"node-name": "cardfile", "read-only": read_only})
        else:
            server = self.servers["card"] = Nbd(self.work, "card-%d" % self.inserted, nbd)
            self._qmp("blockdev-add", driver="nbd", server={"type": "unix", "path": server.sock},
                      **{"node-name": "cardfile", "read-only": read_only})
        self._qmp("blockdev-add", driver="raw", file="cardfile", **{"node-name": "card", "read-only": read_only})
        self.inserted += 1
        self.plug()
