#!/usr/bin/env bash
# Runs `make test` as a newcomer would on a fresh Debian SUITE (trixie, bookworm): as root in a
# clean root of that release, from a copy of this tree, with make as the only package added first;
# make test installs the rest. The root is made and kept as scripts/debian-root.sh says, in a mount
# and pid namespace with /proc, /sys, /dev and /dev/shm of its own, so network namespaces and
# displays work there. Skipped, with the reason, where the mirror cannot be reached. Needs root.
# Usage: test-in-debian-root.sh SUITE [MAKE ARGUMENTS...]   (e.g. JOBS=2)
set -euo pipefail
. "$(dirname "$0")/debian-root.sh"

skip() { echo "SKIPPED: make test on a fresh $suite root: $*"; exit 0; }

if [ "${1:-}" != --inside ]; then
  suite=${1:?usage: $0 SUITE [MAKE ARGUMENTS...]}
  shift
  [ "$(id -u)" -eq 0 ] || { echo "test-in-debian-root.sh needs root" >&2; exit 1; }
  tree=$(cd "$(dirname "$0")/.." && pwd)
  make_base_root "$suite"
  work=$(mktemp -d /var/tmp/tarnel-debian-root.XXXXXX)
  trap 'rm -rf "$work"' EXIT
  unshare --mount --propagation private --pid --fork "$0" --inside "$suite" "$base_root" "$work" "$tree" "$@"
  exit $?
fi

# Inside the mount namespace.
suite=$2
base=$3
work=$4
tree=$5
shift 5
root=$work/root
mount_root "$base" "$work" "$root" "$suite"
"$tree/scripts/copy-tree.sh" "$root/src/tarnel"

printf '== %s: apt-get install make\n' "$(. "$root/etc/os-release" && echo "$PRETTY_NAME")"
log=$work/apt.log
if ! { command_in_root "$root" apt-get update -qq && command_in_root "$root" apt-get install -y -qq make; } >"$log" 2>&1; then
  cat "$log"
  echo "apt-get install make failed"
  exit 1
fi
printf '== make test%s (as root, in /src/tarnel)\n' "${*:+ $*}"
command_in_root "$root" bash -c 'cd /src/tarnel && exec make test "$@"' - "$@"
