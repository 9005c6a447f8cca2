#!/usr/bin/env bash
# Runs a program on a virtual X display (Xvfb) with a window manager (openbox), as a desktop user
# runs the window: the xcb platform, focus, window-manager hints. Where the display or the window
# manager cannot start, says why and exits 77, which the test runner counts as skipped.
set -uo pipefail

skip() {
  echo "SKIPPED: $*"
  exit 77
}

for tool in xvfb-run Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

state=$(mktemp -d)
trap 'rm -rf "$state"' EXIT

xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" bash -c '
  state=$1
  shift
  : >"$state/display"
  openbox --sm-disable 2>"$state/openbox.log" &
  wm=$!
  # Until the window manager has announced itself on the root window, at most 10 s.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    echo "SKIPPED: the window manager did not start: $(tail -3 "$state/openbox.log")"
    kill "$wm" 2>/dev/null
    exit 77
  fi
  "$@"
  rc=$?
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
  exit "$rc"
' xvfb-desktop "$state" "$@"
rc=$?
[ -e "$state/display" ] || skip "Xvfb did not start (xvfb-run exit code $rc)"
exit "$rc"
