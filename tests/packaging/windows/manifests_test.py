#!/usr/bin/python3
"""The winget and Scoop manifests and SHA256SUMS that `make windows-package` writes beside the
zip and the installer: every field each package manager requires, and each hash the file's.

    manifests_test.py BUILD_DIR VERSION
"""
import hashlib
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import yaml

BUILD, VERSION = Path(sys.argv[1]), sys.argv[2]
MANIFESTS_SCRIPT = Path(__file__).resolve().parents[3] / "scripts" / "windows-manifests.sh"
ZIP = BUILD / f"tarnel-{VERSION}-win64.zip"
SETUP = BUILD / f"tarnel-{VERSION}-setup.exe"
PACKAGE_ID = "Tarnel.Tarnel"


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def download_base(url, path):
    """The folder of a download URL, after checking that it ends in the file's name."""
    base, _, name = url.rpartition("/")
    assert name == path.name, f"{url} does not end in {path.name}"
    assert base.startswith("https://"), url
    return base


def winget(kind, manifests=BUILD / "manifests"):
    name = {"version": f"{PACKAGE_ID}.yaml", "installer": f"{PACKAGE_ID}.installer.yaml",
            "defaultLocale": f"{PACKAGE_ID}.locale.en-US.yaml"}[kind]
    folder = manifests / "winget" / "t" / "Tarnel" / "Tarnel" / VERSION
    return yaml.safe_load((folder / name).read_text(encoding="utf-8"))


def scoop(manifests=BUILD / "manifests"):
    return json.loads((manifests / "scoop" / "tarnel.json").read_text(encoding="utf-8"))


class Winget(unittest.TestCase):
    def test_every_file_names_the_package_its_type_and_a_manifest_version_of_at_least_1_6(self):
        for kind in ("version", "installer", "defaultLocale"):
            with self.subTest(kind=kind):
                manifest = winget(kind)
                self.assertEqual(manifest["PackageIdentifier"], PACKAGE_ID)
                # A bare 1.0 would load as a number: the version must stay a string.
                self.assertEqual(manifest["PackageVersion"], VERSION)
                self.assertEqual(manifest["ManifestType"], kind)
                major, minor, _ = (int(n) for n in str(manifest["ManifestVersion"]).split("."))
                self.assertGreaterEqual((major, minor), (1, 6))
        self.assertEqual(winget("version")["DefaultLocale"], winget("defaultLocale")["PackageLocale"])

    def test_the_default_locale_has_what_winget_requires(self):
        locale = winget("defaultLocale")
        self.assertEqual(locale["PackageName"], "Tarnel")
        self.assertEqual(locale["License"], "MIT")
        self.assertTrue(locale["Publisher"].strip())
        # winget's limit for the short description.
        self.assertTrue(3 <= len(locale["ShortDescription"]) <= 256)

    def test_the_installer_silently_for_the_machine_and_the_zip_as_a_portable_tarnel(self):
        installers = {i["InstallerType"]: i for i in winget("installer")["Installers"]}
        self.assertEqual(set(installers), {"nullsoft", "zip"})
        nullsoft, archive = installers["nullsoft"], installers["zip"]
        self.assertEqual(nullsoft["Scope"], "machine")
        self.assertEqual(nullsoft["InstallerSwitches"]["Silent"], "/S")
        self.assertEqual(nullsoft["InstallerSwitches"]["SilentWithProgress"], "/S")
        self.assertEqual(archive["NestedInstallerType"], "portable")
        self.assertEqual(archive["NestedInstallerFiles"],
                         [{"RelativeFilePath": "tarnel.exe", "PortableCommandAlias": "tarnel"}])
        for installer, path in ((nullsoft, SETUP), (archive, ZIP)):
            with self.subTest(installer=installer["InstallerType"]):
                self.assertEqual(installer["Architecture"], "x64")
                self.assertEqual(installer["InstallerSha256"].lower(), sha256(path))
        self.assertEqual(download_base(nullsoft["InstallerUrl"], SETUP),
                         download_base(archive["InstallerUrl"], ZIP))
        # The zip holds what the portable entry names.
        listing = subprocess.run(["unzip", "-Z1", str(ZIP)], check=True, capture_output=True, text=True)
        self.assertIn("tarnel.exe", listing.stdout.split())


class Scoop(unittest.TestCase):
    def test_the_manifest_has_every_field_and_the_zip_s_hash(self):
        manifest = scoop()
        self.assertEqual(manifest["version"], VERSION)
        self.assertEqual(manifest["license"], "MIT")
        self.assertTrue(manifest["description"].strip())
        self.assertTrue(manifest["homepage"].startswith("https://"))
        download = manifest["architecture"]["64bit"]
        self.assertEqual(download["url"], next(i["InstallerUrl"] for i in winget("installer")["Installers"]
                                               if i["InstallerType"] == "zip"))
        self.assertEqual(download["hash"].lower(), sha256(ZIP))
        self.assertEqual(manifest["bin"], "tarnel.exe")
        self.assertEqual(manifest["shortcuts"], [["tarnel.exe", "Tarnel"]])


class DownloadUrl(unittest.TestCase):
    def test_both_managers_download_from_the_given_folder(self):
        with tempfile.TemporaryDirectory() as out:
            env = dict(os.environ, DOWNLOAD_URL="https://mirror.example.test/tarnel/v1/")
            subprocess.run([str(MANIFESTS_SCRIPT), VERSION, str(ZIP), str(SETUP), out], env=env, check=True)
            urls = [i["InstallerUrl"] for i in winget("installer", Path(out))["Installers"]]
            urls.append(scoop(Path(out))["architecture"]["64bit"]["url"])
            self.assertEqual(sorted(urls), sorted(f"https://mirror.example.test/tarnel/v1/{p.name}"
                                                  for p in (SETUP, ZIP, ZIP)))


class Checksums(unittest.TestCase):
    def test_sha256sums_lists_both_deliveries_and_sha256sum_accepts_it(self):
        lines = (BUILD / "SHA256SUMS").read_text().splitlines()
        self.assertEqual(sorted(line.split("  ", 1)[1] for line in lines), sorted([SETUP.name, ZIP.name]))
        subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=BUILD, check=True)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
