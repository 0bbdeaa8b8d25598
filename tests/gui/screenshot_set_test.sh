#!/usr/bin/env bash
# `updater -screenshot-set DIR` under a virtual X server (run through
# xvfb-run): it ends by itself with status 0 after writing the 36 captures,
# each a drawn 820x600 window, different per screen and per language.
# Usage: screenshot_set_test.sh UPDATER
set -euo pipefail
updater=$1
source "$(dirname "$0")/lib.sh"

set +e
timeout 300 "$updater" -screenshot-set "$work/set" > "$log" 2>&1
status=$?
set -e
[ "$status" -eq 0 ] || fail "ended with status $status"
[ "$(stat -c %a "$work/set")" = 755 ] || fail "screenshot folder is not 0755"

screens="welcome start select review preparing prepared camera reconnect shutter flash misfire latest complete guide resume error current recovery"
expected=$(for l in en zh-Hans; do for s in $screens; do echo "$l-$s.png"; done; done | sort)
[ "$(ls "$work/set" | sort)" = "$expected" ] || fail "files: $(ls "$work/set" | tr '\n' ' ')"

for f in "$work"/set/*.png; do
  read -r w h k < <(identify -format '%w %h %k\n' "$f")
  [ "$w" = 820 ] && [ "$h" = 600 ] || fail "$(basename "$f") is ${w}x${h}"
  [ "$k" -ge 64 ] || fail "$(basename "$f") is blank ($k colours)"
done
same() { [ "$(compare -metric AE "$work/set/$1" "$work/set/$2" null: 2>&1 || true)" = 0 ]; }
! same en-welcome.png zh-Hans-welcome.png || fail "the language did not change"
! same en-welcome.png en-complete.png || fail "the screen did not change"
! same zh-Hans-error.png zh-Hans-recovery.png || fail "the screen did not change"
echo "PASS"
