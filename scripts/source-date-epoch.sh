#!/usr/bin/env bash
# The one time every delivery carries, in seconds since 1970: SOURCE_DATE_EPOCH where it is set,
# else the last commit's, else (a tree without its history) the changelog's last entry.
#   source-date-epoch.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
elif git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" log -1 --format=%ct
else
    date -d "$(sed -n 's/^ -- .*>  //p' "$root/debian/changelog" | head -1)" +%s
fi
