#!/usr/bin/env bash
# Signs a Windows exe in place with Authenticode (osslsigncode), with the key and certificate of
# the PKCS#12 file SIGN_PKCS12. Its password comes from the file SIGN_PASSWORD_FILE, else from
# SIGN_PASSWORD in the environment, never from the command line, where any user's ps shows it.
# The signing time is SOURCE_DATE_EPOCH, so a signed delivery is reproducible too; a
# time-stamping server (RFC 3161) is asked only when SIGN_TIMESTAMP_URL names one.
#   sign-windows.sh EXE
set -euo pipefail
exe=${1:?exe}
: "${SIGN_PKCS12:?no PKCS#12 file to sign with}"
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH is not set}"
[ -r "$SIGN_PKCS12" ] || { echo "sign-windows.sh: cannot read $SIGN_PKCS12" >&2; exit 1; }

sign=(osslsigncode sign -pkcs12 "$SIGN_PKCS12" -h sha256 -n Tarnel -time "$SOURCE_DATE_EPOCH")
[ -z "${SIGN_TIMESTAMP_URL:-}" ] || sign+=(-ts "$SIGN_TIMESTAMP_URL")
signed=$exe.signed
rm -f "$signed"
if [ -n "${SIGN_PASSWORD_FILE:-}" ]; then
    "${sign[@]}" -readpass "$SIGN_PASSWORD_FILE" -in "$exe" -out "$signed" >/dev/null
else
    # printf is a shell builtin: the password reaches osslsigncode through a pipe only.
    printf '%s' "${SIGN_PASSWORD:-}" | "${sign[@]}" -readpass /dev/stdin -in "$exe" -out "$signed" >/dev/null
fi
mv "$signed" "$exe"
