#!/usr/bin/env bash
# Compares the deliveries of two builds byte for byte: one line per file with its SHA-256 in each,
# and for each that differs, diffoscope's account of where.
#   compare-deliveries.sh DIR_A DIR_B FILE...     (FILE relative to both)
# Exit 0 when every file is the same in both, 1 otherwise.
set -euo pipefail
a=${1:?first build}
b=${2:?second build}
shift 2
sha256() { if [ -f "$1" ]; then sha256sum "$1" | cut -d' ' -f1; else echo "(missing)"; fi; }
differing=()
for file in "$@"; do
    sum_a=$(sha256 "$a/$file")
    sum_b=$(sha256 "$b/$file")
    verdict=same
    [ "$sum_a" = "$sum_b" ] && [ "$sum_a" != "(missing)" ] || { verdict=DIFFERENT; differing+=("$file"); }
    printf '%-28s %s  %s  %s\n' "$(basename "$file")" "$sum_a" "$sum_b" "$verdict"
done
[ ${#differing[@]} -eq 0 ] && exit 0
readonly kAccountBytes=65536
account=$(mktemp)
trap 'rm -f "$account"' EXIT
for file in "${differing[@]}"; do
    echo
    echo "======== diffoscope $a/$file $b/$file"
    if [ -f "$a/$file" ] && [ -f "$b/$file" ]; then
        # Its own status is 1 for "they differ", which is known by now. Past its start, an
        # account of a compressed file is a hex dump of no more use than the start.
        diffoscope --no-progress "$a/$file" "$b/$file" >"$account" 2>&1 || true
        head -c "$kAccountBytes" "$account"
        size=$(stat -c %s "$account")
        [ "$size" -le "$kAccountBytes" ] || printf '\n[the account goes on for %d bytes more]\n' $((size - kAccountBytes))
    fi
done
echo
echo "not reproducible: ${differing[*]}" >&2
exit 1
