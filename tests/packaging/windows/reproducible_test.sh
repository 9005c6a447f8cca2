#!/usr/bin/env bash
# The Windows deliveries are the same bytes however the build is run: packed twice from the same
# tarnel.exe, at different paths, time zones, umasks and locales, the zip and the installer come
# out identical, the zip's entries in a fixed order, dated SOURCE_DATE_EPOCH, with no extra
# fields. A build that takes its own time instead is caught by the comparison that
# `make reproducible-check` makes, with diffoscope's account of the difference.
#   reproducible_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "${1:?build folder}")
work=$(realpath -m "${2:?work folder}")
root=$(realpath "$(dirname "$(realpath "$0")")/../../..")
version=$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$("$root/scripts/source-date-epoch.sh")}
unset SIGN_PKCS12
deliveries=(package/tarnel.exe "tarnel-$version-win64.zip" "tarnel-$version-setup.exe")

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
package() {  # package DIR TZ UMASK LOCALE
    mkdir -p "$1"
    cp "$build/tarnel.exe" "$1/"
    (umask "$3" && TZ=$2 LC_ALL=$4 "$root/scripts/windows-package.sh" "$1" >"$1.log" 2>&1) ||
        { cat "$1.log"; exit 1; }
}

rm -rf "$work"
package "$work/first" GMT+12 0022 C
package "$work/second/at/a/longer/path" GMT-14 0002 C.UTF-8
"$root/scripts/compare-deliveries.sh" "$work/first" "$work/second/at/a/longer/path" "${deliveries[@]}" \
    >"$work/same.log" 2>&1 || fail "two packings of one exe differ: $(cat "$work/same.log")"

/usr/bin/python3 - "$work/first/tarnel-$version-win64.zip" "$SOURCE_DATE_EPOCH" <<'PY' || fail "the zip's entries"
import calendar, sys, zipfile
entries = zipfile.ZipFile(sys.argv[1]).infolist()
assert [e.filename for e in entries] == ["tarnel.exe", "README.txt", "LICENSE"], entries
for e in entries:
    # DOS keeps even seconds only.
    assert abs(calendar.timegm(e.date_time + (0, 0, 0)) - int(sys.argv[2])) <= 1, (e.filename, e.date_time)
    assert e.extra == b"", (e.filename, e.extra)
    assert e.external_attr >> 16 == 0o100644, (e.filename, oct(e.external_attr >> 16))
PY

# A build that takes its own time: the linker's stamp in the exe's header and the packing's
# file times are both the clock's.
now=$(( $(date +%s) + 86400 ))
stamped=$work/stamped
mkdir -p "$stamped"
cp "$build/tarnel.exe" "$stamped/"
pe_header=$(od -An -tu4 -j 60 -N4 "$stamped/tarnel.exe" | tr -d ' ')
printf "$(printf '\\%03o' $((now & 255)) $((now >> 8 & 255)) $((now >> 16 & 255)) $((now >> 24 & 255)))" |
    dd of="$stamped/tarnel.exe" bs=1 seek=$((pe_header + 8)) conv=notrunc status=none
SOURCE_DATE_EPOCH=$now "$root/scripts/windows-package.sh" "$stamped" >"$stamped.log" 2>&1 ||
    { cat "$stamped.log"; exit 1; }
if "$root/scripts/compare-deliveries.sh" "$work/first" "$stamped" "${deliveries[@]}" >"$work/differ.log" 2>&1; then
    fail "a build that embeds its time passes the comparison"
fi
for file in "${deliveries[@]}"; do
    grep -qE "^$(basename "$file") +[0-9a-f]{64}  [0-9a-f]{64}  DIFFERENT$" "$work/differ.log" ||
        fail "$file is not reported as different"
    # diffoscope's account: both files named, then what differs in them.
    grep -qF -- "--- $work/first/$file" "$work/differ.log" && grep -qF -- "+++ $stamped/$file" "$work/differ.log" ||
        fail "no diffoscope account of $file"
done
# In the zip, diffoscope shows the entries' dates: zipinfo's line for tarnel.exe from each.
listed() { zipinfo "$1/tarnel-$version-win64.zip" tarnel.exe; }
grep -qF -- "-$(listed "$work/first")" "$work/differ.log" && grep -qF -- "+$(listed "$stamped")" "$work/differ.log" ||
    fail "diffoscope does not show the zip's dates"

if [ "$failures" -eq 0 ]; then
    echo "ok: reproducible deliveries; a build that takes its own time is caught (the account's start):"
    head -60 "$work/differ.log"
else
    cat "$work/differ.log"
fi
exit $((failures > 0))
