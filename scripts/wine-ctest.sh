#!/usr/bin/env bash
# Runs the Windows build's tests (ctest in BUILD_DIR, with the remaining arguments) under wine, in
# a network of their own: loopback, a silent peer at 198.18.0.2 that takes every packet and
# answers none, no route anywhere else, and the tests' own hosts file (tests/support/winsock/hosts).
# wine makes its sockets in the wineserver, so the wineserver starts in here; started first and
# kept running, with the prefix booted, its helper processes do not hold ctest's pipes. The prefix
# is private, under the build directory.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ctest arguments]" >&2; exit 2; }
build=$(realpath "$1")
shift
here=$(dirname "$(realpath "$0")")
# nft and ip live in /usr/sbin and /sbin, which a user's PATH may lack.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

if [ -z "${TARNEL_WINE_NETWORK:-}" ]; then
  export TARNEL_WINE_NETWORK=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net --mount "$0" "$build" "$@"
  else
    exec unshare --user --map-root-user --net --mount "$0" "$build" "$@"
  fi
fi

ip link set lo up
ip link add quiet0 type veth peer name quiet1
ip link set quiet0 arp off up
ip link set quiet1 up
ip addr add 198.18.0.1/24 dev quiet0
# Mounts made in here stay in here.
mount --make-rprivate /
mount --bind "$here/../tests/support/winsock/hosts" /etc/hosts
export TARNEL_WINE_HOSTS=1

# wine gives each Windows socket a Unix fd, in the wineserver too; Windows has no such limit, so
# the soft limit a login shell starts with (1024) must not stand in for one.
ulimit -Sn "$(ulimit -Hn)"

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"  # no Mono or Gecko prompts, no menu entries in ~
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$WINEPREFIX"
# Kept while ctest starts one test after another, and ended with the run; should the run be
# killed past its trap, it still ends 30 s after its last wine process.
wineserver -p30 </dev/null >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT
trap 'exit 130' INT TERM HUP
wine wineboot --init </dev/null >/dev/null 2>&1

cd "$build"
# As after the Linux tests: each skipped test with its reason, after the summary.
status=0
ctest --output-on-failure -L windows --output-junit wine-ctest-report.xml "$@" || status=$?
"$here/skipped-tests.sh" wine-ctest-report.xml
exit $status
