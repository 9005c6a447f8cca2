#!/usr/bin/env bash
# A Windows exe imports only DLLs that every Windows has (no MinGW runtime, no libstdc++):
#   check-windows-imports.sh EXE
# Lists the imports; exit 1 when one is not a system DLL.
set -euo pipefail
exe=${1:?exe}
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
imports=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
[ -n "$imports" ] || { echo "FAILED: no imports read from $exe" >&2; exit 1; }
status=0
for dll in $imports; do
    case ${dll,,} in
    kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | ws2_32.dll | msvcrt.dll | advapi32.dll | shell32.dll | psapi.dll)
        echo "system: $dll" ;;
    *)
        echo "FAILED: $exe imports $dll, which a bare Windows does not have" >&2
        status=1 ;;
    esac
done
exit $status
