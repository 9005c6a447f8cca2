#!/usr/bin/env bash
# The package managers' manifests for the built zip and installer, with each file's SHA-256:
#   windows-manifests.sh VERSION ZIP SETUP_EXE OUT_DIR
# OUT_DIR/winget/t/Tarnel/Tarnel/VERSION/ holds the winget manifest (its version, installer and
# default-locale files), laid out as in the winget community repository; OUT_DIR/scoop/tarnel.json
# is a Scoop bucket's manifest. The files are to be published under DOWNLOAD_URL, and the
# program's page is HOMEPAGE; both default to placeholders that no one can mistake for real ones.
set -euo pipefail
version=${1:?version}
zip_file=${2:?zip}
setup_file=${3:?setup.exe}
out=${4:?output folder}
download_url=${DOWNLOAD_URL:-https://downloads.example.invalid/tarnel/$version}
homepage=${HOMEPAGE:-https://tarnel.example.invalid}
download_url=${download_url%/}
readonly id=Tarnel.Tarnel manifest_version=1.6.0
readonly publisher="The Tarnel developers"
readonly summary="One-line text messages between two computers on a LAN, with no server in between"

sha256() { sha256sum "$1" | cut -d' ' -f1; }
zip_sha=$(sha256 "$zip_file")
setup_sha=$(sha256 "$setup_file")
zip_url=$download_url/$(basename "$zip_file")
setup_url=$download_url/$(basename "$setup_file")

winget=$out/winget/t/Tarnel/Tarnel/$version
scoop=$out/scoop
rm -rf "$out"
mkdir -p "$winget" "$scoop"
schema() { echo "# yaml-language-server: \$schema=https://aka.ms/winget-manifest.$1.$manifest_version.schema.json"; }

{ schema version
  cat <<YAML
PackageIdentifier: $id
PackageVersion: '$version'
DefaultLocale: en-US
ManifestType: version
ManifestVersion: $manifest_version
YAML
} >"$winget/$id.yaml"

# The installer asks for administrator rights itself and installs for all users; /S is NSIS's
# silent switch. The zip is the same program without installing: winget unpacks it and puts
# the command on the path.
{ schema installer
  cat <<YAML
PackageIdentifier: $id
PackageVersion: '$version'
Installers:
- Architecture: x64
  InstallerType: nullsoft
  Scope: machine
  ElevationRequirement: elevatesSelf
  InstallerUrl: $setup_url
  InstallerSha256: ${setup_sha^^}
  InstallerSwitches:
    Silent: /S
    SilentWithProgress: /S
  ProductCode: Tarnel
  UpgradeBehavior: install
- Architecture: x64
  InstallerType: zip
  NestedInstallerType: portable
  NestedInstallerFiles:
  - RelativeFilePath: tarnel.exe
    PortableCommandAlias: tarnel
  InstallerUrl: $zip_url
  InstallerSha256: ${zip_sha^^}
ManifestType: installer
ManifestVersion: $manifest_version
YAML
} >"$winget/$id.installer.yaml"

{ schema defaultLocale
  cat <<YAML
PackageIdentifier: $id
PackageVersion: '$version'
PackageLocale: en-US
Publisher: $publisher
PackageName: Tarnel
PackageUrl: $homepage
License: MIT
ShortDescription: $summary.
Moniker: tarnel
ManifestType: defaultLocale
ManifestVersion: $manifest_version
YAML
} >"$winget/$id.locale.en-US.yaml"

# The program is 64-bit only, so the download is the 64-bit architecture's.
cat >"$scoop/tarnel.json" <<JSON
{
    "version": "$version",
    "description": "$summary.",
    "homepage": "$homepage",
    "license": "MIT",
    "architecture": {
        "64bit": {
            "url": "$zip_url",
            "hash": "$zip_sha"
        }
    },
    "bin": "tarnel.exe",
    "shortcuts": [
        [
            "tarnel.exe",
            "Tarnel"
        ]
    ]
}
JSON
