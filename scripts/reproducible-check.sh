#!/usr/bin/env bash
# Builds tarnel.exe, the zip, the installer and the .deb twice, each time in a clean copy of this
# tree, and compares them byte for byte (scripts/compare-deliveries.sh: diffoscope's account of
# any difference). The two builds differ as far as a build may without changing what it makes:
# their folders (and the length of their paths), time zones, umasks, locales and home folders,
# and the hour they run at. Both take the same SOURCE_DATE_EPOCH, this tree's.
#   reproducible-check.sh WORK_DIR [JOBS]
# Prints how long each part took. Exit 0 when all four are the same in both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:?work folder}")
jobs=${2:-4}
SOURCE_DATE_EPOCH=$("$root/scripts/source-date-epoch.sh")
export SOURCE_DATE_EPOCH
version=$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
deb=tarnel_${version}_$(dpkg --print-architecture).deb
deliveries=(build-windows/tarnel.exe "build-windows/tarnel-$version-win64.zip"
            "build-windows/tarnel-$version-setup.exe" "$deb")

timed() {  # timed WHAT COMMAND...: the command, then how long it took
    local what=$1 start=$SECONDS
    shift
    "$@"
    echo "time: $what: $((SECONDS - start)) s"
}

# One build of all four in a fresh copy at TREE, as a user at TZ, UMASK and LOCALE would run it.
build_in() {  # build_in TREE TZ UMASK LOCALE
    local tree=$1
    "$root/scripts/copy-tree.sh" "$tree"
    mkdir -p "$tree.home"
    (
        cd "$tree"
        umask "$3"
        export TZ=$2 LANG=$4 LC_ALL=$4 HOME=$tree.home
        timed "the Windows build in $tree" \
            bash -c "make -s build-windows/build.ninja >/dev/null &&
                     cmake --build build-windows -j $jobs --target tarnel >/dev/null &&
                     ./scripts/windows-package.sh build-windows >/dev/null"
        timed "the Debian package in $tree" \
            bash -c "./scripts/build-package.sh $version build-package $jobs >build-package.log 2>&1" ||
            { tail -40 build-package.log; exit 1; }
        # Each checksum file reads back as sha256sum -c reads it.
        (cd build-windows && sha256sum --quiet -c SHA256SUMS) && sha256sum --quiet -c SHA256SUMS
    )
}

rm -rf "$work"
start=$SECONDS
# The variations Debian's rebuilder makes, as far as they need no root and no locales installed.
build_in "$work/first/tarnel" GMT+12 0022 C
build_in "$work/second/a/longer/path/tarnel-$version" GMT-14 0002 C.UTF-8
echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"
status=0
"$root/scripts/compare-deliveries.sh" "$work/first/tarnel" "$work/second/a/longer/path/tarnel-$version" \
    "${deliveries[@]}" || status=$?
echo "time: reproducible-check in all: $((SECONDS - start)) s"
exit $status
