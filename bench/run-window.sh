#!/usr/bin/env bash
# The window's start: time from starting `updater -demo` to its first drawn
# welcome screen, and the memory (PSS) of the updater with its web view
# processes, against its floor (a bare WebKitGTK window showing a small
# page: bench/window/bare_window.cpp) and Debian's Chromium loading the same
# page headless from the preview server. All under the same virtual X
# server, in turn, over QM_RUNS runs (default 5); medians are printed.
set -euo pipefail
source "$(dirname "$0")/build.sh" window_start bare_window preview-server
root=$PWD
runs=${QM_RUNS:-5}
e2e=$root/tests/e2e
if [ ! -d "$e2e/node_modules/playwright-core" ]; then
  (cd "$e2e" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi

work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime" GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset XDG_CONFIG_HOME

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run inside the virtual X server: prints "ms kib".
cat > "$work/updater-run.sh" <<'RUN'
set -euo pipefail
home=$(mktemp -d) && export HOME=$home TMPDIR=$home
start=$(date +%s%N)
out=$("$1" -demo)
rendered=$(sed -n 's/^rendered-ns //p' <<<"$out")
echo "$(( (rendered - start) / 1000000 )) $(sed -n 's/^pss-kib //p' <<<"$out")"
rm -rf "$home"
RUN

mkdir -p "$work/server-home"
HOME=$work/server-home TMPDIR=$work/server-home "$build/tools/preview-server" -demo > "$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^http://' "$work/server.out" && break; sleep 0.1; done
url=$(grep -m1 '^http://' "$work/server.out")

: > "$work/updater" ; : > "$work/bare" ; : > "$work/chromium"
for _ in $(seq "$runs"); do
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/updater-run.sh" "$build/bench/window_start" >> "$work/updater"
  xvfb-run -a -s "-screen 0 1280x800x24" bash "$work/updater-run.sh" "$build/bench/bare_window" >> "$work/bare"
  xvfb-run -a -s "-screen 0 1280x800x24" node "$root/bench/window/chromium_yardstick.mjs" "$url" "$e2e" |
    awk '/^rendered-ms/ { ms = $2 } /^pss-kib/ { kib = $2 } END { print ms, kib }' >> "$work/chromium"
done
printf '%-28s %10s %12s\n' "" "first draw" "PSS, all"
for who in updater bare chromium; do
  ms=$(cut -d' ' -f1 "$work/$who" | median)
  kib=$(cut -d' ' -f2 "$work/$who" | median)
  printf '%-28s %7s ms %8s MiB\n' "$who" "$ms" "$((kib / 1024))"
done
echo "(runs: $runs; raw: updater $(tr '\n' ';' < "$work/updater") bare $(tr '\n' ';' < "$work/bare") chromium $(tr '\n' ';' < "$work/chromium"))"
