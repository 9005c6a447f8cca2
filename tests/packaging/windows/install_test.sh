#!/usr/bin/env bash
# The Windows installer under wine, in a prefix and a home of its own, on a virtual display (the
# program runs during parts of it):
#   install_test.sh SETUP_EXE WORK_DIR BUILD_DIR
# Over an older install: a silent upgrade while that older copy runs, and while a copy started
# from elsewhere runs, each stops with code 2 and changes nothing; so does an interactive one
# whose box, Tarnel must be closed, is answered Retry (it comes again) and then Cancel. With none
# running, the upgrade replaces the program, keeps one entry among the installed programs and
# runs netsh, by its full path, for the firewall rule on private and domain networks. A silent
# uninstall while the new copy runs stops the same way; an interactive one goes on once the copy
# has been closed and Retry answered; one waited for as the README says takes everything away
# before it returns. Nothing lands outside the prefix.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../../..")
source "$here/../../app/win32/wine_session.sh"

if [ -z "${DISPLAY:-}" ] || [ "${TARNEL_ON_DISPLAY:-}" != 1 ]; then
    TARNEL_ON_DISPLAY=1 exec "$root/tests/support/with-display.sh" xvfb "$0" "$@"
fi
setup=$(realpath "${1:?setup.exe}")
work=$(realpath -m "${2:?work folder}")
build=$(realpath "${3:?build-windows folder}")

readonly uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnel'
readonly kPatienceSeconds=60
failures=0
check() {  # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
wait_until() {  # wait_until COMMAND...: up to kPatienceSeconds
    for ((i = 0; i < kPatienceSeconds * 10; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}
absent() { [ ! -e "$1" ]; }
key_present() { wine reg query "$uninstall_key" >/dev/null 2>&1 </dev/null; }
key_absent() { ! key_present; }
exits_with() {  # exits_with CODE COMMAND...
    local expected=$1 status=0
    shift
    "$@" </dev/null >/dev/null 2>&1 || status=$?
    echo "  ended with code $status"
    [ "$status" -eq "$expected" ]
}
# A background process's exit code once it ends; one still running after the patience (a box
# that no one answers keeps it open) is ended.
has_ended() { [ ! -e "/proc/$1" ] || grep -q '^State:.*Z' "/proc/$1/status"; }
ended_with() {  # ended_with CODE PID
    local status=0
    wait_until has_ended "$2" || kill "$2"
    wait "$2" || status=$?
    echo "  ended with code $status"
    [ "$status" -eq "$1" ]
}
# Everything of the prefix that names the program: its files and its registry entries. The
# users' profiles are taken out first: a user called, say, tarnel-ci has a profile by that name.
traces() {
    local profile profiles=(-e "")
    for profile in "$WINEPREFIX/drive_c/users"/*; do profiles+=(-e "s#users(/|\\\\\\\\)$(basename "$profile")#users\\1<user>#gI"); done
    { (cd "$WINEPREFIX/drive_c" && find . -iname '*tarnel*' | grep -v -i '/temp/' || true)
      wine reg export 'HKLM\Software' "$work/hklm.reg" /y >/dev/null 2>&1 </dev/null
      iconv -f UTF-16LE -t UTF-8 "$work/hklm.reg"; } | sed -E "${profiles[@]}" | grep -i 'tarnel' || true
}
# What an install leaves: the files with their contents, the shortcut, the installed programs'
# entry with its values, and the calls to netsh.
install_state() {
    (cd "$WINEPREFIX/drive_c" && find "Program Files/Tarnel" -type f -exec sha256sum {} + 2>/dev/null | sort || true)
    ls "$shortcut" 2>/dev/null || true
    wine reg query "$uninstall_key" </dev/null 2>/dev/null | tr -d '\r' || true
    cat "$netsh_log" 2>/dev/null || true
}
# A copy of the program, started from PATH and running once its greeting shows. A search
# ends on the X error of a window that goes while it looks, so each is a try of its own.
greeting_shows() { xdotool search --onlyvisible --name '^Tarnel$' >/dev/null 2>&1; }
start_copy() {
    wine "$1" </dev/null >/dev/null 2>&1 &
    copy_pid=$!
    wait_until greeting_shows
}
# Ended as Windows ends a program (taskkill), and waited for until wine lists it no more: a kill
# of its Unix process alone leaves wine a moment in which the exe is still held, and the next
# install then fails to write it.
copy_gone() {
    local status=0
    wine taskkill /f /im tarnel.exe </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 128 ]  # no such process
}
stop_copy() {
    wait_until copy_gone
    wait "$copy_pid" 2>/dev/null || true
}
# While a copy started from EXE runs, COMMAND stops with code 2 and changes nothing.
refused_while_running() {  # refused_while_running EXE COMMAND...
    local exe=$1 before
    shift
    check "a copy runs" start_copy "$exe"
    before=$(install_state)
    check "stops with code 2" exits_with 2 "$@"
    check "  and changes nothing" [ "$(install_state)" = "$before" ]
    stop_copy
}
# The uninstall as the README tells to wait for it, in a batch file for cmd; /S or nothing.
write_uninstall_batch() {  # write_uninstall_batch [/S]
    printf '%s\r\n' \
        'copy "%ProgramFiles%\Tarnel\uninstall.exe" "%TEMP%\tarnel-uninstall.exe" >nul' \
        "start \"\" /wait \"%TEMP%\\tarnel-uninstall.exe\" ${1:-} _?=%ProgramFiles%\\Tarnel" \
        'set status=%ERRORLEVEL%' \
        'del "%TEMP%\tarnel-uninstall.exe"' \
        'exit /b %status%' >"$drive_c/uninstall-and-wait.cmd"
}
uninstall_and_wait() {  # uninstall_and_wait [/S]
    write_uninstall_batch "$@"
    wine cmd /c 'C:\uninstall-and-wait.cmd'
}
# The interactive installer's buttons, pressed from another process.
press() {  # press CAPTION BUTTON [MESSAGE]
    wine "$build/installer_driver.exe" "$@" </dev/null
}

rm -rf "$work"
# wine's own home and XDG folders, so that what it writes for the user can be seen (and does not
# land in the user's own); wine's desktop integration is off, as it is no part of the installer.
home=$work/home
mkdir -p "$home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$work/runtime
start_wine_session "$work/prefix"
drive_c=$WINEPREFIX/drive_c
programs="$drive_c/Program Files/Tarnel"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnel.lnk"
check "no trace of the program before the install" [ -z "$(traces)" ]

# netsh, where Windows keeps it, records the command lines it is given.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;netsh.exe=n"
cp "$build/netsh_recorder.exe" "$drive_c/windows/system32/netsh.exe"
netsh_log=$work/netsh.log
TARNEL_NETSH_LOG=$(winepath -w "$netsh_log")
export TARNEL_NETSH_LOG
downloads=$drive_c/downloads
mkdir -p "$downloads"
cp "$setup" "$downloads/tarnel-setup.exe"

# An older release: version 0.9.0, from before the running-copy mark (the same program, its mark
# renamed), so only its exe being in use shows that it runs.
older=$work/older
mkdir -p "$older/stage"
perl -0777 -pe 's/R\0u\0n\0n\0i\0n\0g\0/E\0a\0r\0l\0i\0e\0r\0/' "$build/tarnel.exe" >"$older/stage/tarnel.exe"
cp "$build/package/README.txt" "$build/package/LICENSE" "$older/stage/"
makensis -V1 -DVERSION=0.9.0 -DSTAGE="$older/stage" -DOUTFILE="$downloads/tarnel-0.9.0-setup.exe" \
    "$root/packaging/windows/tarnel.nsi"
check "the older release installs" exits_with 0 wine "$downloads/tarnel-0.9.0-setup.exe" /S
check "  its exe" cmp -s "$older/stage/tarnel.exe" "$programs/tarnel.exe"

echo "An upgrade while the older copy runs"
refused_while_running "$programs/tarnel.exe" wine "$downloads/tarnel-setup.exe" /S

echo "An upgrade while a copy from elsewhere runs"
mkdir -p "$drive_c/unpacked"
cp "$build/tarnel.exe" "$drive_c/unpacked/"
refused_while_running "$drive_c/unpacked/tarnel.exe" wine "$downloads/tarnel-setup.exe" /S

echo "An interactive upgrade while the older copy runs"
check "a copy runs" start_copy "$programs/tarnel.exe"
before=$(install_state)
wine "$downloads/tarnel-setup.exe" </dev/null >/dev/null 2>&1 &
setup_pid=$!
check "the folder page's Install" press "Tarnel Setup" Install
check "the box that Tarnel must be closed, Retry" press "Tarnel Setup" Retry "Tarnel is running."
check "  it comes again, Cancel" press "Tarnel Setup" Cancel "Tarnel is running."
check "  ends with code 2" ended_with 2 "$setup_pid"
check "  and changes nothing" [ "$(install_state)" = "$before" ]
stop_copy

echo "An upgrade with no copy running"
rm -f "$netsh_log"
check "succeeds" exits_with 0 wine "$downloads/tarnel-setup.exe" /S
check "  the new exe" cmp -s "$build/tarnel.exe" "$programs/tarnel.exe"
for file in README.txt LICENSE uninstall.exe; do
    check "  installed: $file" [ -f "$programs/$file" ]
done
check "  the Start-menu shortcut" [ -f "$shortcut" ]
entries=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r')
check "  one entry among the installed programs" [ "$(grep -c 'DisplayName.*Tarnel' <<<"$entries")" -eq 1 ]
check "  with the new version" \
    bash -c "wine reg query '$uninstall_key' /v DisplayVersion </dev/null 2>/dev/null | tr -d '\r' | grep -q 'REG_SZ *$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)\$'"
check "  and a silent uninstall" \
    bash -c "wine reg query '$uninstall_key' /v QuietUninstallString </dev/null 2>/dev/null | grep -q '/S'"
expected_netsh='"C:\windows\system32\netsh.exe" advfirewall firewall delete rule name="Tarnel"
"C:\windows\system32\netsh.exe" advfirewall firewall add rule name="Tarnel" dir=in action=allow program="C:\Program Files\Tarnel\tarnel.exe" protocol=TCP localport=8080 profile=private,domain enable=yes'
check "  the firewall rule, on private and domain networks, by netsh's full path" \
    [ "$(tr -d '\r' <"$netsh_log")" = "$expected_netsh" ]
[ "$(tr -d '\r' <"$netsh_log")" = "$expected_netsh" ] || cat "$netsh_log"
check "  the README's title underlined to its length" \
    bash -c "sed -n '1{s/^\xef\xbb\xbf//;p};2p' '$programs/README.txt' | tr -d '\r' | awk 'NR == 1 { n = length } NR == 2 { exit !(length == n && /^=+\$/) }'"
check "  the installed program runs" \
    bash -c "wine '$programs/tarnel.exe' --version </dev/null | tr -d '\r' | grep -qx 'tarnel [0-9.]*'"

echo "An uninstall while the new copy runs"
refused_while_running "$programs/tarnel.exe" uninstall_and_wait /S

echo "An interactive uninstall while the new copy runs, closed meanwhile"
check "a copy runs" start_copy "$programs/tarnel.exe"
write_uninstall_batch
wine cmd /c 'C:\uninstall-and-wait.cmd' </dev/null >/dev/null 2>&1 &
uninstall_pid=$!
check "the confirmation's Uninstall" press "Tarnel Uninstall" Uninstall
check "the box that Tarnel must be closed" press "Tarnel Uninstall" "" "Tarnel is running."
stop_copy
check "  Retry once it is closed" press "Tarnel Uninstall" Retry "Tarnel is running."
check "  Close" press "Tarnel Uninstall" Close
check "  ends with code 0" ended_with 0 "$uninstall_pid"
check "  the program's folder is gone" absent "$programs"
check "  no longer listed among the installed programs" key_absent

echo "A new install, then an uninstall with no copy running, waited for"
check "the install succeeds" exits_with 0 wine "$downloads/tarnel-setup.exe" /S
rm -rf "$netsh_log" "$downloads" "$drive_c/unpacked"
check "the uninstall succeeds" exits_with 0 uninstall_and_wait /S
check "  the program's folder is gone at its return" absent "$programs"
check "  the shortcut is gone" absent "$shortcut"
check "  no longer listed among the installed programs" key_absent
check "  the firewall rule is removed" \
    [ "$(tr -d '\r' <"$netsh_log")" = '"C:\windows\system32\netsh.exe" advfirewall firewall delete rule name="Tarnel"' ]
after=$(traces)
check "  nothing of the program is left behind" [ -z "$after" ]
[ -z "$after" ] || echo "$after"

outside=$(find "$home" "$work/runtime" -mindepth 1 ! -type d)
check "nothing lands in wine's home or XDG folders" [ -z "$outside" ]
[ -z "$outside" ] || echo "$outside"
exit $((failures > 0))
