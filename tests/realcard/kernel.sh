#!/usr/bin/env bash
# Debian's current amd64 kernel, unpacked under DIR (not installed into
# /boot): prints "VERSION ROOT KERNEL" where ROOT holds lib/modules/VERSION
# and KERNEL is the uncompressed vmlinux (its PVH entry boots faster than
# the bzImage under TCG), or the bzImage when no payload is found.
#   kernel.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"

if [ ! -f root/.done ]; then
  rm -rf root ./*.deb
  # The meta package names the current image package.
  image=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
  [ -n "$image" ] || { echo "kernel.sh: no linux-image package behind linux-image-amd64" >&2; exit 1; }
  apt-get download -q "$image" >&2
  dpkg-deb -x ./"$image"_*.deb root
  # The package's maintainer script makes the module index; do it here.
  depmod -b root "$(ls root/lib/modules | head -n 1)"
  touch root/.done
fi
version=$(ls root/lib/modules | head -n 1)
bz=$(echo root/boot/vmlinuz-"$version")

# The bzImage's payload: find the first compressed stream that unpacks to
# an ELF file (the kernel tree's extract-vmlinux does the same).
if [ ! -f vmlinux ]; then
  try() {  # magic, tool
    local off
    for off in $(LC_ALL=C grep -abo -P "$1" "$bz" | cut -d: -f1 | head -n 5); do
      tail -c +$((off + 1)) "$bz" | $2 >vmlinux.part 2>/dev/null || true
      if [ "$(head -c 4 vmlinux.part | od -An -c | tr -d ' ')" = '177ELF' ]; then
        mv vmlinux.part vmlinux
        return 0
      fi
    done
    rm -f vmlinux.part
    return 1
  }
  try '\xfd\x37\x7a\x58\x5a\x00' 'xz -dc' || try '\x28\xb5\x2f\xfd' 'zstd -dcq' || try '\x1f\x8b\x08' 'gzip -dc' || true
fi
kernel=$PWD/vmlinux
[ -f "$kernel" ] || kernel=$PWD/$bz
echo "$version $PWD/root $kernel"
