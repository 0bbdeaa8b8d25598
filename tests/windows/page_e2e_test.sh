#!/usr/bin/env bash
# The page of updater.exe driven in Debian's Chromium on the host, the
# updater under Wine with the stand-in browser as its window
# (tests/e2e/windows/*.test.js): the demo update, and the update of a card
# that a host folder plays under a drive letter of the prefix. Prints how
# long the step took.
#
#   tests/windows/page_e2e_test.sh WINDOWS_BUILD [SHOTS_DIR]
#
# Run by scripts/test-windows, inside its prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export QM_WIN_BUILD=$(realpath "$1")
[ -z "${2:-}" ] || export QM_SHOTS=$(realpath -m "$2")
source "$here/start-updater.sh"
qm_prepare_prefix "$QM_WIN_BUILD"

[[ -x /usr/bin/chromium ]] || { echo "page_e2e_test: /usr/bin/chromium is missing (apt-get install chromium)" >&2; exit 1; }
cd "$root/tests/e2e"
if [[ ! -d node_modules/playwright-core ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent
fi
started=$(date +%s)
status=0
node --test --test-concurrency=1 windows/*.test.js || status=$?
echo "page_e2e_test: the browser tests of the Windows build took $(($(date +%s) - started)) s"
exit $status
