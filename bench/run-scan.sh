#!/usr/bin/env bash
# ScanPhotos against the floor (a walk reading the first 4 KiB of every file)
# over a DCIM tree of 20,000 entries, in one run; prints the ratio.
# Goal: at most 1.5. Build folder: $QM_BENCH_BUILD or build-bench.
set -euo pipefail
source "$(dirname "$0")/build.sh" scan_bench
out=$("$build/bench/scan_bench" --benchmark_filter='^BM_(ScanPhotos|Floor)/' --benchmark_repetitions=9 \
      --benchmark_enable_random_interleaving=true --benchmark_min_time=0.3 --benchmark_report_aggregates_only=true \
      --benchmark_format=json)
paired=$("$build/bench/scan_bench" --benchmark_filter='BM_PairedRatio' --benchmark_format=json)
python3 - "$out" "$paired" <<'PY'
import json, sys
runs = {b["run_name"].removesuffix("/real_time"): b
        for b in json.loads(sys.argv[1])["benchmarks"] if b.get("aggregate_name") == "median"}
scan, floor = runs["BM_ScanPhotos"], runs["BM_Floor"]
paired = json.loads(sys.argv[2])["benchmarks"][0]
print(f"ScanPhotos: {scan['real_time']:.2f} ms for {scan['photos']:.0f} photos in 20,000 entries (median of 9)")
print(f"Floor:      {floor['real_time']:.2f} ms (first 4 KiB of every file; median of 9)")
print(f"ratio of the medians:       {scan['real_time'] / floor['real_time']:.2f}")
print(f"ScanPhotos / floor, paired: {paired['ratio']:.2f} (median of 31 back-to-back pairs; goal: at most 1.5)")
PY
