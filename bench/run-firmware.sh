#!/usr/bin/env bash
# Hash against OpenSSL's own speed, and the time of one Stage.
set -euo pipefail
source "$(dirname "$0")/build.sh" firmware_bench
out=$("$build/bench/firmware_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
      --benchmark_format=json)
python3 - "$out" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.loads(sys.argv[1])["benchmarks"] if b.get("aggregate_name") == "median"}
ours, ref, stage = runs["BM_Hash"], runs["BM_OpenSSLSha256"], runs["BM_Stage"]
size = 3303344 + 32768 + 3303088 + 3304240 + 3306096  # the five packed images
gbps = lambda b: size / (b["real_time"] / 1e3) / 1e9  # real_time is in ms
print(f"Hash:    {gbps(ours):.2f} GB/s ({ours['real_time']:.2f} ms per 13 MB)")
print(f"OpenSSL: {gbps(ref):.2f} GB/s ({ref['real_time']:.2f} ms per 13 MB)")
print(f"Hash speed / OpenSSL speed: {100 * gbps(ours) / gbps(ref):.1f}% (goal: at least 90%)")
print(f"Stage(1): {stage['real_time']:.2f} ms")
PY
