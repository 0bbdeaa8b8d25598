"""The real-card tests: the preview server in normal mode in a Linux guest
under QEMU, on a USB FAT32 card found by real udev and lsblk and released
by the real UDisks2.
  harness.py [--cuts N] [--reader-cache] [--only discovery,update,cuts,cards,aimed]
             [--cards 1,2,4,6|all] [--aim named|every] [--passes 1,3|all] [--all] [--jobs N] [--keep]
Independent scenarios run side by side in guests of their own. Prints one
line per check and the time of each scenario; exits 1 once every scenario
ran if one failed."""
import argparse
import json
import os
import queue
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

import card as cardlib
import flow
from flow import Failed, expect
from vm import VM, GuestError

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(os.path.dirname(HERE))
CARD_SERIAL = "QMCARD0001"


class Harness:
    def __init__(self, build, keep):
        self.build = build
        self.base = os.path.join(build, "realcard")
        os.makedirs(self.base, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="run-", dir=self.base)
        self.keep = keep
        self.images = flow.Images(build)
        out = subprocess.run([os.path.join(HERE, "kernel.sh"), os.path.join(self.base, "kernel")], check=True,
                             capture_output=True, text=True, timeout=900).stdout.split()
        self.version, self.kroot, self.kernel = out
        # Per run: campaigns side by side never see one half written.
        self.initramfs = os.path.join(self.work, "initramfs.gz")
        subprocess.run([os.path.join(HERE, "initramfs.sh"), self.kroot, self.version, self.initramfs], check=True,
                       timeout=600)
        self.times = {}

    def fresh_dir(self, name):
        d = os.path.join(self.work, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(os.path.join(d, "share"))
        return d

    def vm(self, d, card, **kw):
        return VM(d, self.kernel, self.initramfs, TREE, self.build, card.path if card is not None else None,
                  serial=CARD_SERIAL, **kw)

    def camera_card(self, path, label="QM CARD", fs="fat32", extra=None, **make):
        """A card as the camera leaves it before the update: a V1.1.3 photo
        and the files given, returned with the files a test must find
        unchanged."""
        c = cardlib.Card.make(path, label, fs=fs, **make)
        if fs == "exfat":
            return c, {}  # mtools cannot write exFAT: the guest puts the photo in
        files = {"DCIM/100QMARK/QM_0100.JPG": self.images.photo("V1.1.3", self.work)}
        files.update(extra or {})
        for name, data in files.items():
            c.put(name, data)
        return c, {n: c.get(n) for n in files}

    def config_disk(self, d):
        """The configuration folder's own small ext4 disk (see VM)."""
        path = os.path.join(d, "config.img")
        with open(path, "wb") as f:
            f.truncate(16 << 20)
        subprocess.run(["mkfs.ext4", "-q", "-F", "-E", "root_owner=0:0", path], check=True, capture_output=True,
                       timeout=60)
        return path

    def close(self):
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)


# --- scenario 1 and 3: discovery, refusals, real names -------------------
NAMES = {
    # Newest photo under a long non-ASCII name; other foreign files beside it.
    "DCIM/100QMARK/Ünïcödé – a long photo name, well past eight dot three.JPG": None,
    "DCIM/notes café 写真.txt": "kept as it is\n".encode(),
}


def scenario_discovery(h):
    d = h.fresh_dir("discovery")
    main, main_files = h.camera_card(os.path.join(d, "card.img"))
    names_extra = {k: v for k, v in NAMES.items() if v is not None}
    names, names_files = h.camera_card(os.path.join(d, "names.img"), label="KÄRTE", extra=names_extra)
    long_photo = next(k for k, v in NAMES.items() if v is None)
    names.put(long_photo, h.images.photo("V1.1.3", h.work))
    names_files[long_photo] = names.get(long_photo)
    # fsck.fat finds fault with a label that is not ASCII before anything
    # runs; only what it says beyond that counts.
    names_before = set(cardlib.fsck_faults(names.fsck(), cut=False))
    clash, clash_files = h.camera_card(os.path.join(d, "clash.img"), label="CLASH", extra={"fw_k7q2.BIN": b"not ours"})
    fat16, _ = h.camera_card(os.path.join(d, "fat16.img"), label="OLD16", fs="fat16")
    exfat, _ = h.camera_card(os.path.join(d, "exfat.img"), label="EXF", fs="exfat")
    boot = cardlib.Card.make(os.path.join(d, "boot.img"), "BOOTDISK")
    virt = cardlib.Card.make(os.path.join(d, "virtio.img"), "INTERNAL")
    usb = []
    for i, (c, serial) in enumerate([(names, "QMNAMES01"), (clash, "QMCLASH01"), (fat16, "QMFAT1601"),
                                     (exfat, "QMEXFAT01"), (boot, "QMBOOT001")]):
        usb += ["-blockdev", "driver=file,filename=%s,node-name=f%d" % (c.path, i),
                "-blockdev", "driver=raw,file=f%d,node-name=d%d" % (i, i),
                "-device", "usb-storage,bus=xhci.0,drive=d%d,removable=on,serial=%s" % (i, serial)]
    usb += ["-blockdev", "driver=file,filename=%s,node-name=vf" % virt.path,
            "-blockdev", "driver=raw,file=vf,node-name=vd", "-device", "virtio-blk-pci,drive=vd"]
    vm = h.vm(d, main, extra=usb)
    try:
        log("  boot: %.1f s" % vm.boot())
        mounts = {s: flow.mount_card(vm, s) for s in (CARD_SERIAL, "QMNAMES01", "QMCLASH01", "QMFAT1601", "QMEXFAT01")}
        vm.sh("mkdir -p /boot && mount $(ls /dev/disk/by-id/usb-*QMBOOT001*-part1) /boot && "
              "udisksctl mount --no-user-interaction -b /dev/vda1 >/dev/null")
        internal = vm.sh("findmnt -n -o TARGET /dev/vda1").strip()
        with open(os.path.join(vm.share, "photo.jpg"), "wb") as f:
            f.write(h.images.photo("V1.1.3", h.work))
        ex = shlex.quote(mounts["QMEXFAT01"])
        vm.sh("mkdir -p %s/DCIM/100QMARK && cp /share/photo.jpg %s/DCIM/100QMARK/QM_0100.JPG && sync" % (ex, ex))
        flow.serve(vm)
        listed = flow.begin(vm)
        paths = {t["Path"]: t for t in listed["Targets"]}
        expect("/boot" not in paths and internal not in paths,
               "a system or internal disk is listed: %s" % sorted(paths))
        expect(sorted(paths) == sorted(mounts.values()), "listed %s, mounted %s" % (sorted(paths), mounts))
        t = paths[mounts[CARD_SERIAL]]
        q = shlex.quote(t["Path"])
        part = vm.sh("blockdev --getsize64 $(findmnt -n -o SOURCE %s); stat -f -c '%%a %%S' %s" % (q, q))
        size, (avail, unit) = int(part.split()[0]), part.split()[1:]
        expect((t["Label"], t["FS"], t["Capacity"], t["Available"], t["External"], t["ReadOnly"]) ==
               ("QM CARD", "FAT32", size, int(avail) * int(unit), True, False), "the card as listed: %s" % t)
        log("  listed: %s, %s, %d bytes, %d free" % (t["Label"], t["FS"], t["Capacity"], t["Available"]))
        # udev reports a FAT label's bytes as they are (the card's code page,
        # not UTF-8); the list must show what lsblk says, not a guess.
        lsblk = json.loads(vm.sh("lsblk -J -o LABEL $(findmnt -n -o SOURCE %s)" % shlex.quote(mounts["QMNAMES01"])))
        lsblk_label = lsblk["blockdevices"][0]["label"]
        shown = paths[mounts["QMNAMES01"]]["Label"]
        expect(shown == lsblk_label, "non-ASCII label: listed %r, lsblk %r" % (shown, lsblk_label))
        log("  label KÄRTE (code page 850) listed as %r" % shown)
        # The wrong file systems: found, then refused by the card checks.
        for serial, fs in (("QMFAT1601", "vfat"), ("QMEXFAT01", "exfat")):
            v = flow.pick(vm, mounts[serial], listed=listed)
            expect(v.get("Error") == "filesystem" and v.get("Detail", "").lower().endswith(": " + fs),
                   "%s card: %s %s" % (fs, v.get("Error"), v.get("Detail")))
            log("  %s card refused: %s (%s)" % (fs, v["Error"], v["Detail"]))
            restart_server(vm)
            listed = flow.begin(vm)
        # A foreign name differing only in case is the same name on FAT.
        v = flow.pick(vm, mounts["QMCLASH01"], listed=listed)
        if v.get("State") == "review":
            v = vm.act("fresh", Confirm=True)
            v = vm.act("prepare")
        expect(v.get("Error") == "conflict", "fw_k7q2.BIN: %s %s, not a conflict" % (v.get("Error"), v.get("Detail")))
        log("  fw_k7q2.BIN: %s (%s)" % (v["Error"], v["Detail"]))
        restart_server(vm)
        listed = flow.begin(vm)
        # Long and non-ASCII names: the newest photo found, one pass written
        # and released, the foreign files untouched.
        v = flow.pick(vm, mounts["QMNAMES01"], listed=listed)
        flow.screen(v, "review", "names card")
        expect(v["Photo"]["Path"].endswith(long_photo.split("/")[-1]), "photo found: %s" % v["Photo"]["Path"])
        flow.prepare_and_release(vm, 1, "QMNAMES01")
        vm.shutdown()
        vm = None
        for c, keep, what in ((names, names_files, "names"), (clash, clash_files, "clash")):
            files = c.files()
            for n, data in keep.items():
                expect(files.get(n) == data, "%s card: foreign %s changed" % (what, n))
        root = {n for n in names.files() if "/" not in n}
        expect(root == set(h.images.of_pass(1)), "names card root: %s" % sorted(root))
        faults = [f for f in cardlib.fsck_faults(names.fsck(), cut=False) if f not in names_before]
        expect(not faults, "names card after its release:\n" + "\n".join(faults))
    finally:
        if vm is not None:
            vm.cut()


def restart_server(vm):
    vm.cmd({"stop": 1})
    vm.sh("rm -rf /share/config/*")
    flow.serve(vm)


# --- scenario 2: a whole update ---------------------------------------
def scenario_update(h):
    d = h.fresh_dir("update")
    c, foreign = h.camera_card(os.path.join(d, "card.img"), extra={"DCIM/100QMARK/QM_0099.JPG": b"\xff\xd8 older"})
    vm = h.vm(d, c)
    try:
        log("  boot: %.1f s" % vm.boot())
        mount = flow.mount_card(vm, CARD_SERIAL)
        flow.serve(vm)
        v = flow.pick(vm, mount, listed=flow.begin(vm))
        card_id = v["Target"]["ID"]
        for n in range(1, 6):
            flow.screen(v, "review", "pass %d" % n)
            expect(v["Target"]["ID"] == card_id, "pass %d: another card %s" % (n, v["Target"]["ID"]))
            t0 = time.monotonic()
            flow.prepare_and_release(vm, n, CARD_SERIAL)
            h.times.setdefault("pass", []).append(time.monotonic() - t0)
            vm.unplug()
            faults = cardlib.fsck_faults(c.fsck(), cut=False)
            expect(not faults, "pass %d: after the release:\n%s" % (n, "\n".join(faults)))
            flow.camera_installs(c, h.images, n, foreign, h.work)
            flow.restart_camera(vm, n)
            vm.plug()
            mount = flow.mount_card(vm, CARD_SERIAL)
            v = flow.pick(vm, mount)
            log("  pass %d: prepared and released in %.1f s" % (n, h.times["pass"][-1]))
        flow.screen(v, "complete", "after pass 5")
        vm.sh("udisksctl unmount --no-user-interaction -b $(findmnt -n -o SOURCE %s) >/dev/null" % shlex.quote(mount))
        j = flow.journal(vm.share)
        vm.shutdown()
        vm = None
        expect(j and j.get("State") == "complete", "journal: %s" % (j and j.get("State")))
        files = c.files()
        for n, data in foreign.items():
            expect(files.get(n) == data, "photo %s changed" % n)
        expect({n: d for n, d in files.items() if "/" not in n} == h.images.of_pass(5), "root at the end: %s" % sorted(files))
        faults = cardlib.fsck_faults(c.fsck(), cut=False)
        expect(not faults, "at the end:\n" + "\n".join(faults))
    finally:
        if vm is not None:
            vm.cut()


# --- scenario 4: power cuts -------------------------------------------
def add_cuts(pool, h, count, caches, window):
    """Power cuts at random moments of a pass, spread over `window`
    seconds: one task each, so that a dead guest is one failed cut."""
    for cache in caches:
        for k in range(count):
            at = window * (k + random.random()) / count
            name = "cut-%d%s" % (k + 1, "-cache" if cache else "")
            pool.add(name, one_cut, h, name, at, cache)


def one_cut(h, name, at, reader_cache):
    d = h.fresh_dir(name)
    c, foreign = h.camera_card(os.path.join(d, "card.img"), extra={"DCIM/100QMARK/QM_0099.JPG": b"\xff\xd8 older"})
    cfg = h.config_disk(d)
    vm = h.vm(d, c, reader_cache=reader_cache, config_disk=cfg)
    try:
        vm.boot()
        mount = flow.mount_card(vm, CARD_SERIAL)
        flow.serve(vm)
        v = flow.pick(vm, mount, listed=flow.begin(vm))
        flow.screen(v, "review", "before the cut")
        vm.act("fresh", Confirm=True)
        answer = vm.send({"act": {"Action": "prepare"}})  # the release follows by itself
        time.sleep(at)
        done = os.path.exists(answer)
        vm.cut()
    finally:
        vm.cut()
    j = journal_of(vm)
    log("  cut at %.2f s%s: journal %s" % (at, " (after the release)" if done else "", j and j.get("State")))
    after_cut(h, d, c, foreign, 1, j, reader_cache=reader_cache, config_disk=cfg)


def journal_of(vm):
    """The journal as the next start finds it: on the configuration disk
    (its ext4 journal replayed, as the next mount does) or on the share."""
    if vm.config_disk is None:
        return flow.journal(vm.share)
    copy, out = vm.config_disk + ".seen", os.path.join(vm.work, "config.seen")
    shutil.copy(vm.config_disk, copy)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    try:
        fixed = subprocess.run(["e2fsck", "-fp", copy], capture_output=True, text=True, timeout=120)
        expect(fixed.returncode in (0, 1), "the configuration disk after the cut: e2fsck %d\n%s" %
               (fixed.returncode, fixed.stdout + fixed.stderr))
        subprocess.run(["debugfs", "-R", "rdump / " + out, copy], check=True, capture_output=True, timeout=120)
    finally:
        os.remove(copy)
    for dirpath, _, names in os.walk(out):
        for n in names:
            if n.startswith("session-") and n.endswith(".json"):
                with open(os.path.join(dirpath, n)) as f:
                    return json.load(f)
    return None


def after_cut(h, d, c, foreign, pass_no, j, **vm_kw):
    """Judges the card and the journal a cut left, then powers on again
    with both and resumes the pass to the camera screen, and judges the
    card once more. The resume runs even when the first judgement failed:
    a damaged card whose update goes on is told apart from one stranded."""
    problems = []
    try:
        check_after_cut(h, c, foreign, j)
    except Failed as e:
        problems.append("after the cut: %s" % e)
    vm = h.vm(d, c, **vm_kw)
    try:
        vm.boot()
        mount = flow.mount_card(vm, CARD_SERIAL)
        flow.serve(vm)
        resume_to_camera(vm, mount)
        vm.shutdown()
    except Failed as e:
        problems.append("stranded: %s" % e)
    finally:
        vm.cut()
    if not any(p.startswith("stranded") for p in problems):
        try:
            judge_pass(h, c, foreign, pass_no)
            if problems:
                problems.append("then resumed and completed")
        except Failed as e:
            problems.append("after the resume: %s" % e)
    expect(not problems, "; ".join(problems))


def judge_pass(h, c, foreign, pass_no):
    files = c.files()
    root = {n: data for n, data in files.items() if "/" not in n and n not in foreign}
    expect(root == h.images.of_pass(pass_no), "root: %s" % sorted(root))
    for name, data in foreign.items():
        expect(files.get(name) == data, "foreign %s changed" % name)
    # The card was dirty when the resume mounted it; Linux leaves it so.
    faults = cardlib.fsck_faults(c.fsck(), cut=True)
    expect(not faults, "fsck.fat after the resumed pass:\n" + "\n".join(faults))


def check_after_cut(h, c, foreign, j):
    expect(j is not None, "no journal after the cut")
    text = c.fsck()
    faults = cardlib.fsck_faults(text, cut=True, pending=set(j.get("Pending") or {}))
    expect(not faults, "fsck.fat after the cut:\n" + text)
    files = c.files()
    ours = h.images.all()
    pending = set((j.get("Pending") or {}).keys())
    for name, data in files.items():
        if name in foreign:
            expect(data == foreign[name], "foreign %s changed" % name)
        elif "/" not in name and name.lower() in flow.FIRMWARE_NAMES:
            expect(data in ours, "%s is %d bytes, not one of our images" % (name, len(data)))
        else:
            expect(name in pending, "%s is new and not pending in the journal" % name)
    for name in foreign:
        expect(name in files, "foreign %s is gone" % name)


def resume_to_camera(vm, mount, retries=2):
    """Whatever screen the restart shows, on to the released pass; an error
    is retried as the owner would. Fails with the route taken."""
    v = vm.cmd({"snapshot": 1})
    route = []
    repaired = False
    for _ in range(16):
        state = v.get("State")
        route.append(state if not v.get("Error") else "error %s: %s" % (v["Error"], v.get("Detail")))
        if v.get("Error"):
            # A card the cut left damaged: the screen's own way out, once.
            if v.get("CanRepair") and not repaired:
                repaired = True
                route.append("repair")
                v = vm.act("repair")
                continue
            if retries == 0:
                raise Failed("route " + " > ".join(route))
            retries -= 1
            v = vm.act("retry")
            continue
        if state == "camera":
            return v
        if state == "welcome":
            v = vm.act("begin")
        elif state == "resume":
            # Cut before the camera could install anything: said so.
            interrupted = v.get("ResumeState") in ("preparing", "prepared")
            v = vm.act("resume", Value="notstarted") if interrupted else vm.act("resume")
        elif state == "start":
            v = vm.act("start", Battery=True, Backup=True, PhotoTaken=True)
        elif state in ("select", "reconnect"):
            v = flow.pick(vm, mount)
        elif state == "review":
            if v.get("FirstWrite") and not v.get("Fresh"):
                vm.act("fresh", Confirm=True)
            v = vm.act("prepare")
        elif state == "prepared":
            v = vm.act("eject")
        else:
            raise Failed("route %s: unexpected screen" % " > ".join(route))
    raise Failed("route %s: no end" % " > ".join(route))


class Pool:
    """Independent guests side by side, as many as the machine allows (a
    guest keeps about three cores busy); a task may add more tasks."""

    def __init__(self, jobs, match=None):
        self.jobs, self.match = jobs, match
        self.todo = queue.Queue()
        self.results = {}  # name: (error or None, seconds)
        self.lock = threading.Lock()
        self.pending = 0

    def add(self, name, fn, *args):
        if self.match and name.startswith("aim-") and not re.search(self.match, name):
            return
        with self.lock:
            self.pending += 1
        self.todo.put((name, fn, args))

    def run(self):
        workers = [threading.Thread(target=self.work, daemon=True) for _ in range(self.jobs)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return self.results

    def work(self):
        while True:
            with self.lock:
                if self.pending == 0:
                    return
            try:
                name, fn, args = self.todo.get(timeout=1)
            except queue.Empty:
                continue
            task.name = name
            t0 = time.monotonic()
            log("== %s" % name)
            try:
                fn(*args)
                error = None
                log("== %s: ok in %.0f s" % (name, time.monotonic() - t0))
            except Exception as e:  # one task's failure, a dead guest included, is that task's alone
                error = "%s: %s" % (type(e).__name__, e) if not isinstance(e, (Failed, GuestError)) else str(e)
                if not isinstance(e, (Failed, GuestError)):
                    traceback.print_exc()
                log("== %s: FAILED in %.0f s: %s" % (name, time.monotonic() - t0, error))
            with self.lock:
                self.results[name] = (error, time.monotonic() - t0)
                self.pending -= 1


task = threading.local()
printing = threading.Lock()


def log(msg):
    """One line, prefixed with the task's name when tasks run side by side."""
    name = getattr(task, "name", None)
    with printing:
        sys.stdout.write((("[%s] %s" % (name, msg)) if name else msg) + "\n")
        sys.stdout.flush()


# Expected to fail until the updater is mended (the harness runs ahead of
# the program): listed with why, they are reported but do not fail the
# run. Tasks by name; the bad cards by number.
KNOWN_FAILING = {
}
KNOWN_FAILING_CARDS = {
    6: "a card pulled while its files are read back is told as a damaged card (cause card_damaged), not as gone; "
       "one pulled while its staging file is reserved may keep that file's size without its chain, and the resume "
       "after a restart is then refused as another card (target) on every retry",
}


def main():
    # The scenario modules import this one by name; one module, not two.
    sys.modules.setdefault("harness", sys.modules[__name__])
    import aimed
    import badcards

    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TREE, "build"))
    ap.add_argument("--cuts", type=int, default=3)
    ap.add_argument("--cut-window", type=float, default=0, help="seconds over which cuts are spread (0: measured)")
    ap.add_argument("--reader-cache", action="store_true", help="the card's own cache loses unflushed writes")
    ap.add_argument("--only", default="discovery,update,cuts,cards,aimed")
    ap.add_argument("--cards", default="1,2,4,6", help="the bad cards (1-6, or all)")
    ap.add_argument("--aim", choices=("named", "every"), default="named",
                    help="aimed cuts: the named few, or one at every stop of each pass and variant given")
    ap.add_argument("--passes", default="1,3", help="passes of --aim every (1-5, or all)")
    ap.add_argument("--variants", default="small,sd", help="card layouts of --aim every: " + ",".join(aimed.VARIANTS))
    ap.add_argument("--all", action="store_true",
                    help="everything: every card, every stop of passes 1-5 on both layouts, with and without the "
                         "reader's cache")
    ap.add_argument("--match", help="only the aimed cuts whose names match this pattern")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 1) // 3), help="guests side by side")
    ap.add_argument("--keep", action="store_true", help="keep the run's folder (cards, logs)")
    ap.add_argument("--seed", type=int, default=None)
    a = ap.parse_args()
    if a.all:
        a.only, a.cards, a.aim, a.passes = "discovery,update,cuts,cards,aimed", "all", "every", "all"
    numbers = lambda text, top: list(range(1, top + 1)) if text == "all" else [int(x) for x in text.split(",")]
    seed = a.seed if a.seed is not None else int(time.time())
    random.seed(seed)
    h = Harness(a.build, a.keep)
    log("real card: kernel %s, run folder %s, seed %d, %d guests side by side" % (h.version, h.work, seed, a.jobs))
    pool = Pool(a.jobs, a.match)
    only = a.only.split(",")
    for name in only:
        if name not in ("discovery", "update", "cuts", "cards", "aimed"):
            log("unknown scenario %s" % name)
            return 2
    caches = [False, True] if a.all else [a.reader_cache]
    if "discovery" in only:
        pool.add("discovery", scenario_discovery, h)
    if "update" in only:
        def update_then_cuts():
            try:
                scenario_update(h)
            finally:  # the cuts spread over the pass as long as it took
                if "cuts" in only:
                    add_cuts(pool, h, a.cuts, caches, a.cut_window or max(h.times.get("pass", [20.0])[:1]))
        pool.add("update", update_then_cuts)
    elif "cuts" in only:
        add_cuts(pool, h, a.cuts, caches, a.cut_window or 20.0)
    if "cards" in only:
        pool.add("cards", badcards.scenario_cards, h, numbers(a.cards, 6), KNOWN_FAILING_CARDS)
    if "aimed" in only:
        for cache in caches:
            aimed.campaign(h, pool, numbers(a.passes, 5), a.variants.split(","), a.aim == "every", cache)
    t0 = time.monotonic()
    results = pool.run()
    task.name = None
    failed = []
    for name, (error, seconds) in sorted(results.items()):
        known = KNOWN_FAILING.get(name)
        if error and known:
            log("known to fail (%s): %s: %s" % (known, name, error))
        elif error:
            failed.append(name)
        elif known:
            log("passes now, off the known-failing list: %s" % name)
    log("real card: %d tasks in %.0f s, %d failed" % (len(results), time.monotonic() - t0, len(failed)))
    if failed:
        log("real card: failed: %s (run folder kept: %s)" % (", ".join(failed), h.work))
        return 1
    h.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
