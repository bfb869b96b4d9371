"""Build backend for the velmora package, standard library only.

It implements the hooks pip calls (PEP 517 and PEP 660): a wheel holds the `velmora` package and its
metadata; an editable install is a .pth file pointing at this folder; an sdist is this folder as a
tarball. No build dependency is needed, so installing works without a package index.
"""
from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "velmora"
SUMMARY = "Drive the Velmora chart terminal from Python"
REQUIRES_PYTHON = ">=3.9"
CONSOLE_SCRIPTS = {"velmora-demo": "velmora.demo:main", "velmora-plot": "velmora.cli:main"}
EXTRAS = {"pandas": ["pandas"]}
WHEEL_TAG = "py3-none-any"


def _version() -> str:
    with open(os.path.join(ROOT, PACKAGE, "__init__.py"), encoding="utf-8") as f:
        match = re.search(r'^__version__ = "([^"]+)"', f.read(), re.M)
    if not match:
        raise RuntimeError("velmora/__init__.py has no __version__")
    return match.group(1)


def _dist_info() -> str:
    return f"{PACKAGE}-{_version()}.dist-info"


def _metadata() -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {PACKAGE}",
        f"Version: {_version()}",
        f"Summary: {SUMMARY}",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    for extra, requirements in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {req}; extra == "{extra}"' for req in requirements]
    readme = os.path.join(ROOT, "README.md")
    body = ""
    if os.path.exists(readme):
        lines.append("Description-Content-Type: text/markdown")
        with open(readme, encoding="utf-8") as f:
            body = "\n" + f.read()
    return "\n".join(lines) + "\n" + body


def _entry_points() -> str:
    scripts = "".join(f"{name} = {target}\n" for name, target in CONSOLE_SCRIPTS.items())
    return "[console_scripts]\n" + scripts


def _wheel_file(tag: str = WHEEL_TAG) -> str:
    return f"Wheel-Version: 1.0\nGenerator: velmora_build\nRoot-Is-Purelib: true\nTag: {tag}\n"


def _package_files():
    """(archive name, absolute path) of every file of the package, sorted, caches left out."""
    base = os.path.join(ROOT, PACKAGE)
    found = []
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo")):
                continue
            path = os.path.join(folder, name)
            found.append((os.path.relpath(path, ROOT).replace(os.sep, "/"), path))
    return found


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"sha256={digest},{len(data)}"


def _write_wheel(wheel_directory: str, members) -> str:
    """Writes a wheel of `members` (archive name -> bytes) plus the metadata files and RECORD."""
    dist_info = _dist_info()
    members = dict(members)
    members[f"{dist_info}/METADATA"] = _metadata().encode()
    members[f"{dist_info}/WHEEL"] = _wheel_file().encode()
    members[f"{dist_info}/entry_points.txt"] = _entry_points().encode()
    members[f"{dist_info}/top_level.txt"] = f"{PACKAGE}\n".encode()
    record_name = f"{dist_info}/RECORD"
    record = "".join(f"{name},{_record_hash(data)}\n" for name, data in members.items())
    record += f"{record_name},,\n"
    members[record_name] = record.encode()

    filename = f"{PACKAGE}-{_version()}-{WHEEL_TAG}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, filename), "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in members.items():
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zf.writestr(info, data)
    return filename


# --- PEP 517 -------------------------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def _prepare_metadata(metadata_directory):
    dist_info = _dist_info()
    target = os.path.join(metadata_directory, dist_info)
    os.makedirs(target, exist_ok=True)
    for name, text in (("METADATA", _metadata()), ("WHEEL", _wheel_file()),
                       ("entry_points.txt", _entry_points()), ("top_level.txt", f"{PACKAGE}\n")):
        with open(os.path.join(target, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    members = {}
    for name, path in _package_files():
        with open(path, "rb") as f:
            members[name] = f.read()
    return _write_wheel(wheel_directory, members)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    # PEP 660: a .pth file that puts this folder on sys.path, so edits apply without reinstalling.
    return _write_wheel(wheel_directory, {f"_{PACKAGE}_editable.pth": (ROOT + "\n").encode()})


def build_sdist(sdist_directory, config_settings=None):
    base = f"{PACKAGE}-{_version()}"
    filename = f"{base}.tar.gz"
    files = [(name, path) for name, path in _package_files()]
    for extra in ("pyproject.toml", "README.md", "_build/velmora_build.py"):
        path = os.path.join(ROOT, extra)
        if os.path.exists(path):
            files.append((extra, path))
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as tf:
        for name, path in files:
            tf.add(path, arcname=f"{base}/{name}", recursive=False)
        pkg_info = _metadata().encode()
        info = tarfile.TarInfo(f"{base}/PKG-INFO")
        info.size = len(pkg_info)
        info.mode = 0o644
        tf.addfile(info, io.BytesIO(pkg_info))
    return filename
