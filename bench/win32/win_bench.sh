#!/usr/bin/env bash
# The Windows figures under wine, on a virtual display with a window manager, from the Windows
# build (`make windows`):
#   bench/win32/win_bench.sh [BUILD_WINDOWS_DIR] [RUNS]
# win_startup_ratio and win_idle_rss_ratio (tarnel.exe to its greeting, against a minimal window
# program showing one message box, side by side in one run), win_exe_kib, and the receiver's
# win_receiver_stop_1k_ms against a minimal receiver's (win_receiver_stop_1k_ratio),
# win_receiver_lines_s over loopback, and win_notify_calls_per_burst (the balloons over 5 s of 50
# lines a second, the window not active). Each as a "BENCH name value" line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(realpath -m "${1:-$root/build-windows}")
# Start-up under wine swings by tens of milliseconds from start to start; the medians of 101
# alternated starts keep the ratio within a few hundredths from one run of this to the next, where
# 15 left it anywhere between 1.2 and 1.4. About 40 s.
runs=${2:-101}
if [ "${TARNEL_ON_DISPLAY:-}" != 1 ]; then
    for exe in tarnel win_bench minimal_box win_receiver_bench win_notify_bench; do
        [ -f "$out/$exe.exe" ] || { echo "no $out/$exe.exe: run make windows first" >&2; exit 1; }
    done
    TARNEL_ON_DISPLAY=1 exec "$root/tests/support/with-display.sh" xvfb-wm "$0" "$out" "$runs"
fi
source "$root/tests/app/win32/wine_session.sh"
# wine spends a Unix fd on every Windows socket; the receiver's figures hold 2,000.
ulimit -Sn "$(ulimit -Hn)"
start_wine_session "$out/wine/bench"
# One start of each first, so that neither pays for the system's first loading of its DLLs.
wine "$out/win_bench.exe" 1 "$(winepath -w "$out/tarnel.exe")" "$(winepath -w "$out/minimal_box.exe")" >/dev/null </dev/null
figures=$out/wine/bench-figures.txt
bench_lines() { tr -d '\r' | sed -E 's/^(win_[a-z0-9_]+) /BENCH \1 /' | tee -a "$figures"; }
: >"$figures"
wine "$out/win_bench.exe" "$runs" "$(winepath -w "$out/tarnel.exe")" "$(winepath -w "$out/minimal_box.exe")" </dev/null | bench_lines
echo "win_exe_kib $(( $(stat -c %s "$out/tarnel.exe") / 1024 ))" | bench_lines
wine "$out/win_receiver_bench.exe" </dev/null | bench_lines
wine "$out/win_notify_bench.exe" </dev/null | bench_lines

# Each figure against its target; the exit status says whether all were met.
awk 'BEGIN { limit["win_startup_ratio"] = 1.3; limit["win_idle_rss_ratio"] = 1.3
             limit["win_exe_kib"] = 512; limit["win_receiver_stop_1k_ratio"] = 1.2
             limit["win_notify_calls_per_burst"] = 6
             printf "\n%-38s %12s %12s  %s\n", "figure", "value", "target", "met" }
     $1 == "BENCH" { met = !($2 in limit) ? "-" : ($3 <= limit[$2] ? "yes" : "NO")
                     if (met == "NO") missed = 1
                     printf "%-38s %12.2f %12s  %s\n", $2, $3, ($2 in limit) ? "<=" limit[$2] : "-", met }
     END { exit missed }' "$figures"
