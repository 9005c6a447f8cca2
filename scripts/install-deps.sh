#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, and only those missing.
# With the argument "package", also the tools that build and check the Debian package.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev libgl-dev fonts-dejavu-core
  googletest libgtest-dev
  clang libclang-rt-14-dev
  iproute2 xvfb xauth imagemagick xdotool x11-xserver-utils
  qt6-wayland weston
  nftables librsvg2-bin
  openbox x11-utils libxcb1-dev
  dbus-daemon
)

packaging=(
  debhelper dpkg-dev lintian appstream desktop-file-utils man-db debootstrap
)
[ "${1:-}" = package ] && packages+=("${packaging[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  # Without root, sudo must be there and must let this user in; say so at once when it does not.
  if ! command -v sudo >/dev/null || ! sudo -v; then
    echo "installing packages needs root or sudo; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
