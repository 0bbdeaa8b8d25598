"""Cards that misbehave, one after another in the reader of one guest (each
hot-plugged over QMP, each with a journal of its own): for each, what the
owner sees through the bridge, then the card as the host finds it.
  1 lossy        acknowledges every write, keeps nothing past its used
                 blocks (badcard.py lossy=)
  2 write errors EIO on writes past its used blocks, until mended
  3 read errors  EIO on the photo's blocks (the scan), then on what the
                 pass wrote (the read-back)
  4 locked       QEMU's read-only=on, as the card's lock switch
  5 slow, stall  about 1 MB/s (nbdkit's rate filter); a minute with no
                 answer (its pause filter)
  6 pulled       QMP device_del mid-preparation; plugged back, resumed in
                 the same run and after a restart of the program"""
import hashlib
import os
import re
import shlex
import socket
import time

import flow
import harness
from flow import Failed, expect
from harness import log

BADCARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "badcard.py")
LOCKED_WORDS = re.compile(r"write.?protect|lock", re.I)


class Slot:
    """One card of the run: made on the host, then put in the guest's reader."""

    def __init__(self, h, vm, d, name, n):
        self.h, self.vm, self.name = h, vm, name
        self.serial = "QMBAD%05d" % n
        self.card, self.foreign = h.camera_card(os.path.join(d, name + ".img"),
                                                extra={"DCIM/100QMARK/QM_0099.JPG": b"\xff\xd8 older"})
        self.switch = os.path.join(d, name + ".faulty")
        # Past the blocks that hold the tables and the photos: where the
        # pass's files land.
        self.tail = -(-self.card.used_end() // (1 << 20)) * (1 << 20)

    def insert(self, nbd=None, read_only=False):
        self.vm.insert(self.card.path, self.serial, nbd=nbd, read_only=read_only)
        self.mount = flow.mount_card(self.vm, self.serial)
        harness.restart_server(self.vm)
        return self.mount

    def badcard(self, **faults):
        open(self.switch, "w").close()
        return ["python", BADCARD, "file=" + self.card.path, "switch=" + self.switch] + \
            ["%s=%s" % kv for kv in faults.items()]

    def review(self):
        v = flow.pick(self.vm, self.mount, listed=flow.begin(self.vm))
        flow.screen(v, "review", self.name)
        self.vm.act("fresh", Confirm=True)
        return v

    def out(self):
        """Takes the card out (unmounted first when it still is)."""
        self.vm.sh("umount %s 2>/dev/null; true" % shlex.quote(self.mount), check=False)
        self.vm.eject()


def seen(what, v):
    log("  %s: %s%s%s%s" % (what, v.get("State"), " (%s: %s)" % (v["Error"], v.get("Detail")) if v.get("Error") else "",
                            ", cause %s" % v["Cause"] if v.get("Cause") else "",
                            ", notice %r" % v["Notice"] if v.get("Notice") else ""))
    return v


def shown_text(v):
    """What the error screen says, as the page picks it: the catalogue's
    text for the card's cause when the view names one, else for the code;
    then the detail."""
    key = v.get("Cause") or "error." + (v.get("Error") or "")
    return " ".join([(v.get("Messages") or {}).get(key, ""), v.get("Detail") or ""])


def said(v, cause, what):
    """The error names the card's cause (a catalogue key beside the code)."""
    expect(v.get("Cause") == "error." + cause, "%s: cause %r (%s: %s), not %s" %
           (what, v.get("Cause"), v.get("Error"), v.get("Detail"), cause))


def no_wrong_image(slot):
    """No firmware-named file holds bytes that are not one of the images."""
    ours = slot.h.images.all()
    for name, data in slot.card.files().items():
        if "/" not in name and name.lower() in flow.FIRMWARE_NAMES:
            expect(data in ours, "%s holds %d wrong bytes" % (name, len(data)))
        elif name in slot.foreign:
            expect(data == slot.foreign[name], "foreign %s changed" % name)


def retry(vm, mount):
    """Retry from the error screen, and on through the screens it leads to
    (the card chosen again, the pass prepared again) to the next error or
    the released card."""
    v = vm.act("retry")
    for _ in range(6):
        if v.get("Error") or v.get("State") not in ("select", "reconnect", "review"):
            return v
        if v.get("State") == "review":
            if v.get("FirstWrite") and not v.get("Fresh"):
                vm.act("fresh", Confirm=True)
            v = vm.act("prepare")
        else:
            v = flow.pick(vm, mount)
    return v


def card_lossy(h, vm, d):
    s = Slot(h, vm, d, "lossy", 1)
    s.insert(nbd=s.badcard(lossy=s.tail))
    s.review()
    first = again = seen("first attempt", vm.act("prepare"))
    if first.get("Error"):
        again = seen("retry", retry(vm, s.mount))
    s.out()
    if again.get("Error"):
        # Drive the page's own ways on with a good card in the lossy one's place.
        good = Slot(h, vm, d, "good-after-lossy", 2)
        vm.insert(good.card.path, good.serial)
        good.mount = flow.mount_card(vm, good.serial)
        seen("retry with a good card in its place", retry(vm, good.mount))
        good.out()
    no_wrong_image(s)
    for what, v in (("first attempt", first), ("retry", again)):
        expect(v.get("Error") == "verify", "%s: %s %s, not verify" % (what, v.get("State"), v.get("Error")))
        said(v, "card_lost_writes", what)


def card_write_errors(h, vm, d):
    s = Slot(h, vm, d, "write-errors", 3)
    s.insert(nbd=s.badcard(write_eio=s.tail))
    s.review()
    v = seen("writes fail", vm.act("prepare"))
    expect(v.get("Error") == "copy", "writes failing: %s %s, not copy" % (v.get("State"), v.get("Error")))
    os.remove(s.switch)  # the card works again
    seen("mended, retry", vm.act("retry"))
    seen("mended", harness.resume_to_camera(vm, s.mount))
    s.out()
    harness.judge_pass(h, s.card, s.foreign, 1)


def card_read_errors(h, vm, d):
    s = Slot(h, vm, d, "read-errors", 4)
    image = open(s.card.path, "rb").read()
    photo = s.card.get("DCIM/100QMARK/QM_0100.JPG")
    at = image.find(photo[:4096])
    expect(at > 0, "the photo's blocks not found on the card")
    s.insert(nbd=s.badcard(read_eio="%d-%d" % (at, at + len(photo))))
    listed = flow.begin(vm)
    v = seen("scan on a card that cannot read its photo", flow.pick(vm, s.mount, listed=listed))
    expect(v.get("Error"), "the scan: %s, no error" % v.get("State"))
    s.out()
    # The read-back: the pass's own blocks unreadable.
    s = Slot(h, vm, d, "readback-errors", 5)
    s.insert(nbd=s.badcard(read_eio="%d-%d" % (s.tail, os.path.getsize(s.card.path))))
    s.review()
    v = seen("read-back fails", vm.act("prepare"))
    s.out()
    expect(v.get("Error") and v.get("State") != "camera", "the read-back: %s, no error" % v.get("State"))


def card_locked(h, vm, d):
    s = Slot(h, vm, d, "locked", 6)
    before = hashlib.sha256(open(s.card.path, "rb").read()).hexdigest()
    s.insert(read_only=True)
    v = flow.pick(vm, s.mount, listed=flow.begin(vm))
    if v.get("State") == "review":
        vm.act("fresh", Confirm=True)
        v = vm.act("prepare")
    seen("locked card", v)
    s.out()
    expect(hashlib.sha256(open(s.card.path, "rb").read()).hexdigest() == before, "the locked card changed")
    expect(v.get("Error") and LOCKED_WORDS.search(shown_text(v)),
           "locked card: %s %s: %r does not say it is locked" % (v.get("State"), v.get("Error"), shown_text(v)))


def card_slow(h, vm, d):
    s = Slot(h, vm, d, "slow", 7)
    s.insert(nbd=["--filter=rate", "file", s.card.path, "rate=8M"])  # bits per second
    s.review()
    t0 = time.monotonic()
    v = vm.act("prepare", timeout=1200)
    if v.get("State") == "prepared":
        v = vm.act("eject")
    log("  slow card (1 MB/s): pass in %.1f s" % (time.monotonic() - t0))
    flow.screen(seen("slow card", v), "camera", "the slow card's pass")
    harness.judge_pass(h, s.card, s.foreign, 1)
    # Stalled: a minute with no answer in the middle of the pass.
    s = Slot(h, vm, d, "stalled", 8)
    control = os.path.join(d, "pause.sock")
    s.insert(nbd=["--filter=pause", "file", s.card.path, "pause-control=" + control])
    s.review()
    answer = vm.send({"act": {"Action": "prepare"}})
    vm.sh(STAGING % shlex.quote(s.mount), timeout=120)
    pause(control, b"p")
    probes, at = [], 0
    try:
        # What the page would show while the card does not answer: asked
        # beside the loop, so that a bridge that waits for the card does
        # not hold the harness too.
        for wait in (10, 20, 25):
            time.sleep(wait)
            at += wait
            probes.append((at, vm.send({"snapshot": 1})))
        time.sleep(5)
    finally:
        pause(control, b"r")
    v = vm.wait(answer, timeout=600)
    if v.get("State") == "prepared":
        v = vm.act("eject")
    flow.screen(seen("stalled card answers again", v), "camera", "the stalled card's pass")
    harness.judge_pass(h, s.card, s.foreign, 1)
    late = []
    for at, out in probes:
        p = vm.wait(out, timeout=120)
        log("  stalled %d s: answered after %.1f s: %s, notice %r" % (at, p["_seconds"], p.get("State"), p.get("Notice")))
        if p.get("State") == "camera":  # answered only once the pass was over
            late.append(at)
    expect(not late, "while the card stalled, the bridge answered only once the pass was over (asked at %s s)" % late)


def pause(control, what):
    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(60)
        c.connect(control)
        c.sendall(what)
        c.recv(1)


# Waits until the pass has begun writing: its staging file is in the root.
STAGING = "cd %s && for i in $(seq 1 600); do ls -A | grep -q '^\\.qm-' && exit 0; sleep 0.05; done; exit 1"


def card_pulled(h, vm, d):
    problems = []
    for n, restart in ((9, False), (10, True)):
        what = "pulled, the program restarted" if restart else "pulled"
        s = Slot(h, vm, d, "pulled-restart" if restart else "pulled", n)
        s.insert()
        s.review()
        answer = vm.send({"act": {"Action": "prepare"}})
        vm.sh(STAGING % shlex.quote(s.mount), timeout=120)
        vm.unplug()
        v = seen("cable pulled", vm.wait(answer, timeout=300))
        expect(v.get("Error"), "cable pulled: %s, no error" % v.get("State"))
        try:
            said(v, "card_gone", what)
        except Failed as e:
            problems.append(str(e))
        try:
            harness.check_after_cut(h, s.card, s.foreign, flow.journal(vm.share))
        except Failed as e:  # judged, and resumed all the same: stranded or not
            problems.append("%s: %s" % (what, e))
        if restart:
            vm.cmd({"stop": 1})
        vm.plug()
        s.mount = flow.mount_card(vm, s.serial)
        if restart:
            flow.serve(vm)
        try:
            harness.resume_to_camera(vm, s.mount)
            log("  plugged back%s: resumed and released" % (", the program restarted" if restart else ""))
            harness.judge_pass(h, s.card, s.foreign, 1)
        except Failed as e:
            problems.append("%s: stranded: %s" % (what, e))
        vm.eject()
    expect(not problems, "; ".join(problems))


CARDS = {1: card_lossy, 2: card_write_errors, 3: card_read_errors, 4: card_locked, 5: card_slow, 6: card_pulled}


def scenario_cards(h, which, known_failing):
    """Every card given in one guest; a card's failure does not stop the
    next one unless the guest itself is gone."""
    d = h.fresh_dir("cards")
    vm = h.vm(d, None)
    failures = []
    try:
        log("  boot: %.1f s" % vm.boot())
        for n in which:
            name = "card %d (%s)" % (n, CARDS[n].__name__[5:])
            t0 = time.monotonic()
            try:
                CARDS[n](h, vm, d)
                log("  %s: ok in %.0f s" % (name, time.monotonic() - t0))
                if n in known_failing:
                    log("  %s: passed this time though known to fail (%s)" % (name, known_failing[n]))
            except Failed as e:
                if n in known_failing:
                    log("  %s: known to fail (%s): %s" % (name, known_failing[n], e))
                else:
                    failures.append("%s: %s" % (name, e))
                    log("  FAIL " + failures[-1])
                if vm.card is not None:
                    vm.eject()  # the next card gets an empty reader
    finally:
        vm.cut()
    expect(not failures, "; ".join(failures))
