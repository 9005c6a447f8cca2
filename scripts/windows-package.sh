#!/usr/bin/env bash
# The Windows deliverables, from the Windows build's tarnel.exe (`make windows-package` builds it):
#   scripts/windows-package.sh [BUILD_DIR]     (default build-windows)
# gives BUILD_DIR/tarnel-<version>-win64.zip (tarnel.exe, README.txt, LICENSE) and
# BUILD_DIR/tarnel-<version>-setup.exe (NSIS, 64-bit). An exe that needs more than system DLLs
# is not packaged.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-windows}")
version=$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)

[ -f "$out/tarnel.exe" ] || { echo "no $out/tarnel.exe: run make windows first" >&2; exit 1; }
"$root/scripts/check-windows-imports.sh" "$out/tarnel.exe" >/dev/null

# What both carry, with Windows line ends for the texts.
stage=$out/package
rm -rf "$stage"
mkdir -p "$stage"
cp "$out/tarnel.exe" "$stage/"
# A byte-order mark: Notepad before Windows 10 reads UTF-8 only with one.
{ printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/; s/\$/\r/" "$root/packaging/windows/README.txt"; } >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE"

zip_file=$out/tarnel-$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -X -9 "$zip_file" tarnel.exe README.txt LICENSE)

makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/tarnel-$version-setup.exe" \
    "$root/packaging/windows/tarnel.nsi"
echo "$zip_file"
echo "$out/tarnel-$version-setup.exe"
