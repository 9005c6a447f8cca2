#!/usr/bin/env bash
# Runs a test program on a virtual X display of its own, the xcb platform as users run the
# window. Where no such display can be had, the test is skipped (exit 77) with the reason.
set -u
if ! command -v xvfb-run >/dev/null; then
  echo "skipped: xvfb-run is not installed (Debian package xvfb)"
  exit 77
fi
xvfb=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp")
if ! started=$("${xvfb[@]}" true 2>&1); then
  echo "skipped: Xvfb cannot start: ${started}"
  exit 77
fi
exec "${xvfb[@]}" "$@"
