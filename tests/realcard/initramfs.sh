#!/usr/bin/env bash
# A small initramfs: busybox-static, the modules the guest needs (with what
# they depend on, as modprobe lists them) and the guest's init.
#   initramfs.sh KERNEL_ROOT VERSION OUT
set -euo pipefail
root=$1 version=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
modules=(virtio_pci 9pnet_virtio 9p overlay xhci_pci usb_storage uas sd_mod virtio_blk vfat exfat ext4
  nls_cp437 nls_cp850 nls_iso8859_1 nls_ascii nls_utf8)

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-initramfs.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{bin,dev,proc,sys,mnt,newroot,modules}
cp /bin/busybox "$work/bin/busybox"
cp "$here/guest-init" "$work/init"
chmod +x "$work/init"
# Insertion order: each module after what it depends on.
: >"$work/modules/order"
for m in "${modules[@]}"; do
  modprobe -d "$root" -S "$version" --show-depends "$m" | while read -r kind path _; do
    [ "$kind" = insmod ] || continue
    name=$(basename "$path")
    name=${name%.xz} name=${name%.zst}
    grep -qx "$name" "$work/modules/order" && continue
    case "$path" in
      *.xz) xz -dc "$path" >"$work/modules/$name" ;;
      *.zst) zstd -dcq "$path" >"$work/modules/$name" ;;
      *) cp "$path" "$work/modules/$name" ;;
    esac
    echo "$name" >>"$work/modules/order"
  done
done
(cd "$work" && find . | LC_ALL=C sort | busybox cpio -o -H newc 2>/dev/null | gzip -1) >"$out"
