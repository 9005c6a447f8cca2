#!/usr/bin/env bash
# The Windows figures under wine, on a virtual display with a window manager:
#   bench/win32/win_bench.sh [BUILD_WINDOWS_DIR] [RUNS]
# win_startup_ratio and win_idle_rss_ratio (tarnel.exe to its greeting, against a minimal window
# program showing one message box, side by side in one run) and win_exe_kib.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${1:-$root/build-windows}")
runs=${2:-15}
if [ "${TARNEL_ON_DISPLAY:-}" != 1 ]; then
    make -C "$root/app/win32" OUT="$out" all tests >/dev/null
    TARNEL_ON_DISPLAY=1 exec "$root/tests/support/with-display.sh" xvfb-wm "$0" "$out" "$runs"
fi
source "$root/tests/app/win32/wine_session.sh"
start_wine_session "$out/wine/bench"
# One start of each first, so that neither pays for the system's first loading of its DLLs.
wine "$out/win_bench.exe" 1 "$(winepath -w "$out/tarnel.exe")" "$(winepath -w "$out/minimal_box.exe")" >/dev/null </dev/null
wine "$out/win_bench.exe" "$runs" "$(winepath -w "$out/tarnel.exe")" "$(winepath -w "$out/minimal_box.exe")" </dev/null | tr -d '\r'
echo "win_exe_kib $(( $(stat -c %s "$out/tarnel.exe") / 1024 ))"
