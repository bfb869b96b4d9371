"""One version everywhere: the build's project version (VELMORA_VERSION) against the binary, the page's
package files, the Python client, the man page; and scripts/set-version.sh writing all of them."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VERSION = os.environ.get("VELMORA_VERSION", "")
BUILD = os.environ.get("VELMORA_BUILD_DIR", os.path.join(REPO, "build"))


def cmake_version(text):
    return re.search(r"^project\(velmora VERSION ([0-9.]+)", text, re.M).group(1)


def client_version(text):
    return re.search(r'^__version__ = "([^"]+)"', text, re.M).group(1)


def read(*parts):
    with open(os.path.join(*parts), encoding="utf-8") as f:
        return f.read()


class VersionTest(unittest.TestCase):
    def setUp(self):
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$", "VELMORA_VERSION is CMake's project version")

    def test_every_place_says_the_build_version(self):
        binary = os.environ.get("VELMORA_BIN") or os.path.join(BUILD, "velmora")
        lock = json.loads(read(REPO, "src-frontend", "package-lock.json"))
        man = read(BUILD, "packaging", "velmora.1")
        found = {
            "CMakeLists.txt": cmake_version(read(REPO, "CMakeLists.txt")),
            "velmora --version": subprocess.run([binary, "--version"], capture_output=True, text=True, check=True)
            .stdout.strip()
            .removeprefix("velmora "),
            "package.json": json.loads(read(REPO, "src-frontend", "package.json"))["version"],
            "package-lock.json": lock["version"],
            "package-lock.json packages['']": lock["packages"][""]["version"],
            "velmora.__version__": client_version(read(REPO, "clients", "python", "velmora", "__init__.py")),
            "velmora(1)": re.search(r'^\.TH VELMORA 1 "" "velmora ([^"]+)"', man, re.M).group(1),
        }
        self.assertEqual(found, {place: VERSION for place in found})

    def test_set_version_writes_every_place(self):
        files = [
            "CMakeLists.txt",
            "src-frontend/package.json",
            "src-frontend/package-lock.json",
            "clients/python/velmora/__init__.py",
            "scripts/set-version.sh",
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for name in files:
                os.makedirs(os.path.dirname(os.path.join(tmp, name)), exist_ok=True)
                shutil.copy2(os.path.join(REPO, name), os.path.join(tmp, name))
            before = {name: read(tmp, name) for name in files}
            done = subprocess.run(
                [os.path.join(tmp, "scripts", "set-version.sh"), "12.34.5"], capture_output=True, text=True
            )
            self.assertEqual(done.returncode, 0, done.stderr)
            lock = json.loads(read(tmp, "src-frontend", "package-lock.json"))
            self.assertEqual(cmake_version(read(tmp, "CMakeLists.txt")), "12.34.5")
            self.assertEqual(json.loads(read(tmp, "src-frontend", "package.json"))["version"], "12.34.5")
            self.assertEqual((lock["version"], lock["packages"][""]["version"]), ("12.34.5", "12.34.5"))
            self.assertEqual(client_version(read(tmp, "clients", "python", "velmora", "__init__.py")), "12.34.5")
            # Only the version changed: the lock's dependencies keep theirs.
            old_lock = json.loads(before["src-frontend/package-lock.json"])
            old_lock["version"] = old_lock["packages"][""]["version"] = "12.34.5"
            self.assertEqual(lock, old_lock)
            self.assertEqual(len(read(tmp, "CMakeLists.txt").splitlines()), len(before["CMakeLists.txt"].splitlines()))

            refused = subprocess.run(
                [os.path.join(tmp, "scripts", "set-version.sh"), "1.2"], capture_output=True, text=True
            )
            self.assertEqual(refused.returncode, 2)
            self.assertIn("usage", refused.stderr)
            self.assertEqual(cmake_version(read(tmp, "CMakeLists.txt")), "12.34.5")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
