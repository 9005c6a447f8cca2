#!/usr/bin/env bash
# The Windows program's text rules and command line, under wine:   rules_test.sh BUILD_WINDOWS_DIR
set -euo pipefail
out=$(realpath "${1:?build-windows folder}")
here=$(dirname "$(realpath "$0")")
source "$here/wine_session.sh"
start_wine_session "$out/wine/rules-test"
wine "$out/rules_test.exe" </dev/null | tr -d '\r'
