#!/usr/bin/env bash
# Prepare of pass 1 on the simulated card against the careful hand copy.
set -euo pipefail
source "$(dirname "$0")/build.sh" prepare_bench
out=$("$build/bench/prepare_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_format=json)
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.loads(sys.argv[1])["benchmarks"] if b.get("aggregate_name") == "median"}
ours, floor = runs["BM_PreparePassOne/real_time"], runs["BM_CarefulCopy/real_time"]
print(f"Prepare pass 1: {ours['real_time']:.1f} ms")
print(f"careful copy:   {floor['real_time']:.1f} ms")
print(f"ratio: {ours['real_time'] / floor['real_time']:.2f} (goal: at most 2)")
PY
