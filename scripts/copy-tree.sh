#!/usr/bin/env bash
# Copies the source tree into DEST as a clone has it: no .git, no build folders, no built package
# or its checksums.
# Usage: copy-tree.sh DEST
set -euo pipefail
dest=${1:?usage: $0 DEST}
mkdir -p "$dest"
dest=$(realpath "$dest")
cd "$(dirname "$0")/.."
tar -cf - --exclude=./.git --exclude='./build*' --exclude='./tarnel_*.deb' --exclude=./SHA256SUMS . | tar -xf - -C "$dest"
