#!/usr/bin/env bash
# Checks a built package as Debian's tools see it: lintian on the .deb, then the desktop entry, the
# AppStream metainfo and the manual page as the package ships them. Any error or warning fails.
# Usage: check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"

step() { printf '\n== %s\n' "$*"; }

step "lintian $(basename "$deb")"
# Infos are shown, not counted; only errors and warnings fail.
lintian --fail-on error,warning --display-info "$deb"
echo "lintian: no errors, no warnings"

step "desktop-file-validate"
for f in "$tree"/usr/share/applications/*.desktop; do
  desktop-file-validate "$f"
  echo "${f#"$tree"}: valid"
done

step "appstreamcli validate --no-net"
metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || { echo "no metainfo in the package"; exit 1; }
appstreamcli validate --no-net --explain "${metainfo[@]}"
# The tree as installed: the file's name against its id, the desktop entry it launches.
appstreamcli validate-tree --no-net "$tree"

step "man --warnings"
for page in "$tree"/usr/share/man/man*/*; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s\n' "$warnings"
    exit 1
  fi
  echo "${page#"$tree"}: renders without warnings"
done
