"""Building and installing the client with no package index: setuptools and wheel come from Debian's
wheel folder (/usr/share/python-wheels), the interpreter is the one that can use them."""
import base64
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

from support import CLIENT

WHEELS = os.environ.get("VELMORA_PYTHON_WHEELS", "/usr/share/python-wheels")
PYTHON = os.environ.get("VELMORA_WHEEL_PYTHON") or ("/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "")


def offline_env():
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_FIND_LINKS", "VELMORA_BIN")}
    env.update(PIP_NO_INDEX="1", PIP_FIND_LINKS=WHEELS, PIP_DISABLE_PIP_VERSION_CHECK="1")
    return env


def copy_client(target):
    """The client folder without the work files a build leaves in it."""
    shutil.copytree(CLIENT, target, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    return target


@unittest.skipUnless(
    PYTHON and any(n.startswith("setuptools-") for n in os.listdir(WHEELS) if os.path.isdir(WHEELS)),
    f"needs a Python interpreter and setuptools' wheel in {WHEELS}",
)
class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.venv = os.path.join(cls.tmp.name, "venv")
        subprocess.run([PYTHON, "-m", "venv", cls.venv], check=True)
        cls.python = os.path.join(cls.venv, "bin", "python")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def pip(self, *args, cwd):
        done = subprocess.run(
            [self.python, "-m", "pip", *args], capture_output=True, text=True, env=offline_env(), cwd=cwd
        )
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_wheel_holds_the_package_its_metadata_and_a_true_record(self):
        import velmora

        with tempfile.TemporaryDirectory() as tmp:
            self.pip(
                "wheel",
                "--quiet",
                "--no-deps",
                "--wheel-dir",
                os.path.join(tmp, "dist"),
                copy_client(os.path.join(tmp, "src")),
                cwd=tmp,
            )
            names = os.listdir(os.path.join(tmp, "dist"))
            self.assertEqual(names, [f"velmora-{velmora.__version__}-py3-none-any.whl"])
            with zipfile.ZipFile(os.path.join(tmp, "dist", names[0])) as wheel:
                files = {n: wheel.read(n) for n in wheel.namelist()}
        info = f"velmora-{velmora.__version__}.dist-info"
        for required in (
            "velmora/__init__.py",
            "velmora/__main__.py",
            "velmora/client.py",
            "velmora/actions/__init__.py",
            "velmora/frames/__init__.py",
            "velmora_demo/__init__.py",
            "velmora_demo/demo.py",
            "velmora_demo/indicators.py",
            "velmora/plotfile.py",
            "velmora/timetext.py",
            "velmora/py.typed",
        ):
            self.assertIn(required, files)
        self.assertFalse([n for n in files if "__pycache__" in n or n.endswith(".pyc")])
        self.assertFalse([n for n in files if not n.startswith(("velmora/", "velmora_demo/", info + "/"))])
        self.assertIn(b"velmora-demo = velmora_demo:main", files[f"{info}/entry_points.txt"])
        self.assertIn(b"velmora-plot = velmora.cli:main", files[f"{info}/entry_points.txt"])
        metadata = files[f"{info}/METADATA"].decode()
        for line in (
            f"Version: {velmora.__version__}",
            "Name: velmora",
            "Requires-Python: >=3.9",
            "Summary: Drive the Velmora chart terminal from Python",
        ):
            self.assertIn(line + "\n", metadata)
        for row in files[f"{info}/RECORD"].decode().splitlines():
            path, digest, size = row.split(",")
            if path == f"{info}/RECORD":
                continue
            expected = base64.urlsafe_b64encode(hashlib.sha256(files[path]).digest()).rstrip(b"=").decode()
            self.assertEqual((digest, int(size)), (f"sha256={expected}", len(files[path])), path)

    def test_pip_installs_the_folder_into_a_virtual_environment(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.pip("install", "--quiet", copy_client(os.path.join(tmp, "src")), cwd=tmp)
            env = offline_env()
            where = subprocess.run(
                [self.python, "-c", "import velmora; print(velmora.__file__)"],
                check=True,
                capture_output=True,
                text=True,
                env=env,
                cwd=tmp,
            ).stdout
            self.assertTrue(where.startswith(os.path.realpath(self.venv)) or where.startswith(self.venv), where)
            typed = subprocess.run(
                [
                    self.python,
                    "-c",
                    "import importlib.resources as r; " "print(r.files('velmora').joinpath('py.typed').is_file())",
                ],
                check=True,
                capture_output=True,
                text=True,
                env=env,
                cwd=tmp,
            ).stdout
            self.assertEqual(typed.strip(), "True")
            demo = subprocess.run(
                [os.path.join(self.venv, "bin", "velmora-demo"), "--help"],
                capture_output=True,
                text=True,
                env=env,
                cwd=tmp,
            )
            self.assertEqual(demo.returncode, 0, demo.stderr)
            self.assertIn("--screenshot", demo.stdout)
            # `python -m velmora demo` finds the demo, which is installed beside the library.
            demo = subprocess.run(
                [self.python, "-m", "velmora", "demo", "--help"], capture_output=True, text=True, env=env, cwd=tmp
            )
            self.assertEqual(demo.returncode, 0, demo.stderr)
            self.assertIn("--screenshot", demo.stdout)
            # The console script works with the standard library alone: the file is read and
            # checked (here refused) before any window would open.
            csv = os.path.join(tmp, "p.csv")
            with open(csv, "w") as f:
                f.write("Date,Close\n2024-01-01,1\n2024-01-03,2\n2024-01-02,1\n")
            plot = subprocess.run(
                [os.path.join(self.venv, "bin", "velmora-plot"), csv], capture_output=True, text=True, env=env, cwd=tmp
            )
            self.assertEqual(plot.returncode, 2, plot.stderr)
            self.assertIn("p.csv:4: 2024-01-02 comes before 2024-01-03 on line 3: pass --sort", plot.stderr)
            # `python -m velmora plot` too; with no binary anywhere, the hint names what to install.
            with open(csv, "w") as f:
                f.write("Date,Close\n2024-01-02,1\n2024-01-03,2\n")
            lonely = dict(env, PATH=os.path.join(self.venv, "bin"), VELMORA_BIN="")
            plot = subprocess.run(
                [self.python, "-m", "velmora", "plot", csv], capture_output=True, text=True, env=lonely, cwd=tmp
            )
            self.assertEqual(plot.returncode, 1, plot.stderr)
            self.assertIn("velmora was not found: install the velmora Debian package", plot.stderr)
            self.assertNotIn("build", plot.stderr)


if __name__ == "__main__":
    unittest.main()
