#!/usr/bin/env bash
# Runs the browser tests in Debian's Chromium against the preview server.
#
#   tests/e2e/run.sh [--screenshots DIR] [test files...]
#
# Starts two servers on free ports, each over a throwaway HOME and TMPDIR:
# one in demo mode, on which the whole update is clicked through, and one in
# preview mode for the page tests and the screenshots. Tests that need a
# server of their own start it from QM_PREVIEW_SERVER, the executable, by
# default the one of the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export QM_PREVIEW_SERVER=${QM_PREVIEW_SERVER:-$root/build/tools/preview-server}
shots=""
if [[ ${1:-} == --screenshots ]]; then
  shots=$(realpath -m "$2")
  shift 2
fi

[[ -x $QM_PREVIEW_SERVER ]] || { echo "run.sh: no preview server at $QM_PREVIEW_SERVER (build it, or set QM_PREVIEW_SERVER)" >&2; exit 1; }
[[ -x /usr/bin/chromium ]] || { echo "run.sh: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
cd "$here"
if [[ ! -d node_modules/playwright-core || ! -d node_modules/typescript ]]; then
  # playwright-core fetches no browser; the variable keeps it that way.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
fi

# The page's scripts are checked against the types of the service's View
# (frontend/state.js) before any browser starts.
node_modules/.bin/tsc --noEmit -p tsconfig.json

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-e2e-run.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# start NAME FLAGS...: runs the server over $work/NAME and sets $url to the
# address it prints first.
start() {
  local name=$1
  shift
  mkdir -p "$work/$name/home" "$work/$name/tmp"
  local fd
  exec {fd}< <(HOME="$work/$name/home" TMPDIR="$work/$name/tmp" XDG_CONFIG_HOME="" \
    exec "$QM_PREVIEW_SERVER" "$@" 2>"$work/$name/stderr")
  pids+=("$!")
  if ! read -r -t 60 url <&"$fd"; then
    echo "run.sh: the $name server did not start:" >&2
    cat "$work/$name/stderr" >&2
    exit 1
  fi
}

export QM_REPORT_FILE=$work/report.json
start demo -demo -report-file "$QM_REPORT_FILE"
export QM_DEMO_URL=$url
start preview -preview
export QM_PREVIEW_URL=$url

files=("$@")
[[ ${#files[@]} -gt 0 ]] || files=(*.test.js)
status=0
node --test --test-concurrency=1 "${files[@]}" || status=$?

if [[ -n $shots ]]; then
  node screenshots.js "$shots" || status=$?
fi
exit $status
