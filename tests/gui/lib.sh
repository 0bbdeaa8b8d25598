# Shared steps of the window tests (sourced). Each test runs under xvfb-run
# with throwaway HOME, runtime and temporary folders, and sets `pid` to the
# updater it started and `log` to its output file.
work=$(mktemp -d)
pid=""
helpers=""
log="$work/updater.log"

# The ids of the processes whose parent is $1.
children_of() {
  local stat rest
  for stat in /proc/[0-9]*/stat; do
    rest=$(cat "$stat" 2>/dev/null) || continue
    rest=${rest##*) }  # the fields after the command name, which may hold anything
    set -- "$1" $rest
    [ "$3" = "$1" ] && basename "$(dirname "$stat")"
  done
  return 0
}

# The web view's processes outlive the updater for a moment and may still
# write into its data folder under $work: they are waited for (by id) before
# the folders go.
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  local h alive
  for _ in $(seq 100); do
    alive=""
    for h in $helpers; do kill -0 "$h" 2>/dev/null && alive=1; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime" "$work/tmp"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
unset XDG_CONFIG_HOME

fail() { echo "FAIL: $*" >&2; [ -f "$log" ] && sed 's/^/  updater: /' "$log" >&2; exit 1; }

# Waits for the updater's window; sets wid, WIDTH and HEIGHT.
find_window() {
  wid=""
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || fail "the updater ended before its window appeared"
    wid=$(xdotool search --name '^Quellmark Firmware Updater$' 2>/dev/null | head -n 1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window"
  helpers="$helpers $(children_of "$pid")"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# True once the welcome screen is drawn: its primary button ("Begin") in the
# accent red near the bottom right corner, and text all over (a blank window
# has a handful of colours, a rendered screen hundreds).
welcome_drawn() {
  import -window "$wid" "$work/shot.png" 2>/dev/null || return 1
  local pixel r g b
  pixel=$(convert "$work/shot.png" -crop 1x1+712+580 -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}') || return 1
  r=$((16#${pixel:1:2})); g=$((16#${pixel:3:2})); b=$((16#${pixel:5:2}))
  [ "$r" -gt 120 ] && [ "$g" -lt 90 ] && [ "$b" -lt 90 ] || return 1
  [ "$(identify -format '%k' "$work/shot.png")" -ge 64 ]
}

wait_for_welcome() {
  local shown=""
  # Captures are spaced out: each one holds the X server for a moment.
  for _ in $(seq 60); do
    sleep 1
    if welcome_drawn; then shown=1; break; fi
  done
  if [ -n "${QM_SHOT:-}" ] && [ -f "$work/shot.png" ]; then cp "$work/shot.png" "$QM_SHOT"; fi
  [ -n "$shown" ] || fail "the welcome screen was not drawn (see QM_SHOT=FILE for the last capture)"
}

# Presses the close button of the page's title band.
press_close() { xdotool mousemove --window "$wid" $((WIDTH - 22)) 16 click 1 2>/dev/null || true; }

# Presses close until the updater ends, then checks it ended with status 0.
close_window() {
  local status=""
  for _ in $(seq 60); do
    press_close
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
      set +e; wait "$pid"; status=$?; set -e
      pid=""
      break
    fi
  done
  [ -n "$status" ] || fail "the window did not close"
  [ "$status" -eq 0 ] || fail "the updater ended with status $status"
}
