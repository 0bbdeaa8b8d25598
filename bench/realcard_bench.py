"""Pass 1's preparation and release on a real FAT32 card (USB, in a Linux
guest under QEMU) against the careful manual procedure a user could follow
on the same card in the same VM and run: copy each image to a temporary
name, sync it, rename it, sync the folder, drop the caches, sha256sum the
files, udisksctl unmount and power-off. Prints both, the ratio (goal: at
most 1.2) and the parts, each measured on its own in the guest: the
careful copy, the read-back from the card, the release, and what is left
of the program's pass (its card checks and journal saves).
Never fails on the ratio."""
import os
import shlex
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realcard"))
import flow  # noqa: E402
import harness  # noqa: E402

REPEAT = 3
CLOCK = "s=$(date +%%s%%N); %s; e=$(date +%%s%%N); echo T $(((e - s) / 1000))"


def timed(vm, script):
    out = vm.sh(CLOCK % script, timeout=600)
    return int(out.split("T ")[-1]) / 1e6


def careful(vm, mount):
    """The manual procedure, part by part: seconds of (copy, read-back, release)."""
    q = shlex.quote(mount)
    copy = timed(vm, "for f in /tmp/img/*; do n=$(basename $f); cp $f %s/.$n.tmp && sync %s/.$n.tmp && "
                     "mv %s/.$n.tmp %s/$n && sync %s; done" % ((q,) * 5))
    back = timed(vm, "echo 3 >/proc/sys/vm/drop_caches && (cd %s && sha256sum FW_K7Q2.bin BT40713C.bin >/dev/null)" % q)
    release = timed(vm, "dev=$(findmnt -n -o SOURCE %s) && udisksctl unmount --no-user-interaction -b $dev >/dev/null && "
                        "udisksctl power-off --no-user-interaction -b $dev" % q)
    return copy, back, release


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(harness.TREE, "build")
    h = harness.Harness(build, keep=False)
    d = h.fresh_dir("bench")
    c, _ = h.camera_card(os.path.join(d, "card.img"))
    vm = h.vm(d, c)
    parts = []
    try:
        vm.boot()
        vm.sh("mkdir -p /tmp/img && cp /host%s/kill-lag/* /tmp/img/" % shlex.quote(os.path.realpath(h.images.root)))
        for _ in range(REPEAT):
            mount = flow.mount_card(vm, harness.CARD_SERIAL)
            vm.sh("rm -f %s/FW_K7Q2.bin %s/BT40713C.bin && sync" % ((shlex.quote(mount),) * 2))
            parts.append(careful(vm, mount))
            vm.unplug()
            vm.plug()
        mount = flow.mount_card(vm, harness.CARD_SERIAL)
        vm.sh("rm -f %s/FW_K7Q2.bin %s/BT40713C.bin && sync" % ((shlex.quote(mount),) * 2))
        flow.serve(vm)
        v = flow.pick(vm, mount, listed=flow.begin(vm))
        flow.screen(v, "review", "bench")
        vm.act("fresh", Confirm=True)
        prepared = vm.cmd({"act": {"Action": "prepare"}})
        # On Linux the release through UDisks2 follows the preparation in
        # the same action.
        flow.screen(prepared, "camera", "bench prepare")
        ours = prepared["_seconds"]
        vm.shutdown()
        vm = None
    finally:
        if vm is not None:
            vm.cut()
        h.close()
    copy, back, release = (statistics.median(p[i] for p in parts) for i in range(3))
    floor = copy + back + release
    size = sum(len(b) for b in h.images.of_pass(1).values())
    print("pass 1 (%d bytes, 2 images) on a USB FAT32 card in the guest:" % size)
    print("  the program: prepare and release (bridge): %6.2f s" % ours)
    print("  the careful manual procedure:              %6.2f s  (median parts of %d)" % (floor, REPEAT))
    print("    copy, sync, rename, sync the folder:     %6.2f s" % copy)
    print("    drop the caches, sha256sum (read-back):  %6.2f s" % back)
    print("    udisksctl unmount and power-off:         %6.2f s" % release)
    print("  ratio:                                     %6.2f   (goal: at most 1.2)" % (ours / floor))
    # The program reads back the same bytes from the card as the floor
    # does; what is left of the difference is its card checks and journal
    # saves (less what it saves on the release).
    print("  the program less the floor:                %+6.2f s  (its card checks and journal saves)" % (ours - floor))


if __name__ == "__main__":
    main()
