#!/usr/bin/env bash
# Pass 1 on a real FAT32 card under QEMU against the careful manual
# procedure (copy, sync, rename, sync the folder, read back, release).
# Needs `scripts/deps realcard` and a built tree (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target preview-server camera_photo
export PYTHONDONTWRITEBYTECODE=1
exec timeout 1200 python3 bench/realcard_bench.py "$PWD/build"
