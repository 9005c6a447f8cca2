#!/usr/bin/env bash
# The Win32 window under wine, driven from another process on a virtual display with a window
# manager, in a network namespace of its own:
#   window_test.sh BUILD_WINDOWS_DIR
# The greeting, turn-on, a Cyrillic line received, the empty-field dialog, a refused send (10061),
# a send that arrives, and the exit command ending with code 0.
set -euo pipefail
out=$(realpath "${1:?build-windows folder}")
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../../..")
source "$here/wine_session.sh"

if [ "${TARNEL_IN_NETNS:-}" != 1 ]; then
    in_private_network "$0" "$@"
    exit
fi
if [ -z "${DISPLAY:-}" ] || [ "${TARNEL_ON_DISPLAY:-}" != 1 ]; then
    TARNEL_ON_DISPLAY=1 exec "$root/tests/support/with-display.sh" xvfb-wm "$0" "$@"
fi

# The peer address the sends go to: refused while this rule stands, this copy's own receiver once
# it is gone. All loopback, in this namespace alone.
refuse_peer() {
    nft add table inet tarnel_test
    nft add chain inet tarnel_test input '{ type filter hook input priority 0; }'
    nft add rule inet tarnel_test input ip daddr 127.0.0.3 tcp dport 8080 reject with tcp reset
}
command -v nft >/dev/null || { echo "SKIPPED: nft is not installed" >&2; exit 77; }

start_wine_session "$out/wine/window-test"
driver() { wine "$out/window_driver.exe" "$@" </dev/null; }

refuse_peer
wine "$out/tarnel.exe" </dev/null &
tarnel=$!
driver greeting
driver turn-on 127.0.0.3
driver receive "Привет, Фенро! №1 ёЁ"
driver send-empty
driver send-refused "тест"
nft delete table inet tarnel_test
driver send-arrives "тест"

driver exit
status=0
wait "$tarnel" || status=$?
echo "tarnel.exe ended with code $status"
[ "$status" -eq 0 ]
