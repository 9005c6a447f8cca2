#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree and puts tarnel_<version>_<arch>.deb at
# the root. dpkg-buildpackage writes its results beside the source, so the copy keeps them out of
# the folder the tree sits in. Usage: build-package.sh OUT_DIR JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
jobs=${2:-4}

rm -rf "$out"
mkdir -p "$out/src"
tar -cf - --exclude=./.git --exclude='./build*' --exclude='./tarnel_*.deb' . | tar -xf - -C "$out/src"
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage --build=binary --no-sign)

deb=$(cd "$out" && ls tarnel_*_*.deb)
cp "$out/$deb" .
echo "built $deb"
