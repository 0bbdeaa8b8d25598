#!/usr/bin/env bash
# The "select" action on a card of 20,000 DCIM entries, against the floor
# (the first 4 KiB of every file), in one run: through the bridge in
# process and through the HTTP bridge on 127.0.0.1; prints both ratios.
# Goal: at most 1.5 for each. Build folder: $QM_BENCH_BUILD or build-bench.
set -euo pipefail
source "$(dirname "$0")/build.sh" select_bench
paired=$("$build/bench/select_bench" --benchmark_filter='BM_PairedRatio' --benchmark_format=json)
python3 - "$paired" <<'PY'
import json, sys
ratios = {b["name"].split("/")[0]: b["ratio"] for b in json.loads(sys.argv[1])["benchmarks"]}
print("select / floor, paired (median of 31 back-to-back pairs; goal: at most 1.5):")
print(f"  in process:           {ratios['BM_PairedRatio']:.2f}")
print(f"  through HTTP bridge:  {ratios['BM_PairedRatioOverHttp']:.2f}")
PY
