#!/usr/bin/env bash
# The Win32 window under wine, driven from another process on a virtual display with a window
# manager, in a network namespace of its own:
#   window_test.sh BUILD_WINDOWS_DIR
# The greeting and the layout, turn-on to a computer named in Cyrillic (the tests' hosts file
# maps it to this copy's own address 127.0.0.3, under a code page other than 1251), a Cyrillic
# line received (also while another program is active, with its balloon in the notification
# area, gone once the window is active again; none while a box of the program's is up), the
# empty-field dialog, a refused send (10061), a send that arrives, a close asked for
# during a send that hangs, a turn-on while another program holds port 8080, the exit command,
# keys pressed during a send that fails, which leave its error box to a key pressed once it is up,
# and Alt+F4 among them, a close that comes after the box,
# and the layout at 144 dpi; each run ends with code 0. All with wine's own fonts (fonts-wine),
# then the layouts again with the system's fonts alone. Then the send's wait in a window of its
# own (wait_test.exe), which needs the foreground of a display.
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

# The peer address the sends go to is this copy's own receiver, through an address of its own
# that a Cyrillic name stands for: refused, or unanswered, while a rule for it stands. All
# loopback, in this namespace alone.
# One transaction, so no retried SYN finds the peer open while one rule gives way to the other.
peer_rule() {  # peer_rule reject|drop
    local verdict=drop
    [ "$1" = reject ] && verdict="reject with tcp reset"
    nft -f - <<RULES
table inet tarnel_test
delete table inet tarnel_test
table inet tarnel_test {
    chain input {
        type filter hook input priority 0;
        ip daddr 127.0.0.3 tcp dport 8080 $verdict
    }
}
RULES
}
ended_with() {  # ended_with PID CODE
    local status=0
    wait "$1" || status=$?
    echo "tarnel.exe ended with code $status"
    [ "$status" -eq "$2" ]
}
command -v nft >/dev/null || { echo "SKIPPED: nft is not installed" >&2; exit 77; }
# Where Debian's fonts-wine puts wine's own fonts.
wine_fonts=/usr/share/wine/fonts
[ -f "$wine_fonts/tahoma.ttf" ] || { echo "SKIPPED: wine's own fonts (fonts-wine) are not installed" >&2; exit 77; }

driver() { wine "$out/window_driver.exe" "$@" </dev/null; }
# The display's dots per inch, as the system's display settings set them; read at a program's start.
set_dpi() { wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null </dev/null; }
# The greeting, the layout at DPI and the menu bar's titles whole on one row, then a close.
layout_session() {  # layout_session DPI TEXT_HEIGHT
    set_dpi "$1"
    wine "$out/tarnel.exe" </dev/null &
    tarnel=$!
    driver greeting
    driver layout "$2"
    driver menu-bar-fits
    driver close
    ended_with "$tarnel" 0
    set_dpi 96
}

# With the system's fonts alone: wine's own hidden under an empty folder, in a mount namespace and
# a prefix of their own.
if [ "${TARNEL_WINE_FONTS:-}" = hidden ]; then
    mkdir -p "$out/wine/no-fonts"
    mount --bind "$out/wine/no-fonts" "$wine_fonts"
    start_wine_session "$out/wine/window-test-system-fonts"
    driver wine-fonts no
    layout_session 96 13
    layout_session 144 20
    exit
fi

# wine 8 on Debian does not look where fonts-wine puts its fonts: the prefix gets them, as a
# Windows has its own in its Fonts folder.
start_wine_session "$out/wine/window-test"
ln -sf "$wine_fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
driver wine-fonts yes
set_dpi 96

peer_rule reject
wine "$out/tarnel.exe" </dev/null &
tarnel=$!
driver greeting
driver layout 13
driver menu-bar-fits
# wine's ANSI code page follows LC_CTYPE (C.UTF-8 gives 1252): a name handed over in Windows-1251
# would not be found.
driver turn-on "бухгалтерия"
driver receive "Привет, Фенро! №1 ёЁ"
driver receive-while-inactive "пока другой впереди"
driver balloon-while-inactive "заметь меня"
driver no-balloon-while-box "при открытом окне"
driver send-empty
driver send-refused "тест"
nft delete table inet tarnel_test
driver send-arrives "тест"
# Held up until the rule goes; the connect's next try then gets through.
peer_rule drop
driver close-during-send "ещё раз"
nft delete table inet tarnel_test
driver send-ends
ended_with "$tarnel" 0

# Keys during a send that fails: the connect waits, unanswered, while they are pressed; then the
# peer refuses, and the connect's next try fails with the box.
wine "$out/tarnel.exe" </dev/null &
tarnel=$!
driver greeting
driver turn-on 127.0.0.3
for keys in "Return" "Space" "a b Space c d" "F10 Down Down Down Return"; do
    echo "keys during a send that fails: $keys"
    peer_rule drop
    driver keys-during-send "$keys"
    peer_rule reject
    driver failed-send-box
    driver receive "после «$keys»"
done
# Alt+F4 asks for a close, which comes after the box.
peer_rule drop
driver keys-during-send "Alt+F4"
peer_rule reject
driver failed-send-box closes
nft delete table inet tarnel_test
ended_with "$tarnel" 0

wine "$out/wait_test.exe" </dev/null

# Port 8080 held by another program: turn-on fails and can be tried again; then the exit
# command, which has no receiver to stop.
python3 -c 'import socket, time
s = socket.socket(); s.bind(("0.0.0.0", 8080)); s.listen(); print("listening", flush=True)
time.sleep(120)' > "$out/holder.out" &
holder=$!
wait_until_listening() { for ((i = 0; i < 300; i++)); do grep -q listening "$out/holder.out" && return; sleep 0.1; done; return 1; }
wait_until_listening
wine "$out/tarnel.exe" </dev/null &
tarnel=$!
driver greeting
driver bind-taken
driver exit
ended_with "$tarnel" 0
kill "$holder"

# At 144 dots per inch the text is 20 pixels high instead of 13, and the layout follows.
layout_session 144 20

TARNEL_WINE_FONTS=hidden unshare -m "$0" "$@"
