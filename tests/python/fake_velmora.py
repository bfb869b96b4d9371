#!/usr/bin/env python3
"""A stand-in for the velmora binary that speaks its wire, for testing the client's pipe handling.

It writes a log line and "__READY__" (FAKE_READY=never: no readiness line; FAKE_READY=die: exits
with code 3 before it), then answers commands on standard input:

  every command       echoed as {"action":"echo","data":<command>}
  "split"             writes one line in three pieces with pauses between them
  "flood"             data.count lines of data.pad bytes each, then "flood_done"; touches
                      data.done_file once everything is written
  "log"               a log line with data.level and data.message
  "js_error"          a js_error line with data.message
  "not_json"          a line that is not JSON
  "take_screenshot"   a screenshot for another file name first, then the one asked for
  "take_window_screenshot"  the window's screenshot, for the file name asked for
  "emit"              writes data.line as it is (a line the page would send)
  "die"               a panic line on standard error, then exit with data.code
  "reload"            announces a reloaded page: {"action":"page_reloaded","data":{"reason":..,"reloads":..}}

FAKE_DEAF=N drops the first N commands unanswered, as a page that listens late loses them.
SIGTERM and SIGINT end it with code 0, like a window close; end of input does not end it.
"""
import base64
import json
import os
import signal
import struct
import sys
import time
import zlib


def png_data_url():
    """A 2x1 RGB image, red then green, as a PNG data URL."""

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"\x00" + bytes([255, 0, 0, 0, 255, 0])
    png = (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw))
        + chunk(b"IEND", b"")
    )
    return "data:image/png;base64," + base64.b64encode(png).decode()


PNG = png_data_url()


def write(obj_or_text):
    text = (
        obj_or_text if isinstance(obj_or_text, str) else json.dumps(obj_or_text, sort_keys=True, separators=(",", ":"))
    )
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    signal.signal(signal.SIGINT, lambda *_: os._exit(0))
    mode = os.environ.get("FAKE_READY", "now")
    write({"action": "log", "level": "DEBUG", "message": "setup started", "target": "plexari_lib"})
    if mode == "die":
        sys.stderr.write("fake: no display\n")
        sys.stderr.flush()
        sys.exit(3)
    if mode == "never":
        while True:
            time.sleep(1)
    write("__READY__")
    deaf = int(os.environ.get("FAKE_DEAF", "0"))
    record = os.environ.get("FAKE_RECORD")  # a file that gets every input line
    for line in sys.stdin:
        if record:
            with open(record, "a", encoding="utf-8") as file:
                file.write(line)
        if deaf > 0:
            deaf -= 1
            continue
        command = json.loads(line)
        action, data = command.get("action"), command.get("data") or {}
        write({"action": "echo", "data": command})
        if action == "split":
            text = json.dumps({"action": "split", "data": {"text": "a line in three pieces"}})
            for piece in (text[:7], text[7:20], text[20:] + "\n"):
                sys.stdout.write(piece)
                sys.stdout.flush()
                time.sleep(0.05)
        elif action == "flood":
            pad = "x" * data["pad"]
            for i in range(data["count"]):
                sys.stdout.write('{"action":"flood","data":{"i":%d,"pad":"%s"}}\n' % (i, pad))
            sys.stdout.write('{"action":"flood_done","data":null}\n')
            sys.stdout.flush()
            open(data["done_file"], "w").close()
        elif action == "log":
            write({"action": "log", "level": data["level"], "message": data["message"], "target": "fake"})
        elif action == "js_error":
            write(
                {
                    "action": "js_error",
                    "data": {"message": data["message"], "stack": "", "url": "app.js", "line": 3, "col": 9},
                }
            )
        elif action == "not_json":
            write("this is not json")
        elif action == "take_screenshot":
            write(
                {"action": "screenshot", "data": {"base64": PNG, "filename": "someone-else.png", "chartId": "chart-0"}}
            )
            write(
                {
                    "action": "screenshot",
                    "data": {"base64": PNG, "filename": command.get("filename"), "chartId": command.get("chartId")},
                }
            )
        elif action == "take_window_screenshot":
            write({"action": "screenshot", "data": {"base64": PNG, "filename": command.get("filename")}})
        elif action == "emit":
            write(data["line"])
        elif action == "reload":
            write({"action": "page_reloaded", "data": {"reason": data.get("reason", "crashed"), "reloads": 1}})
        elif action == "die":
            sys.stderr.write("\U0001f4a5 [Plexari Backend Panic]: fake failure at src/fake.rs:12 \n")
            sys.stderr.flush()
            os._exit(data["code"])
    while True:  # the window outlives its input
        time.sleep(1)


if __name__ == "__main__":
    main()
