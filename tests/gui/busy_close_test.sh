#!/usr/bin/env bash
# The close guard under a virtual X server (run through xvfb-run): while an
# action runs, pressing the page's close button leaves the window open and
# the page says why in a modal message, which holds the window until it is
# dismissed; after that the same button ends the updater with status 0.
# Usage: busy_close_test.sh UPDATER_WITH_SLOW_STORAGE (tests/gui/slow_storage_main.cpp)
set -euo pipefail
updater=$1
source "$(dirname "$0")/lib.sh"
export QM_TEST_MARKS="$work/marks"
mkdir -p "$QM_TEST_MARKS"

"$updater" > "$log" 2>&1 &
pid=$!
find_window
wait_for_welcome
# The page now starts an update, whose listing of cards takes six seconds.
touch "$QM_TEST_MARKS/go"
for _ in $(seq 300); do [ -e "$QM_TEST_MARKS/listing" ] && break; sleep 0.1; done
[ -e "$QM_TEST_MARKS/listing" ] || fail "the page's action did not reach the wizard"

press_close
sleep 1
# The process would wait for the action even with its window gone: look for the window.
xdotool getwindowname "$wid" >/dev/null 2>&1 || fail "the window closed while an action ran"
kill -0 "$pid" 2>/dev/null || fail "the updater ended while an action ran"
[ ! -e "$QM_TEST_MARKS/listed" ] || fail "the action ended too soon to test the guard"

for _ in $(seq 300); do [ -e "$QM_TEST_MARKS/listed" ] && break; sleep 0.1; done
[ -e "$QM_TEST_MARKS/listed" ] || fail "the action did not end"
# The guard's message is still up, so a press on close reaches no button.
press_close
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the window closed behind the message of the close guard"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool key Escape
close_window
echo "PASS"
