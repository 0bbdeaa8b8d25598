"""The card on the host: a raw image with an MBR and one partition, made and
read with sfdisk, mkfs and mtools while the card is out of the VM, and
judged with fsck.fat -n."""
import os
import re
import subprocess
import tempfile

SECTOR = 512
OFFSET_SECTORS = 2048  # the partition starts at 1 MiB, as card makers do
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0", LC_ALL="C.UTF-8")


def run(args, data=None, check=True):
    p = subprocess.run(args, input=data, capture_output=True, env=ENV, timeout=300)
    if check and p.returncode != 0:
        raise RuntimeError("%s: %s%s" % (" ".join(args), p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")))
    return p


class Card:
    def __init__(self, path):
        self.path = path
        self.mtools_image = "%s@@%d" % (path, OFFSET_SECTORS * SECTOR)

    @classmethod
    def make(cls, path, label, fs="fat32", size_mib=128, cluster_kib=None):
        """A blank card: MBR, one partition of type `fs`, labelled; FAT's
        clusters of `cluster_kib` (mkfs.fat's choice by default: 512 bytes
        on the small cards; SD cards come with 32 KiB, which FAT32 allows
        from 4 GiB: too few clusters below that)."""
        with open(path, "wb") as f:
            f.truncate(size_mib << 20)
        part_type = {"fat32": "c", "fat16": "e", "exfat": "7"}[fs]
        run(["sfdisk", "-q", path], data=("start=%d, type=%s\n" % (OFFSET_SECTORS, part_type)).encode())
        blocks = ((size_mib << 20) - OFFSET_SECTORS * SECTOR) // 1024
        if fs == "exfat":
            # mkfs.exfat has no offset: made in a file of its own, then copied in.
            with tempfile.NamedTemporaryFile(dir=os.path.dirname(path)) as part:
                part.truncate(blocks * 1024)
                run(["mkfs.exfat", "-L", label, part.name])
                with open(part.name, "rb") as src, open(path, "r+b") as dst:
                    dst.seek(OFFSET_SECTORS * SECTOR)
                    dst.write(src.read())
        else:
            bits = "32" if fs == "fat32" else "16"
            # mkfs.fat takes ASCII labels only; mlabel writes others in the
            # card's code page, as a camera or a desktop would.
            ascii_label = label if label.isascii() else "NO NAME"
            size = ["-s", str(cluster_kib * 1024 // SECTOR)] if cluster_kib else []
            run(["mkfs.fat", "-F", bits, "--offset=%d" % OFFSET_SECTORS, "-n", ascii_label] + size + [path, str(blocks)])
            card = cls(path)
            if not label.isascii():
                run(["mlabel", "-i", card.mtools_image, "::" + label])
            return card
        return cls(path)

    # --- files, through mtools -------------------------------------------
    def put(self, name, data):
        """Writes `data` to ::/name, making its folders."""
        parts = name.split("/")
        for i in range(1, len(parts)):
            folder = "::/" + "/".join(parts[:i])
            if run(["mdir", "-i", self.mtools_image, "-b", folder], check=False).returncode != 0:
                run(["mmd", "-i", self.mtools_image, folder])
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            run(["mcopy", "-i", self.mtools_image, "-n", "-o", f.name, "::/" + name])

    def get(self, name):
        return run(["mtype", "-i", self.mtools_image, "::/" + name]).stdout

    def files(self):
        """Every file on the card: {path: bytes}, folders left out."""
        listing = run(["mdir", "-i", self.mtools_image, "-/", "-b", "::/"], check=False)
        if listing.returncode != 0:
            # An empty card: mdir finds nothing to list and says so.
            expect_empty = run(["mdir", "-i", self.mtools_image, "::/"]).stdout.decode()
            if "No files" in expect_empty:
                return {}
            raise RuntimeError("mdir: " + listing.stderr.decode(errors="replace"))
        out = listing.stdout.decode()
        names = [line[3:] for line in out.splitlines() if line.startswith("::/")]
        found = {}
        for n in names:
            if n.endswith("/"):
                continue
            data = run(["mtype", "-i", self.mtools_image, "::/" + n], check=False)
            if data.returncode == 0:
                found[n] = data.stdout
        return found

    def label(self):
        out = run(["mlabel", "-i", self.mtools_image, "-s", "::"]).stdout.decode()
        return out.split(" is ", 1)[-1].strip()

    def used_end(self):
        """The byte just past the last block the card holds data in: the
        file system's tables and the files put on it so far."""
        end, block = 0, 64 << 10
        with open(self.path, "rb") as f:
            offset = 0
            while chunk := f.read(block):
                if chunk.count(0) != len(chunk):
                    end = offset + len(chunk)
                offset += len(chunk)
        return end

    # --- fsck ----------------------------------------------------------
    def fsck(self):
        """fsck.fat -n on a copy of the partition: its text."""
        with tempfile.NamedTemporaryFile(dir=os.path.dirname(self.path)) as part:
            # Sparse: a card of 2 GiB is mostly holes.
            run(["dd", "if=" + self.path, "of=" + part.name, "bs=1M", "skip=%d" % (OFFSET_SECTORS * SECTOR >> 20),
                 "conv=sparse", "status=none"])
            p = run(["fsck.fat", "-n", part.name], check=False)
            return (p.stdout + p.stderr).decode(errors="replace").replace(part.name, "<card>")


# What fsck.fat -n may say about a card that was cleanly unmounted, and in
# addition about one cut off: the dirty bit (also byte 65 of the boot
# sector, which then differs from the backup), a free-cluster count left
# behind, and clusters written whose directory entry never became durable.
_CLEAN = [
    r"fsck\.fat \d.*",
    r"<card>: \d+ files, \d+/\d+ clusters",
    r"Checking we can access the last sector of the filesystem",
    r"",
]
_CUT = _CLEAN + [
    r"There are differences between boot sector and its backup\.",
    r"This is mostly harmless\. Differences: \(offset:original/backup\)",
    r"\s*65:0[0-9a-f]/0[0-9a-f]",
    r"Dirty bit is set\. Fs was not properly unmounted and some data may be corrupt\.",
    r"\s*Automatically removing dirty bit\.",
    r"\s*Not automatically fixing this\.",
    r"Free cluster summary wrong \(\d+ vs\. really \d+\)",
    r"\s*Auto-correcting\.",
    r"Reclaimed \d+ unused clusters? \(\d+ bytes\)( in \d+ chains?)?\.",
    r"Leaving filesystem unchanged\.",
    # Both FATs are written, not at once; fsck.fat says which it trusts.
    r"FATs differ but appear to be intact\..*",
    r"\s*Using first FAT\.",
]


# What a cut may leave of a staging file the journal lists as pending: FAT
# writes its entry's size and its chain in different sectors, so one may
# reach the card without the other; the next attempt removes such a file.
_STAGED = [
    r"\s*Contains a free cluster \(\d+\)\. Assuming EOF\.",
    r"\s*Truncating file to \d+ bytes\.",
    r"\s*File size is \d+ bytes, cluster chain length is (> )?\d+ bytes\.",
]


def fsck_faults(text, cut, pending=()):
    """Lines of fsck.fat's text that neither a clean unmount nor (when `cut`)
    a power cut leaves: a damaged directory, a cross-link, a file longer
    than its clusters and the like. With `pending`, a staging file among
    those names may have a chain shorter than its size (see _STAGED)."""
    allowed = [re.compile(p + r"$") for p in (_CUT if cut else _CLEAN)]
    staged = [re.compile(p + r"$") for p in _STAGED]
    faults, in_staged = [], False
    for line in text.splitlines():
        if cut and line.startswith("/") and line[1:] in pending and line[1:].startswith(".qm-"):
            in_staged = True
            continue
        if in_staged and any(p.match(line) for p in staged):
            continue
        in_staged = False
        if not any(a.match(line) for a in allowed):
            faults.append(line)
    return faults
