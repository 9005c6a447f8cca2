#!/usr/bin/env bash
# The Windows deliverables, from the Windows build's tarnel.exe (`make windows-package` builds it):
#   scripts/windows-package.sh [BUILD_DIR]     (default build-windows)
# gives BUILD_DIR/tarnel-<version>-win64.zip (tarnel.exe, README.txt, LICENSE),
# BUILD_DIR/tarnel-<version>-setup.exe (NSIS, 64-bit), their SHA256SUMS, and the winget and Scoop
# manifests in BUILD_DIR/manifests. An exe that needs more than system DLLs is not packaged.
#
# The same tree gives the same bytes: every time in them is SOURCE_DATE_EPOCH (the last commit's
# unless set), whatever the clock, time zone, umask, locale or folder of the build.
# With SIGN_PKCS12 set, tarnel.exe is signed before it is packed, and so are the installer and
# its uninstaller (scripts/sign-windows.sh says how). DOWNLOAD_URL is where the two files will be
# published, for the manifests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build-windows}")
version=$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH

# makensis runs the signing command in the script's folder: the key's paths must not be relative.
[ -z "${SIGN_PKCS12:-}" ] || export SIGN_PKCS12=$(realpath "$SIGN_PKCS12")
[ -z "${SIGN_PASSWORD_FILE:-}" ] || export SIGN_PASSWORD_FILE=$(realpath "$SIGN_PASSWORD_FILE")

zip_file=$out/tarnel-$version-win64.zip
setup_file=$out/tarnel-$version-setup.exe
# Nothing of an earlier run is left to pass for this one's, should this one fail.
rm -rf "$zip_file" "$setup_file" "$out/SHA256SUMS" "$out/manifests"

[ -f "$out/tarnel.exe" ] || { echo "no $out/tarnel.exe: run make windows first" >&2; exit 1; }
"$root/scripts/check-windows-imports.sh" "$out/tarnel.exe" >/dev/null
# The linker writes SOURCE_DATE_EPOCH into the PE header; another stamp means an exe linked at
# another time, or for another commit.
pe_header=$(od -An -tu4 -j 60 -N4 "$out/tarnel.exe" | tr -d ' ')
stamp=$(od -An -tu4 -j $((pe_header + 8)) -N4 "$out/tarnel.exe" | tr -d ' ')
if [ "$stamp" != "$SOURCE_DATE_EPOCH" ]; then
    echo "$out/tarnel.exe carries the time $stamp, not SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH: make windows links it anew" >&2
    exit 1
fi

# What both carry, with Windows line ends for the texts.
stage=$out/package
rm -rf "$stage"
mkdir -p "$stage"
cp "$out/tarnel.exe" "$stage/"
[ -z "${SIGN_PKCS12:-}" ] || "$root/scripts/sign-windows.sh" "$stage/tarnel.exe"
# A byte-order mark: Notepad before Windows 10 reads UTF-8 only with one.
{ printf '\xef\xbb\xbf'; sed "s/@VERSION@/$version/; s/\$/\r/" "$root/packaging/windows/README.txt"; } >"$stage/README.txt"
sed 's/$/\r/' "$root/LICENSE" >"$stage/LICENSE"
# Both archives keep each file's time and the zip its mode: the same ones in every build.
chmod 0644 "$stage"/*
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*

# zip writes local times (DOS has no time zone), so UTC; -X leaves out the extra fields (Unix
# owner, exact times); the order is the command line's.
(cd "$stage" && TZ=UTC zip -q -X -9 "$zip_file" tarnel.exe README.txt LICENSE)

nsis=(-V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$setup_file")
[ -z "${SIGN_PKCS12:-}" ] || nsis+=(-DSIGN="$root/scripts/sign-windows.sh")
makensis "${nsis[@]}" "$root/packaging/windows/tarnel.nsi"

(cd "$out" && sha256sum "$(basename "$zip_file")" "$(basename "$setup_file")" >SHA256SUMS)
"$root/scripts/windows-manifests.sh" "$version" "$zip_file" "$setup_file" "$out/manifests"
echo "$zip_file"
echo "$setup_file"
echo "$out/SHA256SUMS"
