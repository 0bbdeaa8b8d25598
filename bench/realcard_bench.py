"""Pass 1's preparation on a real FAT32 card (USB, in a Linux guest under
QEMU) against `cp` and `sync` of the same images on the same card, in the
same VM and the same run. Prints both, the ratio (goal: at most 1.2) and
what the gap is made of, each part measured on its own in the guest:
the careful copy (each file flushed, renamed, its folder flushed), the
read-back of the images with the page cache dropped, and the rest
(the card checks before each step and the journal's saves).
Never fails on the ratio."""
import os
import shlex
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realcard"))
import flow  # noqa: E402
import harness  # noqa: E402

REPEAT = 3


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(harness.TREE, "build")
    h = harness.Harness(build, keep=False)
    d = h.fresh_dir("bench")
    c, _ = h.camera_card(os.path.join(d, "card.img"))
    vm = h.vm(d, c)
    try:
        vm.boot()
        mount = flow.mount_card(vm, harness.CARD_SERIAL)
        flow.serve(vm)
        v = flow.pick(vm, mount, listed=flow.begin(vm))
        flow.screen(v, "review", "bench")
        vm.act("fresh", Confirm=True)
        q = shlex.quote(mount)
        src = os.path.join(h.images.root, "kill-lag")
        vm.sh("mkdir -p /tmp/img && cp %s/* /tmp/img/" % src)

        def timed(script):
            out = vm.sh("s=$(date +%%s%%N); %s; e=$(date +%%s%%N); echo $(((e - s) / 1000))" % script, timeout=600)
            return int(out.strip().splitlines()[-1]) / 1e6

        clean = "rm -rf %s/bench && sync" % q
        plain, careful, readback = [], [], []
        for _ in range(REPEAT):
            vm.sh(clean)
            plain.append(timed("mkdir %s/bench && cp /tmp/img/* %s/bench/ && sync" % (q, q)))
            vm.sh(clean)
            careful.append(timed(
                "mkdir %s/bench && for f in /tmp/img/*; do n=$(basename $f); cp $f %s/bench/.$n.tmp && "
                "sync %s/bench/.$n.tmp && mv %s/bench/.$n.tmp %s/bench/$n && sync %s/bench/$n && sync %s/bench; done"
                % ((q,) * 7)))
            readback.append(timed("echo 3 >/proc/sys/vm/drop_caches && sha256sum %s/bench/* >/dev/null" % q))
        vm.sh(clean)
        prepared = vm.cmd({"act": {"Action": "prepare"}})
        # On Linux the release through UDisks2 follows the preparation in
        # the same action; its unmount is where the page cache is written.
        flow.screen(prepared, "camera", "bench prepare")
        ours = prepared["_seconds"]
        vm.shutdown()
        vm = None
    finally:
        if vm is not None:
            vm.cut()
        h.close()
    base, care, back = (statistics.median(x) for x in (plain, careful, readback))
    size = sum(len(b) for b in h.images.of_pass(1).values())
    print("pass 1 (%d bytes, 2 images) on a USB FAT32 card in the guest:" % size)
    print("  prepare and release (bridge):      %6.2f s" % ours)
    print("  cp + sync:                         %6.2f s  (median of %d)" % (base, REPEAT))
    print("  ratio:                             %6.2f   (goal: at most 1.2)" % (ours / base))
    print("the gap, %.2f s, measured part by part:" % (ours - base))
    print("  flush of each file, rename, flush: %+6.2f s  (careful copy %.2f s less cp + sync)" % (care - base, care))
    print("  read-back with the cache dropped:  %+6.2f s" % back)
    print("  card checks and journal saves:     %+6.2f s  (the rest)" % (ours - care - back))


if __name__ == "__main__":
    main()
