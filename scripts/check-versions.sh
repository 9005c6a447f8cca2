#!/usr/bin/env bash
# The program's version lives in the CMake project. The package's changelog, the metainfo's newest
# release and the manual page carry it too; this fails, naming the file, when one of them differs,
# and when the metainfo's release date is not the changelog entry's date.
# Usage: check-versions.sh VERSION [SOURCE_DIR]
set -euo pipefail
version=$1
cd "${2:-$(dirname "$0")/..}"

changelog_version=$(sed -n '1s/^tarnel (\([^)]*\)).*/\1/p' debian/changelog)
trailer=$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)
changelog_date=$( [ -n "$trailer" ] && date -u -d "$trailer" +%F || echo "no date")
release=$(grep -m 1 -o '<release [^>]*>' packaging/linux/tarnel.metainfo.xml)
release_version=$(sed -n 's/.*version="\([^"]*\)".*/\1/p' <<<"$release")
release_date=$(sed -n 's/.*date="\([^"]*\)".*/\1/p' <<<"$release")
man_version=$(sed -n 's/^\.TH .*"Tarnel \([^"]*\)".*/\1/p' docs/tarnel.1)

status=0
check() {  # what, found, wanted
  if [ "$2" != "$3" ]; then
    echo "$1 is '$2', not '$3'"
    status=1
  fi
}
check "the version in debian/changelog" "$changelog_version" "$version"
check "the newest release in the metainfo" "$release_version" "$version"
check "the version in the manual page" "$man_version" "$version"
check "the date of the metainfo's release" "$release_date" "$changelog_date"
[ $status -eq 0 ] && echo "version $version everywhere"
exit $status
