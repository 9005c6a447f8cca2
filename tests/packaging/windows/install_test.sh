#!/usr/bin/env bash
# The Windows installer under wine, in a prefix of its own: a silent install puts the program,
# its Start-menu shortcut and its entry among the installed programs in place, the installed
# program runs, and a silent uninstall takes every one of them away again.
#   install_test.sh SETUP_EXE WORK_DIR
set -euo pipefail
setup=$(realpath "${1:?setup.exe}")
work=$(realpath -m "${2:?work folder}")
here=$(dirname "$(realpath "$0")")
source "$here/../../app/win32/wine_session.sh"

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
# Everything of the prefix that names the program: its files and its registry entries. The
# users' profiles are taken out first: a user called, say, tarnel-ci has a profile by that name.
traces() {
    local profile profiles=(-e "")
    for profile in "$WINEPREFIX/drive_c/users"/*; do profiles+=(-e "s#users(/|\\\\\\\\)$(basename "$profile")#users\\1<user>#gI"); done
    { (cd "$WINEPREFIX/drive_c" && find . -iname '*tarnel*' | grep -v -i '/temp/' || true)
      wine reg export 'HKLM\Software' "$work/hklm.reg" /y >/dev/null 2>&1 </dev/null
      iconv -f UTF-16LE -t UTF-8 "$work/hklm.reg"; } | sed -E "${profiles[@]}" | grep -i 'tarnel' || true
}

rm -rf "$work"
mkdir -p "$work"
start_wine_session "$work/prefix"
drive_c=$WINEPREFIX/drive_c
programs="$drive_c/Program Files/Tarnel"
shortcut="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarnel.lnk"
before=$(traces)
check "no trace of the program before the install" [ -z "$before" ]

wine "$setup" /S </dev/null
for file in tarnel.exe README.txt LICENSE uninstall.exe; do
    check "installed: $file" [ -f "$programs/$file" ]
done
check "the Start-menu shortcut" [ -f "$shortcut" ]
check "listed among the installed programs" key_present
check "with a display name and a silent uninstall" \
    bash -c "wine reg query '$uninstall_key' </dev/null 2>/dev/null | tr -d '\r' | grep -q 'DisplayName.*Tarnel' &&
             wine reg query '$uninstall_key' /v QuietUninstallString </dev/null 2>/dev/null | grep -q '/S'"
check "the installed program runs" \
    bash -c "wine '$programs/tarnel.exe' --version </dev/null | tr -d '\r' | grep -qx 'tarnel [0-9.]*'"

# The uninstaller runs from a copy of itself in the temporary folder, and ends after its start.
wine "$programs/uninstall.exe" /S </dev/null
check "the program's folder is gone" wait_until absent "$programs"
check "the shortcut is gone" absent "$shortcut"
check "no longer listed among the installed programs" wait_until key_absent
after=$(traces)
check "nothing of the program is left behind" [ -z "$after" ]
[ -z "$after" ] || echo "$after"
exit $((failures > 0))
