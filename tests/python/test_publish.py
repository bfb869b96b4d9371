"""Publishing to Redis (`Velmora.publish`) against a private redis-server on 127.0.0.1 (no display)."""
import os
import re
import shutil
import socket
import subprocess
import threading
import time
import unittest
import unittest.mock
import warnings
from pathlib import Path

import support  # noqa: F401  (puts the package on sys.path)
from support import needs

try:
    import redis
except ImportError:  # pragma: no cover - reported through `needs`
    redis = None

from velmora import TradeEvent, Velmora
from velmora.client import LOCAL_TIMEZONE
from velmora.errors import VelmoraWarning
from velmora.publish import RedisTransport

MISSING = [] if shutil.which("redis-server") else ["`redis-server` on PATH"]
if redis is None:
    MISSING.append("redis-py (python3-redis)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@needs(MISSING)
class PublishTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = subprocess.Popen(
            ["redis-server", "--port", str(cls.port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no"],
            stdout=subprocess.DEVNULL,
        )
        cls.db = redis.Redis(port=cls.port, decode_responses=True)
        deadline = time.monotonic() + 10
        while True:
            try:
                cls.db.ping()
                break
            except redis.ConnectionError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait(10)

    def publisher(self, name, **options):
        options.setdefault("timezone", None)  # the session's lines are only what the test sends
        p = Velmora.publish(f"redis://127.0.0.1:{self.port}/0", name, **options)
        self.addCleanup(p.close)
        self.assertIsInstance(p._transport, RedisTransport)
        return p

    def lines_in(self, name):
        return [fields["line"] for _id, fields in self.db.xrange(f"velmora:{name}:in")]

    def test_commands_become_entries_and_the_snapshot_holds_the_folded_scene(self):
        p = self.publisher("scene", snapshot_every=1000, snapshot_interval=3600)
        p.create_line_series("s", chart_id="chart-0")
        for t in range(1, 6):
            p.update_series_data("s", {"time": t, "value": t}, chart_id="chart-0")
        self.assertEqual(len(self.lines_in("scene")), 6)
        self.assertIn('"action":"create_line_series"', self.lines_in("scene")[0])
        upto = p._transport.snapshot()
        snap = self.db.hgetall("velmora:scene:snapshot")
        self.assertEqual(snap["upto"], upto)
        self.assertEqual(upto, self.db.xrevrange("velmora:scene:in", count=1)[0][0])
        lines = snap["lines"].split("\n")
        self.assertEqual(len(lines), 2)  # the creation, and the updates folded into one data set
        self.assertIn('"action":"set_series_data"', lines[1])
        self.assertIn('"time":5', lines[1])

    def test_the_stream_is_trimmed_only_behind_the_snapshot_before_the_newest(self):
        p = self.publisher("trim", snapshot_every=10**9, snapshot_interval=3600)
        p.create_line_series("s")
        uptos = []
        for t in range(1, 40):
            p.update_series_data("s", {"time": t, "value": t})
            if t % 10 == 9:
                uptos.append(p._transport.snapshot())
        first = self.db.xrange("velmora:trim:in", count=1)[0][0]
        self.assertEqual(first, uptos[-2])  # everything after the previous snapshot is still there
        # 40 commands, snapshots after the 10th, 20th, 30th and 40th: the 30th to the 40th remain.
        self.assertEqual(len(self.lines_in("trim")), 11)

    def test_a_snapshot_follows_every_so_many_lines(self):
        p = self.publisher("every", snapshot_every=5, snapshot_interval=3600)
        for t in range(5):
            p.set_layout("2x2" if t == 4 else "single")
        deadline = time.monotonic() + 5
        while not self.db.exists("velmora:every:snapshot") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn('"layout":"2x2"', self.db.hget("velmora:every:snapshot", "lines"))

    def test_viewer_actions_come_back_as_events_with_the_viewer_id(self):
        p = self.publisher("events", snapshot_interval=3600)
        got = []
        seen = threading.Event()

        def on_trade(event):
            got.append(event)
            seen.set()

        p.on("trade", on_trade)
        self.db.xadd(
            "velmora:events:out",
            {"viewer": "desk-1", "line": '{"action":"trade","data":{"side":"buy","qty":2,"sl":null,"tp":null}}'},
        )
        self.assertTrue(seen.wait(5))
        self.assertIsInstance(got[0], TradeEvent)
        self.assertEqual((got[0].side, got[0].qty, got[0].data["viewer"]), ("buy", 2, "desk-1"))

        # A viewer asking for a snapshot gets a fresh one.
        p.set_layout("2x2")
        self.db.delete("velmora:events:snapshot")
        self.db.xadd("velmora:events:out", {"viewer": "late", "request": "snapshot"})
        deadline = time.monotonic() + 5
        while not self.db.exists("velmora:events:snapshot") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn('"layout":"2x2"', self.db.hget("velmora:events:snapshot", "lines"))

    def test_the_viewer_reader_survives_any_entry_and_refuses_what_does_not_fit_the_catalogue(self):
        p = self.publisher("hostile", snapshot_interval=3600)
        trades = []
        arrived = threading.Event()

        def on_trade(event):
            trades.append(event)
            if event.data.get("viewer") == "real":
                arrived.set()

        p.on("trade", on_trade)
        p.on("*", lambda event: self.assertNotEqual(event.action, "page_reloaded"))
        trade = '{{"action":"trade","data":{{"qty":{},"side":"buy","sl":null,"tp":null}}}}'
        bad = [
            ("deep nesting", {"viewer": "v", "line": "[" * 100000 + "]" * 100000}),
            ("deep nesting in data", {"viewer": "v", "line": '{"action":"trade","data":' + "[" * 5000 + "]" * 5000}),
            ("not JSON", {"viewer": "v", "line": "{nope"}),
            ("huge qty is fine but negative is not", {"viewer": "v", "line": trade.format(-1)}),
            ("zero qty", {"viewer": "v", "line": trade.format(0)}),
            ("NaN qty", {"viewer": "v", "line": trade.format("NaN")}),
            ("infinite qty", {"viewer": "v", "line": trade.format("1e999")}),
            ("no qty", {"viewer": "v", "line": trade.format("null")}),
            ("text qty", {"viewer": "v", "line": trade.format('"5"')}),
            ("bad side", {"viewer": "v", "line": trade.replace('"buy"', '"all-in"').format(1)}),
            ("unknown action", {"viewer": "v", "line": '{"action":"ERROR","data":{}}'}),
            ("log line", {"viewer": "v", "line": '{"action":"log","level":"ERROR","message":"x","target":"t"}'}),
            ("close without id", {"viewer": "v", "line": '{"action":"close_position","data":{"qty":1}}'}),
            ("no viewer", {"line": trade.format(1)}),
            ("no line", {"viewer": "v", "other": "x"}),
            ("binary", {"viewer": "v", "line": b"\xff\xfe"}),
        ]
        ids = {}
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            for name, fields in bad:
                ids[name] = self.db.xadd("velmora:hostile:out", fields)
            self.db.xadd("velmora:hostile:out", {"viewer": "real", "line": trade.format(3)})
            self.assertTrue(arrived.wait(10), "a real trade after the bad entries never arrived")
        said = [str(w.message) for w in caught if issubclass(w.category, VelmoraWarning)]
        for name, entry_id in ids.items():
            self.assertTrue(any(f"viewer entry {entry_id} was refused" in m for m in said), f"{name}: {said}")
        self.assertEqual([(t.qty, t.data["viewer"]) for t in trades], [(3, "real")])

    def test_a_viewer_page_reloaded_never_sends_the_scene_again(self):
        p = self.publisher("reload", snapshot_interval=3600)
        p.create_line_series("s", chart_id="chart-0")
        p.set_series_data("s", [{"time": t, "value": t} for t in range(1, 100)], chart_id="chart-0")
        before = len(self.lines_in("reload"))
        line = '{"action":"page_reloaded","data":{"reason":"crashed","reloads":1}}'
        for _ in range(3):
            self.db.xadd("velmora:reload:out", {"viewer": "v", "line": line})
        # Asked for a fresh snapshot instead; the input stream keeps what it had.
        deadline = time.monotonic() + 5
        while not self.db.exists("velmora:reload:snapshot") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.db.exists("velmora:reload:snapshot"))
        time.sleep(0.5)
        self.assertEqual(len(self.lines_in("reload")), before)

    def test_the_session_starts_with_the_publisher_time_zone(self):
        self.publisher("zone", snapshot_interval=3600, timezone="America/Chicago")
        self.assertEqual(self.lines_in("zone"), ['{"action":"set_timezone","data":{"timezone":"America/Chicago"}}'])
        p = self.publisher("zone-local", snapshot_interval=3600, timezone=LOCAL_TIMEZONE)
        self.assertIn('"action":"set_timezone"', self.lines_in("zone-local")[0])
        self.assertIn("set_timezone", [c.get("action") for c in p.scene.commands()])

    def test_under_the_documented_acl_no_viewer_can_write_as_another(self):
        # The layout of docs/remote.md, as given there, for session "desk".
        doc = (Path(__file__).resolve().parents[2] / "docs" / "remote.md").read_text(encoding="utf-8")
        layout = re.search(r"```acl\n(.*?)```", doc, re.S).group(1).strip().splitlines()
        passwords = {"PUBLISHER-PASSWORD": "pub-pw", "ALICE-PASSWORD": "alice-pw", "WALL-PASSWORD": "wall-pw"}
        for line in layout:
            for placeholder, password in passwords.items():
                line = line.replace(placeholder, password)
            self.db.execute_command("ACL", "SETUSER", *line.split()[1:])
        self.addCleanup(
            self.db.execute_command,
            "ACL",
            "DELUSER",
            "velmora-desk-publisher",
            "velmora-desk-alice",
            "velmora-desk-wall",
        )
        as_user = lambda user, password: redis.Redis(  # noqa: E731
            port=self.port, username=user, password=password, decode_responses=True
        )
        alice = as_user("velmora-desk-alice", "alice-pw")
        wall = as_user("velmora-desk-wall", "wall-pw")
        self.addCleanup(alice.close)
        self.addCleanup(wall.close)
        p = Velmora.publish(
            f"redis://velmora-desk-publisher:pub-pw@127.0.0.1:{self.port}/0",
            "desk",
            snapshot_interval=3600,
            timezone=None,
        )
        self.addCleanup(p.close)
        trades = []
        arrived = threading.Event()
        p.on("trade", lambda e: (trades.append(e), arrived.set()))
        p.create_line_series("s", chart_id="chart-0")
        p._transport.snapshot()
        trade = '{"action":"trade","data":{"qty":1,"side":"buy","sl":null,"tp":null}}'
        refused = [
            (alice, "xadd", "velmora:desk:out:bob", {"viewer": "bob", "line": trade}),
            (alice, "xadd", "velmora:desk:out", {"viewer": "bob", "line": trade}),
            (alice, "xadd", "velmora:desk:in", {"line": "{}"}),
            (alice, "hset", "velmora:desk:snapshot", {"lines": ""}),
            (wall, "xadd", "velmora:desk:out:wall", {"viewer": "wall", "line": trade}),
            (alice, "xadd", "velmora:other:out:alice", {"viewer": "alice", "line": trade}),
        ]
        for client, command, key, fields in refused:
            with self.assertRaises(redis.exceptions.NoPermissionError, msg=f"{command} {key}"):
                getattr(client, command)(key, mapping=fields) if command == "hset" else client.xadd(key, fields)
        # What viewers may do: read the session; alice writes her own stream, whatever id she claims in it.
        self.assertEqual(len(wall.xrange("velmora:desk:in")), 1)
        self.assertIn("create_line_series", wall.hmget("velmora:desk:snapshot", "lines")[0] or "")
        alice.xadd("velmora:desk:out:alice", {"viewer": "bob", "line": trade})
        self.assertTrue(arrived.wait(10))
        self.assertEqual(trades[0].data["viewer"], "alice")

    def test_the_address_and_password_from_the_environment(self):
        self.db.execute_command("ACL", "SETUSER", "env-user", "on", ">env-pw", "~velmora:env:*", "+@all")
        self.addCleanup(self.db.execute_command, "ACL", "DELUSER", "env-user")
        environ = {"VELMORA_REDIS_URL": f"redis://env-user@127.0.0.1:{self.port}/0", "REDISCLI_AUTH": "env-pw"}
        with unittest.mock.patch.dict(os.environ, environ):
            p = Velmora.publish(None, "env", snapshot_interval=3600, timezone="UTC")
        self.addCleanup(p.close)
        self.assertEqual(len(self.lines_in("env")), 1)

    def test_a_bad_command_reaches_nothing(self):
        p = self.publisher("bad", snapshot_interval=3600)
        with self.assertRaises(ValueError):
            p.send({"action": "update_series_data", "id": "s", "data": {"time": 1, "value": float("nan")}})
        self.assertEqual(self.lines_in("bad"), [])

    def test_close_writes_the_last_snapshot(self):
        p = Velmora.publish(f"redis://127.0.0.1:{self.port}/0", "closing", snapshot_interval=3600)
        p.set_layout("1x2")
        p.close()
        self.assertIn('"layout":"1x2"', self.db.hget("velmora:closing:snapshot", "lines"))


if __name__ == "__main__":
    unittest.main()
