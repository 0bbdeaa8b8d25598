#!/usr/bin/env bash
# The "select" action through the bridge on a card of 20,000 DCIM entries,
# against the floor (the first 4 KiB of every file), in one run; prints the
# ratio. Goal: at most 1.5. Build folder: $QM_BENCH_BUILD or build-bench.
set -euo pipefail
source "$(dirname "$0")/build.sh" select_bench
paired=$("$build/bench/select_bench" --benchmark_filter='BM_PairedRatio' --benchmark_format=json)
python3 - "$paired" <<'PY'
import json, sys
paired = json.loads(sys.argv[1])["benchmarks"][0]
print(f"select / floor, paired: {paired['ratio']:.2f} (median of 31 back-to-back pairs; goal: at most 1.5)")
PY
