"""Power cuts aimed at the updater's own steps: the preview server runs
under strace, which stops it right after each flush, rename or unlink it
makes (guest.py lets it go on); the aimed stop is held and the power cut
while the program is stopped. Then the card and the journal are judged and
the pass resumed, as after a random cut. The configuration folder lives on
its own ext4 disk behind nbdkit's cache, so that the journal's unflushed
writes are lost too.

A card's layout is a variant: the small card's 512-byte clusters or an SD
card's 32 KiB ones, a root holding many entries (the staging entry and
the final one in different directory sectors), the reader's cache."""
import os
import shlex
import subprocess
import threading
import time

import card as cardlib
import flow
import harness
from flow import Failed, expect
from harness import CARD_SERIAL, log

TRACED = ["fsync", "fdatasync", "rename", "renameat", "renameat2", "unlink", "unlinkat"]
# The root's own entries (label, DCIM) and 27 more: a staging name's three
# entries end a 512-byte directory sector and the final name's two begin
# the next one.
MANY = {"NOTE%04d.TXT" % i: b"a note the owner keeps\n" for i in range(27)}
# Aims by the call the program makes: named, so that they follow the
# program when its steps change. `pass`, variant, pattern of the call.
DEFAULT = [
    (1, "small", r'^rename\w*\(.*FW_K7Q2\.bin"'),
    (1, "small-many", r"^f(data)?sync\(\d+</[^>]*/FW_K7Q2\.bin>\)"),
    (3, "sd", r'^rename\w*\(.*FW_K7Q2\.bin"'),
    (3, "sd", r'^unlink\w*\(.*BT40713C\.bin"'),
]
VARIANTS = {
    "small": dict(),
    "small-many": dict(many=True),
    "sd": dict(cluster_kib=32, size_mib=4096),
    "sd-many": dict(cluster_kib=32, size_mib=4096, many=True),
}


class Stages:
    """Per variant and pass, a card and a configuration disk that a clean
    run left at that pass's review (passes 1 to n-1 done and installed by
    the camera), made once and copied for each cut."""

    def __init__(self, h):
        self.h = h
        self.lock = threading.Lock()
        self.made = {}

    def fresh(self, d, variant):
        kw = dict(VARIANTS[variant])
        extra = {"DCIM/100QMARK/QM_0099.JPG": b"\xff\xd8 older"}
        if kw.pop("many", False):
            extra.update(MANY)
        c, foreign = self.h.camera_card(os.path.join(d, "card.img"), extra=extra, **kw)
        return c, foreign, self.h.config_disk(d)

    def at(self, d, variant, pass_no, reader_cache):
        """Card, foreign files and configuration disk in `d`, at the review
        of `pass_no`."""
        if pass_no == 1:
            return self.fresh(d, variant)
        key = (variant, pass_no)
        with self.lock:
            if key not in self.made:
                self.made[key] = self.make(variant, pass_no)
        src, foreign = self.made[key]
        for name in ("card.img", "config.img"):
            subprocess.run(["cp", "--sparse=always", os.path.join(src, name), os.path.join(d, name)], check=True)
        return cardlib.Card(os.path.join(d, "card.img")), dict(foreign), os.path.join(d, "config.img")

    def make(self, variant, pass_no):
        h = self.h
        d = h.fresh_dir("stage-%s-%d" % (variant, pass_no))
        c, foreign, cfg = self.fresh(d, variant)
        vm = h.vm(d, c, config_disk=cfg)
        try:
            vm.boot()
            mount = flow.mount_card(vm, CARD_SERIAL)
            flow.serve(vm)
            v = flow.pick(vm, mount, listed=flow.begin(vm))
            for n in range(1, pass_no):
                flow.screen(v, "review", "stage: pass %d" % n)
                flow.prepare_and_release(vm, n, CARD_SERIAL)
                vm.unplug()
                flow.camera_installs(c, h.images, n, foreign, h.work)
                flow.restart_camera(vm, n)
                vm.plug()
                mount = flow.mount_card(vm, CARD_SERIAL)
                v = flow.pick(vm, mount)
            flow.screen(v, "review", "stage: pass %d" % pass_no)
            vm.cmd({"stop": 1})
            vm.sh("udisksctl unmount --no-user-interaction -b $(findmnt -n -o SOURCE %s) >/dev/null" % shlex.quote(mount))
            vm.shutdown()
        finally:
            vm.cut()
        return d, foreign


def to_review(vm, mount):
    """From the server's first screen to the review of the pass at hand."""
    v = vm.cmd({"snapshot": 1})
    for _ in range(10):
        state = v.get("State")
        if v.get("Error"):
            raise Failed("to the review: error %s: %s" % (v["Error"], v.get("Detail")))
        if state == "review":
            if v.get("FirstWrite") and not v.get("Fresh"):
                vm.act("fresh", Confirm=True)
            return v
        if state == "welcome":
            v = vm.act("begin")
        elif state == "start":
            v = vm.act("start", Battery=True, Backup=True, PhotoTaken=True)
        elif state == "resume":
            v = vm.act("resume")
        elif state in ("select", "reconnect"):
            v = flow.pick(vm, mount)
        else:
            raise Failed("to the review: screen %s" % state)
    raise Failed("to the review: no end")


def run_to(h, stages, name, pass_no, variant, aim, reader_cache):
    """One pass under strace, held at `aim` (a stop's number or a pattern of
    its call; None holds nowhere). Returns (calls seen, whether held, the
    run's folder, card, foreign files, configuration disk); a held program
    is left stopped with the power cut."""
    d = h.fresh_dir(name)
    c, foreign, cfg = stages.at(d, variant, pass_no, reader_cache)
    vm = h.vm(d, c, reader_cache=reader_cache, config_disk=cfg)
    try:
        vm.boot()
        mount = flow.mount_card(vm, CARD_SERIAL)
        r = vm.cmd({"serve": [], "traced": TRACED}, timeout=120)
        expect("url" in r, "preview server did not start under strace: %s" % r)
        flow.screen(to_review(vm, mount), "review", "%s: before the cut" % name)
        vm.cmd({"aim": aim})
        answer = vm.send({"act": {"Action": "prepare"}})  # the release follows by itself
        deadline = time.monotonic() + 600
        while True:
            done = os.path.exists(answer)  # before the stops: they are then complete
            stops = vm.cmd({"stops": 1})
            if stops["held"] or done:
                break
            expect(time.monotonic() < deadline, "%s: neither held nor done in 600 s" % name)
            time.sleep(0.1)
        held = stops["held"]
        if held:
            time.sleep(0.2)  # the kernel goes on writing back while the program is stopped
            vm.cut()
        else:
            v = vm.wait(answer)
            flow.screen(v, "camera", "%s: the pass under strace" % name)
            vm.shutdown()
    finally:
        vm.cut()
    return stops["calls"], held, d, c, foreign, vm


def aimed_cut(h, stages, name, pass_no, variant, aim, reader_cache):
    calls, held, d, c, foreign, vm = run_to(h, stages, name, pass_no, variant, aim, reader_cache)
    expect(held, "%s: the pass never made the call aimed at (%s); calls: %s" % (name, aim, calls))
    j = harness.journal_of(vm)
    log("  %s: held after %s (stop %d); journal %s, pending %s" %
        (name, calls[-1], len(calls), j and j.get("State"), sorted((j or {}).get("Pending") or {})))
    harness.after_cut(h, d, c, foreign, pass_no, j, reader_cache=reader_cache, config_disk=vm.config_disk)
    log("  %s: resumed and completed" % name)


def campaign(h, pool, passes, variants, every, reader_cache):
    """The aimed cuts as tasks for the pool: the default named ones, or
    (`every`) one cut at each stop a calibration pass makes, for each pass
    and variant given."""
    stages = Stages(h)
    cache = "-cache" if reader_cache else ""
    if not every:
        for k, (p, variant, pattern) in enumerate(DEFAULT):
            name = "aim-%d-pass%d-%s%s" % (k + 1, p, variant, cache)
            pool.add(name, aimed_cut, h, stages, name, p, variant, pattern, reader_cache)
        return
    for p in passes:
        for variant in variants:
            name = "calibrate-pass%d-%s%s" % (p, variant, cache)
            pool.add(name, calibrated, h, pool, stages, name, p, variant, reader_cache)


def calibrated(h, pool, stages, name, pass_no, variant, reader_cache):
    """A whole pass under strace, held nowhere: its stops, one cut each."""
    calls = run_to(h, stages, name, pass_no, variant, None, reader_cache)[0]
    log("  %s: %d stops: %s" % (name, len(calls), "; ".join(calls)))
    expect(calls, "%s: no flush, rename or unlink seen" % name)
    base = name.replace("calibrate", "aim")
    for n in range(1, len(calls) + 1):
        cut = "%s-stop%02d" % (base, n)
        pool.add(cut, aimed_cut, h, stages, cut, pass_no, variant, n, reader_cache)
