"""Shared by the Python client's tests: the package on sys.path, the fake binary, small PNG reader."""
import glob
import os
import re
import struct
import shutil
import sys
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CLIENT = os.path.join(REPO, "clients", "python")
FAKE = os.path.join(HERE, "fake_velmora.py")
if CLIENT not in sys.path:
    sys.path.insert(0, CLIENT)


def under_ci():
    """Whether this run is CI's (CI=true, as .ci/run sets it): there, a test that cannot run fails."""
    return os.environ.get("CI", "").lower() == "true"


def missing_for_window(*programs):
    """What a test of the real binary in a window lacks: VELMORA_BIN, an X display, `programs`."""
    missing = [] if os.environ.get("VELMORA_BIN") else ["VELMORA_BIN (the binary to drive)"]
    if not os.environ.get("DISPLAY"):
        missing.append("an X display (DISPLAY; ctest runs these tests under xvfb-run)")
    missing += [f"`{p}` on PATH" for p in programs if not shutil.which(p)]
    return missing


def needs(missing):
    """A decorator for a test or a test class that cannot run without what `missing` lists. Nothing
    missing: the test runs. Otherwise it is skipped, saying what is missing; under CI it fails instead,
    with the same message, so that a green run has not silently tested nothing."""
    if not missing:
        return lambda thing: thing
    message = "cannot run without " + ", ".join(missing)
    if not under_ci():
        return unittest.skip(message)

    def fail(thing):
        if isinstance(thing, type):

            def set_up_class(cls):
                raise RuntimeError(message + " (CI=true: not skipped)")

            thing.setUpClass = classmethod(set_up_class)
            return thing

        def failing(*args, **kwargs):
            raise RuntimeError(message + " (CI=true: not skipped)")

        failing.__name__ = thing.__name__
        failing.__doc__ = thing.__doc__
        return failing

    return fail


def require_pandas():
    """pandas, or None when it is not installed; under CI (CI=true) its absence is an error, so that
    the tests that need it fail there instead of being skipped."""
    try:
        import pandas

        return pandas
    except ImportError:
        if under_ci():
            raise RuntimeError(
                "pandas is not installed (scripts/install-deps.sh installs python3-pandas), "
                f"or this is not Debian's python ({sys.executable})"
            )
        return None


def page_handles(action):
    """Whether a page module (outside the list of names) registers a handler under `action`."""
    key = re.compile(r"""(^|[\s{,])['"]?%s['"]?\s*[:(]""" % re.escape(action), re.M)
    for path in glob.glob(os.path.join(REPO, "src-frontend", "src", "**", "*.ts"), recursive=True):
        if path.endswith(os.path.join("core", "actions.ts")):
            continue
        with open(path, encoding="utf-8") as f:
            if key.search(f.read()):
                return True
    return False


def decode_png(data: bytes):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG, not interlaced."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, color, _, _, interlace = header
    assert depth == 8 and color in (2, 6) and interlace == 0, f"unsupported PNG {header}"
    bpp = 3 if color == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1 : (y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - bpp] if x >= bpp else 0
            up, up_left = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else up_left)) & 255
        rows.append([tuple(line[i : i + 3]) for i in range(0, stride, bpp)])
        prev = line
    return width, height, rows
