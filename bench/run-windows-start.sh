#!/usr/bin/env bash
# updater.exe's start under Wine: the time from starting `updater.exe -demo`
# to the first bridge call answered with the run's secret (bought with the
# address's one-time code, as the page does first), its window the
# stand-in browser (tests/windows/start-updater.sh). Over QM_RUNS runs
# (default 5); the median is printed. Needs a built Windows tree (build-win/
# or $1) and runs in a throwaway prefix of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
win=$(realpath "${1:-build-win}")
runs=${QM_RUNS:-5}
source tests/windows/start-updater.sh

prefix=$(mktemp -d "${TMPDIR:-/tmp}/qm-wine-bench-XXXXXX")
work=$(mktemp -d)
export WINEPREFIX=$prefix WINEDEBUG=-all LC_ALL=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k 2>/dev/null || true; rm -rf "$prefix" "$work"' EXIT
wineboot -i >/dev/null 2>&1 || true
qm_prepare_prefix "$win"

user=$(whoami)
times=()
for i in $(seq "$runs"); do
  w=$work/$i
  mkdir -p "$w"
  started=$(date +%s%N)
  qm_start_updater "$w" "$win/src/updater/updater.exe" -demo -debug-camera "C:\\users\\$user\\Temp\\qm-bench-$i"
  address=$(qm_address "$w")
  base=${address%%/#*}
  trade=(curl -s -X POST -H "Origin: $base" -H 'Content-Type: application/json' -H "X-Quellmark-Code: $(qm_code "$w")"
    --data '{}' "$base/window/secret")
  until secret=$("${trade[@]}") && [[ $secret =~ \"Secret\":\"([0-9a-f]{64})\" ]]; do sleep 0.02; done
  call=(curl -s -o /dev/null -w '%{http_code}' -X POST -H "Origin: $base" -H 'Content-Type: application/json'
    -H "X-Quellmark-Secret: ${BASH_REMATCH[1]}")
  [ "$("${call[@]}" --data '{}' "$base/api/Snapshot")" = 200 ]
  times+=($((($(date +%s%N) - started) / 1000000)))
  "${call[@]}" --data '{"Action":"close"}' "$base/api/Act" >/dev/null
  qm_wait_status "$w" 15 >/dev/null
  touch "$w/stand-in.record.end"
done
echo "start to the first answered bridge call, ms: ${times[*]}"
echo "median: $(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }') ms"
