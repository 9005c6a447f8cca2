#!/usr/bin/env bash
# Installs the package on a clean root of the Debian release this machine runs (12 or 13), the
# release it was built for, and takes it away again:
#   apt installs it with every dependency; the program tells its version and shows its greeting
#   on X11 and natively on Wayland there; ufw and firewalld read its profiles; apt-get purge leaves
#   none of its files behind.
# The root is made and kept as scripts/debian-root.sh says. Where the mirror cannot be reached
# the test is skipped, with the reason. Needs root (through sudo where it is not).
# Usage: package-install-test.sh PACKAGE.deb
set -euo pipefail
# A step that fails without a word of its own still says which it was.
trap 'echo "package-install-test.sh: line $LINENO: $BASH_COMMAND failed (exit $?)" >&2' ERR
. "$(dirname "$0")/debian-root.sh"

step() { printf '== %s\n' "$*"; }
skip() { echo "SKIPPED: package install test: $*"; exit 0; }

if [ "${1:-}" != --inside ]; then
  [ $# -eq 1 ] && [ -f "$1" ] || { echo "usage: $0 PACKAGE.deb"; exit 2; }
  deb=$(realpath "$1")
  if [ "$(id -u)" -ne 0 ]; then
    if sudo -n true 2>/dev/null; then exec sudo -n "$0" "$@"; fi
    [ -t 0 ] && exec sudo "$0" "$@"
    echo "package-install-test.sh needs root: sudo needs a password, and there is no terminal to ask for it" >&2
    exit 1
  fi
  suite=$(this_release)
  case $suite in
    bookworm | trixie) ;;
    *) skip "installs on Debian 12 (bookworm) or 13 (trixie) only, the release it was built on; this machine is '${suite:-not Debian}'" ;;
  esac
  make_base_root "$suite"
  work=$(mktemp -d /var/tmp/tarnel-install-test.XXXXXX)
  # The mounts live and die with the namespace; only then is the overlay's upper layer removed.
  trap 'rm -rf "$work"' EXIT
  unshare --mount --propagation private --pid --fork "$0" --inside "$deb" "$work" "$suite" "$base_root"
  exit $?
fi

# Inside the mount namespace.
deb=$2
work=$3
suite=$4
root=$work/root
mount_root "$5" "$work" "$root" "$suite"
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")
in_root() { command_in_root "$root" "$@"; }
log=$work/apt.log
apt_in_root() {  # prints apt's summary line; the whole output only when it fails
  if ! in_root apt-get -y -o Dpkg::Use-Pty=0 "$@" >"$log" 2>&1; then
    cat "$log"
    echo "apt-get $* failed"
    exit 1
  fi
  grep -E '^[0-9]+ upgraded' "$log" || true
}
# Every file and link of the root, less what changes on its own (apt's lists, logs, caches).
files() {
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /run -o -path /var/log \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/tmp \) -prune \
    -o \! -type d -print | LC_ALL=C sort
}

step "apt-get update"
apt_in_root update
step "apt-get install ufw firewalld xvfb x11-utils weston (the firewalls that read the profiles, displays)"
apt_in_root install --no-install-recommends ufw firewalld xvfb x11-utils weston

# The package's dependencies first, so that what its purge leaves can be told from what they bring.
depends=$(dpkg-deb -f "$deb" Depends)
step "apt-get satisfy '$depends'"
apt_in_root satisfy "$depends"
files >"$work/before"

step "apt-get install $pkg"
apt_in_root install "$pkg"
in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' tarnel

step "tarnel --version (no display)"
want="tarnel $(dpkg-deb -f "$deb" Version)"
version=$(in_root timeout 20 tarnel --version 2>&1) || true
[ "$version" = "$want" ] || { echo "prints '$version', not '$want'"; exit 1; }
echo "$version"

step "tarnel on an X display (Xvfb): the greeting"
# SECONDS PID COMMAND...: runs the command until it succeeds; fails once the time is up or the
# process PID has ended.
wait_for() {
  local deadline=$((SECONDS + $1)) pid=$2
  shift 2
  until "$@"; do
    [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
# A window of the program's class titled "Tarnel", the greeting's caption, mapped on the screen.
greeting_shown() {
  local id
  for id in $(in_root env DISPLAY=$display xwininfo -root -tree 2>/dev/null |
              awk '/"Tarnel": \("tarnel" "Tarnel"\)/ { print $1 }'); do
    if in_root env DISPLAY=$display xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
      greeting=$id
      return 0
    fi
  done
  return 1
}
# Xvfb takes the first free display number and writes it to fd 3: the abstract X sockets are
# shared with the machine's other X servers.
in_root Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 3>"$work/display" &
xvfb=$!
wait_for 30 $xvfb test -s "$work/display" || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
display=:$(head -n 1 "$work/display")
in_root env DISPLAY=$display tarnel >"$work/tarnel.log" 2>&1 &
program=$!
if ! wait_for 30 $program greeting_shown; then
  cat "$work/tarnel.log"
  echo "no window titled Tarnel: the program ended, or 30 s passed"
  exit 1
fi
in_root env DISPLAY=$display xwininfo -id "$greeting" | grep -E 'Window id|Width|Height|Map State' | sed 's/^ */  /'
kill $program $xvfb
wait $program $xvfb 2>/dev/null || true
echo "the program started on the display and shows its greeting"

step "tarnel on Wayland (weston, headless): the greeting"
# Qt's Wayland platform comes with the package's dependencies; the client's protocol log shows the
# greeting's window and its title. Weston's socket appears once it takes clients.
mkdir -m 0700 "$root/tmp/runtime"
wayland=(XDG_RUNTIME_DIR=/tmp/runtime WAYLAND_DISPLAY=tarnel-test)
in_root env "${wayland[@]}" weston --no-config --backend=headless-backend.so --socket=tarnel-test \
  --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
wait_for 30 $weston test -S "$root/tmp/runtime/tarnel-test" || { cat "$work/weston.log"; echo "weston did not start"; exit 1; }
in_root env "${wayland[@]}" QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=client tarnel >"$work/tarnel-wayland.log" 2>&1 &
program=$!
# libwayland 1.21 (Debian 12) writes objects as xdg_toplevel@17, 1.23 (Debian 13) as xdg_toplevel#17.
titled='xdg_toplevel[@#][0-9]*\.set_title("Tarnel")'
if ! wait_for 30 $program grep -q "$titled" "$work/tarnel-wayland.log"; then
  { grep -v '^\[' "$work/tarnel-wayland.log" || true; } | tail -n 20
  echo "no Wayland window titled Tarnel: the program ended, or 30 s passed"
  exit 1
fi
grep -m 1 -o "$titled" "$work/tarnel-wayland.log" | sed 's/^/  /'
kill $program $weston
wait $program $weston 2>/dev/null || true
echo "the program runs natively on Wayland and shows its greeting"

step "ufw app info Tarnel"
in_root ufw app info Tarnel | tee "$work/ufw"
grep -qx '  8080/tcp' "$work/ufw" || { echo "ufw does not see port 8080/tcp"; exit 1; }

step "firewall-offline-cmd --info-service=tarnel"
in_root firewall-offline-cmd --info-service=tarnel | tee "$work/firewalld"
grep -qx '  ports: 8080/tcp' "$work/firewalld" || { echo "firewalld does not see port 8080/tcp"; exit 1; }

in_root dpkg -L tarnel >"$work/owned"
step "apt-get purge tarnel"
apt_in_root purge tarnel
files >"$work/after"
! in_root dpkg-query -W tarnel >/dev/null 2>&1 || { echo "dpkg still knows the package after its purge"; exit 1; }
if ! diff -u "$work/before" "$work/after" >"$work/left"; then
  echo "the root differs from before the install:"
  cat "$work/left"
  exit 1
fi
left=0
while read -r path; do
  if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then echo "left behind: $path"; left=1; fi
done <"$work/owned"
[ $left -eq 0 ] || exit 1
echo "purged: none of its $(wc -l <"$work/owned") paths is left, and the root's files are as before"
echo "PASSED: package install test"
