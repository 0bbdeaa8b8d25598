#!/usr/bin/env bash
# Starts updater.exe under Wine with the stand-in browser as its window
# (tests/windows/stand_in_browser.cpp, registered as msedge.exe under
# "App Paths"), and prints the page's start address, with a one-time code
# in its fragment (the page trades it for the run's secret), once the
# updater has started its "browser". Wine's
# sockets are the host's: a browser on the host can open the address.
#
#   tests/windows/start-updater.sh WORK [updater flags...]
#
# The environment is scripts/test-windows' (WINEPREFIX of a throwaway
# prefix with a Wine process kept alive, WINEDEBUG=-all, no DISPLAY);
# QM_WIN_BUILD names the Windows tree (default build-win). WORK is an empty
# folder of the caller's; the run leaves in it:
#   updater.out, updater.err  the updater's standard output and error
#   updater.pid               the id of the `wine updater.exe` process
#   updater.status            its exit status, once it has ended
#   stand-in.record           how the updater started the browser: the
#                             command line, then each argument on a line
# The updater's journal and the browser's profile folder follow its flags
# (-demo -debug-camera FOLDER keeps both in FOLDER's state folder; FOLDER
# must lie in the temporary folder of the prefix's user).
#
# To close the window as a user does, end the browser:
#   touch WORK/stand-in.record.end
# Once the page has been seen (its code traded, or any call with the
# secret), the updater then
# ends by itself within a few seconds, with status 0. The page's "close"
# ends it too. A run that must be cut short is ended by its id
# (updater.pid), never by name.
#
# Sourced instead (`source tests/windows/start-updater.sh`), it only defines
# the functions below, for test scripts.

# A host path as Wine's Z: drive shows it.
qm_win_path() { printf 'Z:%s' "${1//\//\\}"; }

# Registers the stand-in as the user's msedge.exe in the prefix: what the
# start-up check asks for, and the window's browser.
qm_prepare_prefix() {
  local build=$1 reg
  reg=$(mktemp --suffix=.reg)
  local stand_in
  stand_in=$(qm_win_path "$(realpath "$build/tests/windows/stand_in_browser.exe")")
  {
    printf 'REGEDIT4\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe]\r\n'
    printf '@="%s"\r\n' "${stand_in//\\/\\\\}"
  } >"$reg"
  wine reg import "$(qm_win_path "$reg")" >/dev/null 2>&1
  local status=$?
  rm -f "$reg"
  return $status
}

# The address the updater handed to the browser, from the stand-in's record.
qm_address() { grep -a -m1 '^--app=' "$1/stand-in.record" | sed 's/^--app=//' | tr -d '\r'; }

# The one-time code in that address.
qm_code() { local address; address=$(qm_address "$1"); printf '%s' "${address##*#code=}"; }

# qm_start_updater WORK EXE [flags...]: starts the updater in the background
# and waits (60 s at most) until it has started the stand-in.
qm_start_updater() {
  local work=$1 exe=$2
  shift 2
  rm -f "$work/stand-in.record" "$work/stand-in.record.end" "$work/updater.status" "$work/updater.pid"
  (
    QM_STAND_IN_RECORD=$(qm_win_path "$work/stand-in.record") wine "$exe" "$@" \
      >"$work/updater.out" 2>"$work/updater.err" </dev/null &
    echo $! >"$work/updater.pid"
    wait $!
    echo $? >"$work/updater.status"
  ) </dev/null >/dev/null 2>&1 &
  local _
  for _ in $(seq 600); do
    [ -s "$work/stand-in.record" ] && return 0
    [ -e "$work/updater.status" ] && break
    sleep 0.1
  done
  echo "start-updater: no browser was started; the updater's error stream:" >&2
  cat "$work/updater.err" >&2 2>/dev/null
  return 1
}

# qm_wait_status WORK SECONDS: prints the updater's exit status once it has
# ended; fails when it still runs after SECONDS.
qm_wait_status() {
  local work=$1 seconds=$2 _
  for _ in $(seq $((seconds * 10))); do
    if [ -s "$work/updater.status" ]; then
      cat "$work/updater.status"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ $# -ge 1 ] || { echo "usage: $0 WORK [updater flags...]" >&2; exit 2; }
  work=$(realpath "$1")
  shift
  build=${QM_WIN_BUILD:-build-win}
  qm_prepare_prefix "$build"
  qm_start_updater "$work" "$build/src/updater/updater.exe" "$@"
  qm_address "$work"
fi
