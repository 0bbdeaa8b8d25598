#!/usr/bin/env bash
# Pass 1's preparation on a real FAT32 card under QEMU against cp + sync.
# Needs `scripts/deps realcard` and a built tree (build/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target preview-server camera_photo
export PYTHONDONTWRITEBYTECODE=1
exec timeout 1200 python3 bench/realcard_bench.py "$PWD/build"
