#!/usr/bin/env bash
# The updater's window under a virtual X server (run through xvfb-run):
# `updater -demo` opens at 820x600, renders the welcome screen and ends with
# status 0 when the page's close button is pressed; a second normal updater
# on the journal of a running one is refused.
# Usage: window_test.sh UPDATER
set -euo pipefail
updater=$1
source "$(dirname "$0")/lib.sh"

"$updater" -demo > "$log" 2>&1 &
pid=$!
find_window
[ "$WIDTH" = 820 ] && [ "$HEIGHT" = 600 ] || fail "window is ${WIDTH}x${HEIGHT}, not 820x600"
wait_for_welcome
# The close button works once the page has loaded, so it is pressed until the window goes.
close_window
# The demo kept its web view data beside its camera, away from the configuration folder.
[ ! -e "$HOME/.config/QuellmarkFirmwareUpdater" ] || fail "the demo touched the configuration folder"

# A second updater on the same journal is refused while the first runs.
"$updater" > "$log" 2>&1 &
pid=$!
find_window
# Without a display, so that its error message box cannot wait for a click.
set +e
timeout 60 env -u DISPLAY "$updater" > "$work/second.log" 2>&1
second=$?
set -e
[ "$second" -eq 1 ] || fail "second updater ended with $second"
grep -q '^another updater may be running: ' "$work/second.log" || fail "second updater said: $(cat "$work/second.log")"
close_window
# The journal's folder stays private although the web view keeps its data there.
[ "$(stat -c %a "$HOME/.config/QuellmarkFirmwareUpdater")" = 700 ] || fail "configuration folder is not 0700"
echo "PASS"
