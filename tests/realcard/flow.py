"""The update as the page drives it, over the bridge in the guest, and the
camera's part on the host between passes."""
import hashlib
import json
import os
import subprocess
import threading

import card as cardlib

# Per pass: the release a photo reports after it, and the images it leaves
# in the card's root (manifest folders under the build's generated tree).
PASSES = [
    ("V1.1.6A", {"FW_K7Q2.bin": "kill-lag/FW_K7Q2.bin", "BT40713C.bin": "kill-lag/BT40713C.bin"}),
    ("V1.1.6A", {"FW_K7Q2.bin": "kill-lag/FW_K7Q2.bin", "BT40713C.bin": "kill-lag/BT40713C.bin"}),
    ("V1.2.0", {"FW_K7Q2.bin": "flash-wb/FW_K7Q2.bin"}),
    ("V1.2.1D", {"FW_K7Q2.bin": "misfire/FW_K7Q2.bin"}),
    ("V1.2.4", {"FW_K7Q2.bin": "latest/FW_K7Q2.bin"}),
]
FIRMWARE_NAMES = {"fw_k7q2.bin", "bt40713c.bin"}


class Failed(AssertionError):
    pass


def expect(cond, what):
    if not cond:
        raise Failed(what)


class Images:
    def __init__(self, build):
        self.root = os.path.join(build, "generated", "firmware")
        self.photo_tool = os.path.join(build, "tests", "realcard", "camera_photo")

    def of_pass(self, n):
        return {name: open(os.path.join(self.root, rel), "rb").read() for name, rel in PASSES[n - 1][1].items()}

    def all(self):
        return [open(os.path.join(self.root, rel), "rb").read() for _, imgs in PASSES for rel in imgs.values()]

    def photo(self, release, tmp):
        # Unique: guests side by side ask for photos at once.
        path = os.path.join(tmp, "photo-%s-%d.jpg" % (release, threading.get_ident()))
        if os.path.exists(path):
            os.remove(path)
        subprocess.run([self.photo_tool, path, release], check=True, timeout=60)
        data = open(path, "rb").read()
        os.remove(path)
        return data


# --- in the guest ------------------------------------------------------
MOUNT = r'''
serial=%s
for i in $(seq 1 600); do
  part=$(ls /dev/disk/by-id/usb-*"$serial"*-part1 2>/dev/null | head -n 1)
  if [ -n "$part" ] && udisksctl info -b "$part" >/dev/null 2>&1; then
    udisksctl mount --no-user-interaction -b "$part" >/dev/null && break
  fi
  sleep 0.2
done
findmnt -n -o TARGET "$(readlink -f "$part")"
'''


def mount_card(vm, serial):
    """Mounts the card as a desktop's automounter does; returns where."""
    return vm.sh(MOUNT % serial, timeout=180).strip()


def serve(vm):
    r = vm.cmd({"serve": []}, timeout=120)
    expect("url" in r, "preview server did not start: %s" % r)
    return r["url"]


def index_of(view, mount):
    for i, t in enumerate(view["Targets"]):
        if t["Path"] == mount:
            return i
    raise Failed("card at %s not listed: %s" % (mount, json.dumps(view["Targets"])))


def screen(view, name, what):
    expect(view.get("State") == name and not view.get("Error"),
           "%s: on %r (error %r: %r), not %r" % (what, view.get("State"), view.get("Error"), view.get("Detail"), name))


def begin(vm):
    """Welcome to the card list of a fresh journal."""
    v = vm.cmd({"snapshot": 1})
    screen(v, "welcome", "first screen")
    v = vm.act("begin")
    screen(v, "start", "after begin")
    v = vm.act("start", Battery=True, Backup=True, PhotoTaken=True)
    screen(v, "select", "after start")
    return v


def pick(vm, mount, listed=None, action="connect"):
    v = listed or vm.act(action)
    return vm.act("select", Index=index_of(v, mount))


def prepare_and_release(vm, pass_no, serial):
    """From the review of a pass to the camera screen: the preparation,
    which goes on to the release through UDisks2 by itself, and the card
    gone from lsblk."""
    if pass_no == 1:
        vm.act("fresh", Confirm=True)
    v = vm.act("prepare")
    if v.get("State") == "prepared":  # the release failed or waits for the user
        v = vm.act("eject")
    screen(v, "camera", "pass %d prepared and released" % pass_no)
    gone(vm, serial)
    return v


def gone(vm, serial):
    out = vm.sh("lsblk -J -o NAME,SERIAL,MOUNTPOINTS")
    expect(serial not in out, "card still in lsblk after its release:\n" + out)


def restart_camera(vm, pass_no):
    v = vm.act("camera", Confirm=True)
    if pass_no == 2:
        screen(v, "shutter", "shutter test after pass 2")
        v = vm.act("shutter", Confirm=True)
    screen(v, "reconnect", "reconnect after pass %d" % pass_no)
    return v


# --- on the host: the camera -------------------------------------------
def camera_installs(card, images, pass_no, foreign, tmp):
    """The camera's part while the card is out: the root holds exactly the
    pass's images (besides the foreign files), byte for byte; it installs
    them and, from the second pass on, takes a photo of the new release."""
    files = card.files()
    root = {n: d for n, d in files.items() if "/" not in n}
    want = images.of_pass(pass_no)
    for name, data in want.items():
        expect(root.get(name) == data, "pass %d: %s on the card is not the pass's image" % (pass_no, name))
    extra = sorted(set(root) - set(want) - {n for n in foreign if "/" not in n})
    expect(not extra, "pass %d: unexpected files in the root: %s" % (pass_no, extra))
    for name, data in foreign.items():
        expect(files.get(name) == data, "pass %d: foreign file %s changed" % (pass_no, name))
    if pass_no >= 2:
        release = PASSES[pass_no - 1][0]
        card.put("DCIM/100QMARK/QM_%04d.JPG" % (100 + pass_no), images.photo(release, tmp))
        foreign["DCIM/100QMARK/QM_%04d.JPG" % (100 + pass_no)] = card.get("DCIM/100QMARK/QM_%04d.JPG" % (100 + pass_no))


def journal(share):
    for dirpath, _, names in os.walk(os.path.join(share, "config")):
        for n in names:
            if n.startswith("session-") and n.endswith(".json"):
                with open(os.path.join(dirpath, n)) as f:
                    return json.load(f)
    return None


def digest(data):
    return hashlib.sha256(data).hexdigest()
