#!/usr/bin/env bash
# Signing the Windows deliveries with a throwaway self-signed certificate made here: osslsigncode
# accepts tarnel.exe (in the stage and in the zip), the installer and the uninstaller it installs
# (under wine); taking the signature off tarnel.exe gives back the unsigned build's bytes; the
# password given in the environment or in a file signs alike and never reaches a command line;
# without a key nothing is signed. No time-stamping server is asked.
#   signing_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "${1:?build folder}")
work=$(realpath -m "${2:?work folder}")
here=$(dirname "$(realpath "$0")")
root=$(realpath "$here/../../..")
source "$root/tests/app/win32/wine_session.sh"
version=$(grep '^project' "$root/CMakeLists.txt" | grep -o 'VERSION [0-9.]*' | cut -d' ' -f2)
zip_name=tarnel-$version-win64.zip
setup_name=tarnel-$version-setup.exe
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$("$root/scripts/source-date-epoch.sh")}
unset SIGN_PKCS12 SIGN_PASSWORD SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
verified() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
unsigned() { ! osslsigncode verify -in "$1" >"$work/verify.log" 2>&1 && grep -q 'No signature found' "$work/verify.log"; }

rm -rf "$work"
mkdir -p "$work/bin"
# Quotes, a space and a dollar sign: a password that a shell would mangle if it ever saw one.
password='pass word "$HOME" ;x'
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Tarnel signing test" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/key.p12" \
    -passout "file:$work/password"

# osslsigncode as the packaging sees it: each command line is recorded, and a call that would
# ask a time-stamping server fails instead.
real_osslsigncode=$(command -v osslsigncode)
cat >"$work/bin/osslsigncode" <<WRAPPER
#!/usr/bin/env bash
printf '%s\n' "\$*" >>"$work/osslsigncode-calls"
case " \$* " in *" -ts "* | *" -t "*) exit 3 ;; esac
exec "$real_osslsigncode" "\$@"
WRAPPER
chmod +x "$work/bin/osslsigncode"
package() {  # package NAME [VAR=VALUE...]: the deliveries in $work/NAME
    local name=$1
    shift
    mkdir -p "$work/$name"
    cp "$build/tarnel.exe" "$work/$name/"
    env PATH="$work/bin:$PATH" "$@" "$root/scripts/windows-package.sh" "$work/$name" >"$work/$name.log" 2>&1
}

stop() { echo "FAILED: $1: $(cat "$2")"; exit 1; }
package unsigned || stop "packaging without a key" "$work/unsigned.log"
package by-env SIGN_PKCS12="$work/key.p12" SIGN_PASSWORD="$password" ||
    stop "signing with the password in the environment" "$work/by-env.log"
# A relative path, as one would type it after make.
(cd "$work" && package by-file SIGN_PKCS12=key.p12 SIGN_PASSWORD_FILE=password) ||
    stop "signing with the password in a file" "$work/by-file.log"

for file in package/tarnel.exe "$setup_name"; do
    unsigned "$work/unsigned/$file" || fail "without a key, $file is signed all the same"
done
unzip -p "$work/by-env/$zip_name" tarnel.exe >"$work/zipped-tarnel.exe"
for file in "$work/by-env/package/tarnel.exe" "$work/zipped-tarnel.exe" "$work/by-env/$setup_name"; do
    verified "$file" || fail "osslsigncode does not accept $file: $(cat "$work/verify.log")"
done
osslsigncode remove-signature -in "$work/zipped-tarnel.exe" -out "$work/unsigned-again.exe" >/dev/null
cmp -s "$work/unsigned-again.exe" "$build/tarnel.exe" ||
    fail "tarnel.exe without its signature is not the unsigned build's"
for file in "$zip_name" "$setup_name"; do
    cmp -s "$work/by-env/$file" "$work/by-file/$file" || fail "$file differs with the password taken from a file"
done
(cd "$work/by-env" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the signed files"
if grep -qF -- "$password" "$work/osslsigncode-calls"; then fail "the password was on a command line"; fi
if grep -qE -- ' -ts? ' "$work/osslsigncode-calls"; then fail "a time-stamping server was asked for, unasked"; fi
[ "$(grep -c '^sign ' "$work/osslsigncode-calls")" -eq 6 ] ||
    fail "not three signatures a build (tarnel.exe, the uninstaller, the installer): $(cat "$work/osslsigncode-calls")"

# A server given is asked (here the recorder refuses), and a failed signing leaves no delivery.
: >"$work/osslsigncode-calls"
if package with-server SIGN_PKCS12="$work/key.p12" SIGN_PASSWORD="$password" \
       SIGN_TIMESTAMP_URL=http://timestamp.example.test/rfc3161; then
    fail "packaging went on after the signing failed"
fi
grep -q -- '-ts http://timestamp.example.test/rfc3161 ' "$work/osslsigncode-calls" ||
    fail "the time-stamping server was not passed on: $(cat "$work/osslsigncode-calls")"
package wrong-password SIGN_PKCS12="$work/key.p12" SIGN_PASSWORD=wrong &&
    fail "a wrong password signed all the same"
for name in with-server wrong-password; do
    for file in "$zip_name" "$setup_name" SHA256SUMS; do
        [ ! -e "$work/$name/$file" ] || fail "$name: $file was left after the signing failed"
    done
done

# The uninstaller is written by the installer: install it to see it.
start_wine_session "$work/prefix"
wine "$work/by-env/$setup_name" /S </dev/null
installed="$WINEPREFIX/drive_c/Program Files/Tarnel"
for file in uninstall.exe tarnel.exe; do
    if [ ! -f "$installed/$file" ]; then
        fail "the signed installer did not install $file"
    elif ! verified "$installed/$file"; then
        fail "osslsigncode does not accept the installed $file: $(cat "$work/verify.log")"
    fi
done

[ "$failures" -eq 0 ] && echo "ok: signed deliveries"
exit $((failures > 0))
