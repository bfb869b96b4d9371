"""`pip install clients/python` with no package index: the package's own build backend."""
import base64
import hashlib
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

import support
from support import CLIENT


def load_backend():
    module_spec = importlib.util.spec_from_file_location("velmora_build", os.path.join(CLIENT, "_build", "velmora_build.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


class InstallTest(unittest.TestCase):
    def test_the_wheel_holds_the_package_its_metadata_and_a_true_record(self):
        import velmora
        with tempfile.TemporaryDirectory() as tmp:
            name = load_backend().build_wheel(tmp)
            self.assertEqual(name, f"velmora-{velmora.__version__}-py3-none-any.whl")
            with zipfile.ZipFile(os.path.join(tmp, name)) as wheel:
                files = {n: wheel.read(n) for n in wheel.namelist()}
        info = f"velmora-{velmora.__version__}.dist-info"
        for required in ("velmora/__init__.py", "velmora/client.py", "velmora/demo.py", "velmora/py.typed"):
            self.assertIn(required, files)
        self.assertFalse([n for n in files if "__pycache__" in n or n.endswith(".pyc")])
        self.assertIn(b"velmora-demo = velmora.demo:main", files[f"{info}/entry_points.txt"])
        self.assertIn(b"velmora-plot = velmora.cli:main", files[f"{info}/entry_points.txt"])
        self.assertIn(f"Version: {velmora.__version__}".encode(), files[f"{info}/METADATA"])
        for row in files[f"{info}/RECORD"].decode().splitlines():
            path, digest, size = row.split(",")
            if path == f"{info}/RECORD":
                continue
            expected = base64.urlsafe_b64encode(hashlib.sha256(files[path]).digest()).rstrip(b"=").decode()
            self.assertEqual((digest, int(size)), (f"sha256={expected}", len(files[path])), path)

    def test_pip_installs_the_folder_into_a_virtual_environment(self):
        with tempfile.TemporaryDirectory() as tmp:
            venv = os.path.join(tmp, "venv")
            subprocess.run([sys.executable, "-m", "venv", venv], check=True)
            python = os.path.join(venv, "bin", "python")
            env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PIP_FIND_LINKS")}
            env["PIP_NO_INDEX"] = "1"  # nothing may be fetched
            subprocess.run([python, "-m", "pip", "install", "--quiet", CLIENT], check=True, env=env, cwd=tmp)
            where = subprocess.run([python, "-c", "import velmora; print(velmora.__file__)"], check=True,
                                   capture_output=True, text=True, env=env, cwd=tmp).stdout
            self.assertTrue(where.startswith(os.path.realpath(venv)) or where.startswith(venv), where)
            demo = subprocess.run([os.path.join(venv, "bin", "velmora-demo"), "--help"], capture_output=True,
                                  text=True, env=env, cwd=tmp)
            self.assertEqual(demo.returncode, 0, demo.stderr)
            self.assertIn("--screenshot", demo.stdout)
            # The console script works with the standard library alone: the file is read and
            # checked (here refused) before any window would open.
            csv = os.path.join(tmp, "p.csv")
            with open(csv, "w") as f:
                f.write("Date,Close\n2024-01-03,2\n2024-01-02,1\n")
            plot = subprocess.run([os.path.join(venv, "bin", "velmora-plot"), csv], capture_output=True,
                                  text=True, env=env, cwd=tmp)
            self.assertEqual(plot.returncode, 2, plot.stderr)
            self.assertIn("p.csv: row 1 (2024-01-02) comes before row 0 (2024-01-03): sort the rows", plot.stderr)


if __name__ == "__main__":
    unittest.main()
