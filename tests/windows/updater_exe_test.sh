#!/usr/bin/env bash
# updater.exe under Wine as a user runs it, its window the stand-in browser
# (start-updater.sh): it carries its resources, and its page gets its icon;
# without a browser for its window it only says so; the
# command line's answers are the Linux build's, byte
# for byte; a demo run hands the browser an address whose one-time code buys
# the secret that answers the bridge, once: the address on the browser's
# command line is worth nothing after that, and neither is anywhere else; a second updater on the same
# journal is refused; ending the browser ends the updater with status 0 and
# frees the lock; the page's "close" ends it; a window handed to another
# browser is followed through the page's own signals, and one closed before
# its page loaded ends the updater soon; a running action holds the end
# back, and a second start meanwhile waits for it; -screenshot-set prints
# its 36 errors and ends.
#
#   updater_exe_test.sh WINDOWS_BUILD NATIVE_UPDATER
#
# Run by scripts/test-windows, inside its prefix.
set -euo pipefail
win=$(realpath "$1")
native=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/start-updater.sh"
exe=$win/src/updater/updater.exe
tmp=$(mktemp -d)
works=()
# A simulated camera must lie in the temporary folder of the prefix's user.
user=$(whoami)
temp_host=$WINEPREFIX/drive_c/users/$user/Temp
temp_win="C:\\users\\$user\\Temp"

cleanup() {
  local w
  for w in "${works[@]}"; do
    touch "$w/stand-in.record.end"
    if [ -s "$w/updater.pid" ] && [ ! -s "$w/updater.status" ]; then kill "$(cat "$w/updater.pid")" 2>/dev/null || true; fi
  done
  rm -rf "$tmp" "$temp_host"/qm-exe-$$-* "$temp_host"/.qm-exe-$$-*
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

# camera NAME: a simulated camera's folder as the updater is told it.
camera() { printf '%s\\qm-exe-%s-%s' "$temp_win" $$ "$1"; }
# state NAME: the camera's state folder (journal, lock, browser profile) on the host.
state() { printf '%s/.qm-exe-%s-%s-state' "$temp_host" $$ "$1"; }

# A folder for one updater: its streams and its stand-in's record.
new_work() {
  local w=$tmp/$1
  mkdir -p "$w"
  works+=("$w")
  echo "$w"
}

# post WORK PATH BODY HEADER...: posts to the updater of WORK from its own
# origin; sets $code and $body.
post() {
  local w=$1 path=$2 data=$3
  shift 3
  local address base
  address=$(qm_address "$w")
  base=${address%%/#*}
  code=$(curl -s -o "$w/answer" -w '%{http_code}' --max-time 30 -X POST -H "Origin: $base" \
    -H "Content-Type: application/json" "$@" --data "$data" "$base$path" || true)
  body=$(cat "$w/answer" 2>/dev/null || true)
}

# trade WORK: trades the code of the address in the record for the run's
# secret, as the page does on its first call, and keeps it in WORK/secret.
# Tries again while the updater is not listening yet (no status at all).
trade() {
  local w=$1 _
  for _ in $(seq 300); do
    post "$w" /window/secret '{}' -H "X-Quellmark-Code: $(qm_code "$w")"
    [ "$code" != 000 ] && break
    sleep 0.1
  done
  [ "$code" = 200 ] || return 1
  [[ $body =~ ^\{\"Secret\":\"([0-9a-f]{64})\"\}$ ]] || return 1
  printf '%s' "${BASH_REMATCH[1]}" >"$w/secret"
}

# call WORK METHOD BODY [HEADER...]: posts to the bridge as the page does;
# sets $code and $body. The secret header is the traded secret (traded
# first if need be) unless headers are given.
call() {
  local w=$1 method=$2 data=$3
  shift 3
  local address base secret
  address=$(qm_address "$w")
  base=${address%%/#*}
  if [ $# -eq 0 ] && [ ! -s "$w/secret" ]; then trade "$w" || fail "no secret for the code: $code $body"; fi
  secret=$(cat "$w/secret" 2>/dev/null || true)
  local headers=(-H "Origin: $base" -H "Content-Type: application/json")
  if [ $# -gt 0 ]; then headers+=("$@"); else headers+=(-H "X-Quellmark-Secret: $secret"); fi
  code=$(curl -s -o "$w/answer" -w '%{http_code}' --max-time 30 -X POST "${headers[@]}" --data "$data" "$base$method" ||
    true)
  body=$(cat "$w/answer" 2>/dev/null || true)
}

alive() { [ -s "$1/updater.pid" ] && [ ! -s "$1/updater.status" ]; }

step "updater.exe carries its icon, icon group, version information, manifest and icon file"
# The resource directory's types, in hex as objdump prints them: 3 the icon
# images, a the icon file, e the icon group, 10 the version information,
# 18 the manifest.
x86_64-w64-mingw32-objdump -p "$exe" >"$tmp/headers"
grep -q 'Resource Directory \[\.rsrc\]' "$tmp/headers" || fail "no resource directory"
types=$(sed -n '/The .rsrc Resource Directory section/,$p' "$tmp/headers" |
  sed -n 's/^0[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\), .*/\1/p' | tr '\n' ' ')
[ "$types" = "3 a e 10 18 " ] || fail "the resource types: $types"

step "without Edge or Chrome the start-up check's box is all: status 0, no browser, nothing written"
config_host=$WINEPREFIX/drive_c/users/$user/AppData/Roaming/QuellmarkFirmwareUpdater
rm -rf "$config_host"
for locale in en zh-Hans; do
  none=$(new_work "no-browser-$locale")
  set +e
  QM_STAND_IN_RECORD=$(qm_win_path "$none/stand-in.record") timeout 120 wine "$exe" -locale "$locale" \
    >"$none/updater.out" 2>"$none/updater.err" </dev/null
  none_status=$?
  set -e
  [ "$none_status" = 0 ] || fail "-locale $locale without a browser: status $none_status: $(cat "$none/updater.err")"
  [ ! -e "$none/stand-in.record" ] || fail "-locale $locale without a browser started one"
  [ ! -s "$none/updater.err" ] || fail "-locale $locale without a browser printed: $(cat "$none/updater.err")"
  [ ! -e "$config_host" ] || fail "-locale $locale without a browser made the configuration folder"
done

qm_prepare_prefix "$win" || fail "the stand-in browser could not be registered"

# Runs in the background while the rest goes on: it waits 2 s, then half a
# second per screen.
step "-screenshot-set prints one error per screen, writes no image and ends"
shots=$(new_work shots)
qm_start_updater "$shots" "$exe" -screenshot-set "$(qm_win_path "$shots/images")" -locale en ||
  fail "-screenshot-set did not start its window"

step "-version, -h and flag errors print what the Linux build prints"
for args in -version "-version -demo -locale zh-Hans" -h -nope -demo=maybe -locale; do
  set +e
  # shellcheck disable=SC2086
  wine "$exe" $args >"$tmp/win.out" 2>"$tmp/win.err" </dev/null
  win_status=$?
  # shellcheck disable=SC2086
  "$native" $args >"$tmp/linux.out" 2>"$tmp/linux.err" </dev/null
  linux_status=$?
  set -e
  [ "$win_status" = "$linux_status" ] || fail "$args: status $win_status, on Linux $linux_status"
  cmp -s "$tmp/win.out" "$tmp/linux.out" || fail "$args: standard output differs: $(diff "$tmp/linux.out" "$tmp/win.out" | head)"
  cmp -s "$tmp/win.err" "$tmp/linux.err" || fail "$args: standard error differs: $(diff "$tmp/linux.err" "$tmp/win.err" | head)"
done
[ -s "$tmp/win.out" ] || [ -s "$tmp/win.err" ] || fail "nothing printed at all"

step "a demo run hands the browser its address, whose code buys the secret that answers the bridge"
a=$(new_work a)
cam=$(camera a)
started_at=$(date +%s%N)
qm_start_updater "$a" "$exe" -demo -debug-camera "$cam" || fail "updater.exe -demo did not start a browser"
address=$(qm_address "$a")
[[ $address =~ ^http://127\.0\.0\.1:[0-9]+/#code=[0-9a-f]{64}$ ]] || fail "address: $address"
page_code=$(qm_code "$a")
trade "$a" || fail "the code bought no secret: $code $body"
secret=$(cat "$a/secret")
[ "$secret" != "$page_code" ] || fail "the secret is the code"
call "$a" /api/Snapshot '{}'
answered_at=$(date +%s%N)
[ "$code" = 200 ] || fail "Snapshot with the secret: $code $body"
[[ $body == *'"State":"'* ]] || fail "Snapshot answered no view: $body"
echo "   start to the first answered bridge call: $(((answered_at - started_at) / 1000000)) ms"

mapfile -t args < <(tail -n +2 "$a/stand-in.record" | tr -d '\r')
# Centred on the screen that holds the mouse: Wine without a display has
# one screen of its own size, at 96 DPI.
[[ ${args[3]:-} =~ ^--window-position=[0-9]+,[0-9]+$ ]] || fail "the window's place: ${args[3]:-none}"
expected=(
  "$(qm_win_path "$win/tests/windows/stand_in_browser.exe")"
  "--app=$address"
  "--user-data-dir=$temp_win\\.qm-exe-$$-a-state\\browser"
  "${args[3]}"
  "--window-size=836,640"
  "--no-first-run"
  "--no-default-browser-check"
)
[ "${args[*]}" = "${expected[*]}" ] && [ ${#args[@]} = ${#expected[@]} ] ||
  fail "the browser's arguments: $(printf '[%s] ' "${args[@]}")"
[ -d "$(state a)/browser" ] || fail "the browser's profile folder was not made beside the journal"

step "the page's icon is the program's"
icon_code=$(curl -s -o "$a/favicon.ico" -w '%{http_code}' --max-time 30 "${address%%/#*}/favicon.ico" || true)
[ "$icon_code" = 200 ] || fail "/favicon.ico: $icon_code"
cmp -s "$a/favicon.ico" "$win/generated/windows/updater.ico" || fail "/favicon.ico is not the program's icon"

step "the address on the browser's command line is worth nothing once the page has its secret"
post "$a" /window/secret '{}' -H "X-Quellmark-Code: $page_code"
[ "$code" = 403 ] || fail "the code traded twice: $code"
call "$a" /api/Snapshot '{}' -H "X-Quellmark-Secret: $page_code"
[ "$code" = 403 ] || fail "the code as the secret: $code"

step "the bridge refuses calls without the secret, with a wrong one, from another origin"
call "$a" /api/Snapshot '{}' -H "Origin: ${address%%/#*}"
[ "$code" = 403 ] || fail "no secret: $code"
call "$a" /api/Snapshot '{}' -H "X-Quellmark-Secret: ${secret%?}$([ "${secret: -1}" = 0 ] && echo 1 || echo 0)"
[ "$code" = 403 ] || fail "a wrong secret: $code"
call "$a" /api/Snapshot '{}' -H "X-Quellmark-Secret: $secret" -H "Origin: http://localhost:${address##*:}"
[ "$code" = 403 ] || fail "another origin: $code"

step "a second updater on the same journal is refused"
b=$(new_work b)
set +e
timeout 120 wine "$exe" -demo -debug-camera "$cam" >"$b/updater.out" 2>"$b/updater.err" </dev/null
b_status=$?
set -e
[ "$b_status" = 1 ] || fail "the second updater ended with $b_status: $(cat "$b/updater.err")"
grep -q '^another updater may be running: ' "$b/updater.err" || fail "the second updater said: $(cat "$b/updater.err")"

step "ending the browser ends the updater with status 0"
call "$a" /window/alive '{}'
[ "$code" = 204 ] || fail "the page's heartbeat: $code $body"
# An action, so that the journal has been written.
call "$a" /api/Act '{"Action":"begin"}'
[ "$code" = 200 ] || fail "begin: $code $body"
call "$a" /api/Act '{"Action":"start","Battery":true,"Backup":true,"PhotoTaken":true}'
[ "$code" = 200 ] || fail "start: $code $body"
touch "$a/stand-in.record.end"
status=$(qm_wait_status "$a" 15) || fail "the updater still runs 15 s after its browser ended"
[ "$status" = 0 ] || fail "the updater ended with status $status: $(cat "$a/updater.err")"

step "the secret and the code are in no output, journal or file of the run"
for w in "$a" "$b"; do
  for value in "$secret" "$page_code"; do
    if grep -rlF "$value" "$w/updater.out" "$w/updater.err" "$temp_host/qm-exe-$$-a" "$(state a)"; then
      fail "the secret or the code was written there"
    fi
  done
done
[ -s "$(state a)/session-incremental-v3.json" ] || fail "no journal to look in"

step "the lock was released: the next updater on the journal starts, and the page's close ends it"
c=$(new_work c)
qm_start_updater "$c" "$exe" -demo -debug-camera "$cam" || fail "the next updater did not start"
call "$c" /api/Act '{"Action":"close"}'
[ "$code" = 200 ] || fail "close: $code $body"
status=$(qm_wait_status "$c" 15) || fail "the updater still runs 15 s after close"
[ "$status" = 0 ] || fail "close ended the updater with status $status"
touch "$c/stand-in.record.end"

step "a window handed to a browser already running: the page's own signals decide"
d=$(new_work d)
qm_start_updater "$d" "$exe" -demo -debug-camera "$(camera d)" || fail "no browser started"
# The process ends before the page was seen, as a browser that hands the
# window over to one already running does.
touch "$d/stand-in.record.end"
sleep 3
alive "$d" || fail "the updater ended with the browser that never showed the page"
call "$d" /api/Snapshot '{}'
[ "$code" = 200 ] || fail "Snapshot: $code"
sleep 2
alive "$d" || fail "the updater ended while its page was there"
call "$d" /window/gone '{}'
[ "$code" = 204 ] || fail "the page's goodbye: $code $body"
status=$(qm_wait_status "$d" 15) || fail "the updater still runs 15 s after its page went"
[ "$status" = 0 ] || fail "the updater ended with status $status"

step "a window closed before its page loaded: the updater ends by itself soon after"
g=$(new_work g)
qm_start_updater "$g" "$exe" -demo -debug-camera "$(camera g)" || fail "no browser started"
touch "$g/stand-in.record.end"
status=$(qm_wait_status "$g" 40) || fail "the updater still runs 40 s after its window closed before the page loaded"
[ "$status" = 0 ] || fail "the updater ended with status $status"

step "an action that runs holds the end back until it is over; a second start meanwhile waits for it"
e=$(new_work e)
mkdir -p "$e/marks"
QM_TEST_MARKS=$(qm_win_path "$e/marks") qm_start_updater "$e" "$win/tests/windows/slow_listing_updater.exe" -demo \
  -debug-camera "$(camera e)" || fail "no browser started"
call "$e" /api/Act '{"Action":"begin"}'
[ "$code" = 200 ] || fail "begin: $code $body"
(call "$e" /api/Act '{"Action":"start","Battery":true,"Backup":true,"PhotoTaken":true}') &
for _ in $(seq 300); do [ -e "$e/marks/listing" ] && break; sleep 0.1; done
[ -e "$e/marks/listing" ] || fail "the action did not reach the card listing"
touch "$e/stand-in.record.end"
sleep 2
[ ! -e "$e/marks/listed" ] || fail "the listing ended too soon to test the wait"
alive "$e" || fail "the updater ended while an action ran"
f=$(new_work f)
# The same program as the first: its journal records the storage that
# program has.
mkdir -p "$f/marks"
QM_TEST_MARKS=$(qm_win_path "$f/marks") qm_start_updater "$f" "$win/tests/windows/slow_listing_updater.exe" -demo \
  -debug-camera "$(camera e)" || fail "a second start while the first finished its step did not start"
grep -q '^another updater is finishing its step' "$f/updater.err" || fail "the second start said: $(cat "$f/updater.err")"
[ -e "$e/marks/listed" ] || fail "the second updater started before the first had finished its step"
status=$(qm_wait_status "$e" 20) || fail "the updater still runs after the action"
[ "$status" = 0 ] || fail "the updater ended with status $status"
[ -e "$e/marks/listed" ] || fail "the updater ended before the action did"
call "$f" /api/Act '{"Action":"close"}'
[ "$code" = 200 ] || fail "close of the second updater: $code $body"
status=$(qm_wait_status "$f" 15) || fail "the second updater still runs 15 s after close"
touch "$f/stand-in.record.end"
wait

step "-screenshot-set ended by itself"
status=$(qm_wait_status "$shots" 60) || fail "-screenshot-set still runs"
[ "$status" = 0 ] || fail "-screenshot-set ended with status $status"
touch "$shots/stand-in.record.end"
[ "$(grep -c '^native screenshot capture is available on macOS only$' "$shots/updater.err")" = 36 ] ||
  fail "-screenshot-set printed: $(cat "$shots/updater.err")"
[ -z "$(find "$shots/images" -type f)" ] || fail "-screenshot-set wrote an image"

echo "PASS"
