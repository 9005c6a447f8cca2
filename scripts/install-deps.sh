#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, and only those missing,
# on Debian 12 and 13. With the argument "package", also the tools that build and check the Debian
# package; with "debian-root", only the tools that make a clean Debian root. Names are unversioned,
# so each release brings its own version (clang 14 on 12, 19 on 13).
set -euo pipefail

# One group a line.
packages=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-base-private-dev libgl-dev fonts-dejavu-core
  googletest libgtest-dev
  clang libclang-rt-dev
  iproute2 xvfb xauth imagemagick xdotool x11-xserver-utils
  qt6-wayland weston
  nftables librsvg2-bin
  openbox x11-utils libxcb1-dev
  hunspell-ru aspell aspell-ru
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine nsis zip icoutils
  osslsigncode openssl unzip python3-yaml diffoscope-minimal
  dbus-daemon
)

packaging=(
  build-essential debhelper dpkg-dev
  lintian appstream desktop-file-utils man-db
)

debian_root=(
  debootstrap
)

case ${1:-} in
  package) packages+=("${packaging[@]}" "${debian_root[@]}") ;;
  debian-root) packages=("${debian_root[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Root installs itself; anyone else through sudo: without a password where sudo allows it, else
# asked at the terminal. Where neither works, one line says what to install and how.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  cannot() {
    echo "install-deps.sh: $1; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  }
  command -v sudo >/dev/null || cannot "installing them needs root (sudo is not installed)"
  if sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  elif [ -t 0 ]; then
    echo "installing ${missing[*]} with sudo"
    sudo -v || cannot "sudo did not let this user in"
    as_root=(sudo)
  else
    cannot "sudo needs a password, but there is no terminal to ask for it"
  fi
fi
echo "installing: ${missing[*]}"
# sudo drops the environment, so the setting goes on the command line.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
