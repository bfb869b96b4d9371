"""The Debian package and the Python wheel as a user gets them: cpack builds the .deb, its control
fields and contents are checked, it is unpacked into a staging folder (as dpkg would install it under
/), and the wheel installed into a fresh virtual environment without a package index drives the
unpacked binary, found on PATH, in a real window (under Xvfb).

Environment: VELMORA_BUILD_DIR (the configured and built tree), VELMORA_CPACK, VELMORA_VERSION (CMake's project
version), VELMORA_WHEEL_PYTHON (the interpreter that builds the wheel), VELMORA_PYTHON_WHEELS."""
import configparser
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VELMORA_BUILD_DIR", os.path.join(REPO, "build"))
VERSION = os.environ.get("VELMORA_VERSION", "")
PYTHON = os.environ.get("VELMORA_WHEEL_PYTHON") or "/usr/bin/python3"
WHEELS = os.environ.get("VELMORA_PYTHON_WHEELS", "/usr/share/python-wheels")

EXPECTED_FILES = {
    "usr/bin/velmora",
    "usr/share/man/man1/velmora.1.gz",
    "usr/share/applications/velmora.desktop",
    *(f"usr/share/icons/hicolor/{s}x{s}/apps/velmora.png" for s in (16, 32, 128, 256)),
}

# What a user's program does with the installed client: no path, no VELMORA_BIN.
DRIVER = r"""
import importlib.metadata, json, os, velmora
from velmora import Velmora, find_binary
out = {"binary": find_binary(), "version": velmora.__version__, "metadata": importlib.metadata.version("velmora"),
       "module": velmora.__file__}
with Velmora.start(ready_timeout=120) as v:
    v.confirm(timeout=120)
    v.create_line_series("line")
    v.set_series_data("line", [{"time": 1700000000 + 60 * i, "value": 100 + i} for i in range(60)])
    png = v.screenshot(timeout=60)
    out["png"] = png[:8].hex()
    out["exit"] = v.close()
print(json.dumps(out))
"""


def run(*command, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    done = subprocess.run(command, **kwargs)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed ({done.returncode}):\n{done.stdout}\n{done.stderr}")
    return done


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        tmp = cls.tmp.name
        run(
            os.environ.get("VELMORA_CPACK", "cpack"),
            "-G",
            "DEB",
            "--config",
            os.path.join(BUILD, "CPackConfig.cmake"),
            "-B",
            os.path.join(tmp, "cpack"),
        )
        debs = glob.glob(os.path.join(tmp, "cpack", "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(tmp, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_control_fields_name_the_version_and_libraries_read_from_the_binary(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"velmora_{VERSION}_{arch}.deb")
        self.assertEqual(
            (self.field("Package"), self.field("Version"), self.field("Architecture")), ("velmora", VERSION, arch)
        )
        depends = {re.split(r"[ (]", d.strip())[0] for d in self.field("Depends").split(",")}
        for library in (
            "libc6",
            "libstdc++6",
            "libgtk-3-0",
            "libwebkit2gtk-4.1-0",
            "libbrotli1",
            "libssl3",
            "libsimdjson14",
        ):
            self.assertIn(library, depends)
        description = self.field("Description").splitlines()
        self.assertEqual(description[0], "chart terminal driven by another program over standard input")
        self.assertTrue(description[1].strip().startswith("Velmora shows"), description)
        print(f"\n{os.path.basename(self.deb)}: {os.path.getsize(self.deb)} bytes; Depends: {self.field('Depends')}")

    def test_the_package_holds_exactly_the_installed_files_owned_by_root(self):
        listing = run("dpkg-deb", "-c", self.deb).stdout.splitlines()
        files = {}
        for row in listing:
            mode, owner, _size, _date, _time, path = row.split(None, 5)
            self.assertEqual(owner, "root/root", row)
            if not mode.startswith("d"):
                files[path.removeprefix("./")] = mode
        docs = {p for p in files if p.startswith("usr/share/doc/velmora/")}
        self.assertEqual(set(files) - docs, EXPECTED_FILES)
        self.assertIn("usr/share/doc/velmora/copyright", docs)
        self.assertEqual(files["usr/bin/velmora"], "-rwxr-xr-x")
        self.assertFalse([p for p, m in files.items() if p != "usr/bin/velmora" and m != "-rw-r--r--"])
        # Stripped: the debug information of the build does not ship.
        self.assertNotIn(".debug_info", run("readelf", "-S", os.path.join(self.root, "usr/bin/velmora")).stdout)

    def test_the_unpacked_binary_runs(self):
        binary = os.path.join(self.root, "usr", "bin", "velmora")
        self.assertEqual(run(binary, "--version").stdout, f"velmora {VERSION}\n")
        self.assertIn("Usage: velmora", run(binary, "--help").stdout)

    @unittest.skipUnless(shutil.which("man"), "needs man")
    def test_the_man_page_renders_without_warnings(self):
        page = os.path.join(self.root, "usr/share/man/man1/velmora.1.gz")
        shown = run(
            "man",
            "--warnings",
            "-l",
            page,
            env={
                **os.environ,
                "MANWIDTH": "80",
                "MAN_KEEP_FORMATTING": "",
                "LC_ALL": "C.UTF-8",
                "MANPAGER": "cat",
                "PAGER": "cat",
            },
        )
        self.assertEqual(shown.stderr, "")
        text = re.sub(r".\x08", "", shown.stdout)
        headings = ("NAME", "SYNOPSIS", "SUBCOMMANDS", "VELMORA PLOT", "THE PYTHON CLIENT", "THE WIRE AT A GLANCE")
        for heading in headings + ("EXIT STATUS", "ENVIRONMENT", "FILES", "SEE ALSO"):
            self.assertRegex(text, rf"(?m)^{heading}$")
        self.assertIn(f"velmora {VERSION}", text)
        self.assertIn("__READY__", text)
        status = text.split("\nEXIT STATUS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
        for code in (0, 2, 101, 102, 126, 127):
            self.assertRegex(status, rf"(?m)^\s+{code}\s")
        synopsis = text.split("\nSYNOPSIS\n", 1)[1].split("\nDESCRIPTION\n", 1)[0]
        for usage in ("velmora [--help] [--version]", "velmora word [argument...]", "velmora plot file..."):
            self.assertIn(usage, synopsis)
        self.assertIn("docs/protocol.md", text)

    def test_the_copyright_file_names_every_licence_with_its_text(self):
        with open(os.path.join(self.root, "usr/share/doc/velmora/copyright"), encoding="utf-8") as f:
            text = f.read()
        paragraphs = [dict(re.findall(r"(?m)^([A-Za-z-]+): ?(.*)$", p)) for p in text.split("\n\n")]
        self.assertTrue(paragraphs[0]["Format"].startswith("https://www.debian.org/doc/packaging-manuals/"))
        used = {p["License"] for p in paragraphs if "Files" in p}
        given = {p["License"] for p in paragraphs if "Files" not in p and "License" in p}
        self.assertEqual(used, {"Apache-2.0", "Expat", "OFL-1.1"})
        self.assertEqual(given, used)  # each licence used has its own paragraph with its text
        self.assertEqual(next(p for p in paragraphs if p.get("Files") == "*")["License"], "Apache-2.0")
        # The fonts' licence as their packages give it, each line indented and blank lines as " .".
        for family in ("inter", "jetbrains-mono"):
            with open(os.path.join(REPO, "src-frontend/node_modules/@fontsource", family, "LICENSE")) as f:
                ofl = f.read().split("SIL OPEN FONT LICENSE", 1)[1].strip().splitlines()
            shown = "\n".join(" " + line if line.strip() else " ." for line in ofl)
            self.assertIn(shown, text)
        with open(os.path.join(REPO, "LICENSE"), encoding="utf-8") as f:
            root = f.read()
        with open("/usr/share/common-licenses/Apache-2.0", encoding="utf-8") as f:
            self.assertEqual(root.strip(), f.read().strip())

    def test_the_desktop_entry_starts_the_program_by_name(self):
        path = os.path.join(self.root, "usr/share/applications/velmora.desktop")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(path, encoding="utf-8")
        section = entry["Desktop Entry"]
        self.assertEqual(
            (section["Type"], section["Exec"], section["Icon"], section["Terminal"]),
            ("Application", "velmora", "velmora", "false"),
        )
        self.assertIn("started and driven by another program", section["Comment"])
        if shutil.which("desktop-file-validate"):
            self.assertEqual(run("desktop-file-validate", path).stdout, "")

    @unittest.skipUnless(os.environ.get("DISPLAY"), "needs an X display")
    def test_the_installed_wheel_drives_the_installed_binary(self):
        tmp = self.tmp.name
        offline = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VELMORA_BIN", "PIP_FIND_LINKS")}
        offline.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        # The wheel is built as `cmake --build build --target wheel` builds it, from a copy of the client.
        builder = os.path.join(tmp, "build-venv")
        run(PYTHON, "-m", "venv", builder)
        source = shutil.copytree(
            os.path.join(REPO, "clients", "python"),
            os.path.join(tmp, "client"),
            ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"),
        )
        run(
            os.path.join(builder, "bin", "python"),
            "-m",
            "pip",
            "wheel",
            "--quiet",
            "--no-deps",
            "--wheel-dir",
            os.path.join(tmp, "dist"),
            source,
            env={**offline, "PIP_FIND_LINKS": WHEELS},
            cwd=tmp,
        )
        wheels = glob.glob(os.path.join(tmp, "dist", "*.whl"))
        self.assertEqual([os.path.basename(w) for w in wheels], [f"velmora-{VERSION}-py3-none-any.whl"])

        # The user's environment: the wheel alone, nothing fetched, nothing built.
        venv = os.path.join(tmp, "user-venv")
        run(PYTHON, "-m", "venv", venv)
        run(os.path.join(venv, "bin", "python"), "-m", "pip", "install", "--quiet", wheels[0], env=offline, cwd=tmp)
        demo = run(os.path.join(venv, "bin", "velmora-demo"), "--help", env=offline, cwd=tmp)
        self.assertIn("--screenshot", demo.stdout)

        env = {**offline, "PATH": os.path.join(self.root, "usr", "bin") + os.pathsep + offline.get("PATH", "")}
        done = run(os.path.join(venv, "bin", "python"), "-c", DRIVER, env=env, cwd=tmp, timeout=400)
        out = json.loads(done.stdout.strip().splitlines()[-1])
        self.assertEqual(out["binary"], os.path.join(self.root, "usr", "bin", "velmora"))
        self.assertTrue(out["module"].startswith(venv), out["module"])
        self.assertEqual((out["version"], out["metadata"]), (VERSION, VERSION))
        self.assertEqual(out["png"], "89504e470d0a1a0a")
        self.assertEqual(out["exit"], 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
