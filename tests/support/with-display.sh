#!/usr/bin/env bash
# Runs a command on a display server of its own, started here and ended after it:
#   with-display.sh xvfb   COMMAND...   a virtual X display, Qt on xcb
#   with-display.sh xvfb-wm COMMAND...  the same with a window manager (openbox): focus, hints
#   with-display.sh weston COMMAND...   a headless Wayland compositor, Qt on wayland
# Exits 77, the tests' skip code, with the reason on stderr when the server cannot start here;
# otherwise with the command's own exit code.
set -uo pipefail

readonly kSkip=77
readonly kStartSeconds=30

server=${1:?xvfb or weston}
shift
work=$(mktemp -d) || exit 1
server_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

skip() {
    echo "SKIPPED: $1" >&2
    [ -s "$work/server.log" ] && tail -n 20 "$work/server.log" >&2
    exit $kSkip
}

case $server in
xvfb | xvfb-wm)
    command -v Xvfb >/dev/null || skip "Xvfb is not installed"
    if [ "$server" = xvfb-wm ]; then
        for tool in openbox xprop; do command -v $tool >/dev/null || skip "$tool is not installed"; done
    fi
    # Xvfb writes the number of the display it took once it accepts clients. No reset when the
    # last client leaves: that would drop the X resources a test has set.
    exec {display_fd}< <(exec Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 1024x768x24 -dpi 96 2>"$work/server.log")
    server_pid=$!
    read -r -t $kStartSeconds -u "$display_fd" display || skip "Xvfb did not start"
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
    unset WAYLAND_DISPLAY
    if [ "$server" = xvfb-wm ]; then
        openbox --sm-disable 2>"$work/wm.log" &
        wm_pid=$!
        # The window manager is up once it has announced itself on the root window.
        for ((i = 0; i < kStartSeconds * 20; i++)); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            kill -0 "$wm_pid" 2>/dev/null || break
            sleep 0.05
        done
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
            skip "the window manager did not start: $(tail -n 3 "$work/wm.log")"
    fi
    ;;
weston)
    command -v weston >/dev/null || skip "weston is not installed"
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    socket="tarnel-test-$$"
    weston --no-config --backend=headless-backend.so --socket="$socket" --idle-time=0 \
        >"$work/server.log" 2>&1 &
    server_pid=$!
    # Weston has no readiness signal of its own: its socket appears once it takes clients.
    for ((i = 0; i < kStartSeconds * 20; i++)); do
        [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
        kill -0 "$server_pid" 2>/dev/null || skip "weston ended at start"
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/$socket" ] || skip "weston did not start"
    export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland
    unset DISPLAY
    ;;
*)
    echo "unknown display server: $server" >&2
    exit 2
    ;;
esac

"$@"
