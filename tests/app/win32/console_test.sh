#!/usr/bin/env bash
# The command line's text where wine lets it be seen: UTF-8 into a pipe, and Unicode into the
# console of the program that started it (cmd's `start /wait`, on a terminal of its own made by
# script(1)), where bytes would be read in the console's own code page.
#   console_test.sh TARNEL_EXE
set -euo pipefail
exe=$(realpath "${1:?tarnel.exe}")
# wine reads the arguments, and writes its console to the terminal, in the locale's encoding.
export LC_ALL=C.UTF-8
refusal="tarnel: Unknown option 'привет'."
fail() { echo "FAILED: $*"; exit 1; }

status=0
err=$(wine "$exe" --привет 2>&1 >/dev/null </dev/null) || status=$?
[ "$status" -eq 2 ] || fail "into a pipe, exit code $status, not 2"
[ "$(head -n 1 <<<"$err")" = "$refusal" ] || fail "into a pipe: $(head -n 1 <<<"$err" | od -c | head -n 3)"
echo "ok: a pipe gets the refusal in UTF-8, code 2"

out=$(wine "$exe" /? 2>/dev/null </dev/null) || fail "/? ended with code $?"
[[ $out == "Usage: tarnel [options]"* ]] || fail "/? printed: $out"
echo "ok: /? prints the usage, code 0"

cd "$(dirname "$exe")"
# Its exit code is the refusal's, 2, whatever the console shows.
shown=$(timeout 120 script -qec "wine cmd /c start /wait $(basename "$exe") --привет" /dev/null </dev/null |
        tr -d '\r') || true
grep -qF "$refusal" <<<"$shown" || fail "the console shows: $(grep -a Unknown <<<"$shown" | od -c | head -n 3)"
echo "ok: the console of the program that started it shows the refusal as written"
