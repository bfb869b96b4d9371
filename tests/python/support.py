"""Shared by the Python client's tests: the package on sys.path, the fake binary, small PNG reader."""
import glob
import os
import re
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CLIENT = os.path.join(REPO, "clients", "python")
FAKE = os.path.join(HERE, "fake_velmora.py")
if CLIENT not in sys.path:
    sys.path.insert(0, CLIENT)


def require_pandas():
    """pandas, or None when it is not installed; under CI (CI=true) its absence is an error, so that
    the tests that need it fail there instead of being skipped."""
    try:
        import pandas
        return pandas
    except ImportError:
        if os.environ.get("CI", "").lower() == "true":
            raise RuntimeError("pandas is not installed (scripts/install-deps.sh installs python3-pandas), "
                               f"or this is not Debian's python ({sys.executable})")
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
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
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
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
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
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, bpp)])
        prev = line
    return width, height, rows
