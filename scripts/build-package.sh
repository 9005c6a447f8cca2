#!/usr/bin/env bash
# Builds the Debian package from a copy of the source tree and puts tarnel_<version>_<arch>.deb at
# the root, with its SHA256SUMS. dpkg-buildpackage writes its results beside the source, so the copy keeps them out of
# the folder the tree sits in. Usage: build-package.sh VERSION OUT_DIR JOBS
set -euo pipefail
cd "$(dirname "$0")/.."
version=$1
out=$2
jobs=${3:-4}

# dpkg takes the version from the changelog: it must be the project's.
./scripts/check-versions.sh "$version"

rm -rf "$out"
./scripts/copy-tree.sh "$out/src"
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage --build=binary --no-sign)

deb=tarnel_${version}_$(dpkg --print-architecture).deb
cp "$out/$deb" .
sha256sum "$deb" >SHA256SUMS
echo "built $deb"
