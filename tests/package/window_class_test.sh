#!/usr/bin/env bash
# An installed updater's window carries the desktop entry's name as its class,
# so that a desktop matches the window to the entry (its name and icon in the
# dock and the window switcher). Runs under xvfb-run.
# Usage: window_class_test.sh UPDATER DESKTOP_ID
set -euo pipefail
updater=$1
id=$2
source "$(dirname "$0")/../gui/lib.sh"

"$updater" -preview > "$log" 2>&1 &
pid=$!
find_window
# (GTK's hidden leader window carries the same class.)
xdotool search --classname "^${id//./\\.}\$" 2>/dev/null | grep -qx "$wid" ||
  fail "the window's class is not $id: $(xprop -id "$wid" WM_CLASS 2>&1 || true)"
echo "PASS"
