#!/usr/bin/env bash
# The cost of a view, of a display action, and of a whole demo update.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps
[ -f build-bench/build.ninja ] || cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
cmake --build build-bench --target wizard_bench
./build-bench/bench/wizard_bench
