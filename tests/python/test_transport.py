"""The client over a transport of its own: no process, lines kept in memory (what a second carrier,
a message bus, plugs into)."""
import threading
import unittest

import support  # noqa: F401  (puts the package on sys.path)

from velmora import Velmora, VelmoraClosed
from velmora.transport import Transport, TransportClosed


class MemoryTransport(Transport):
    """Keeps what is written; `feed` plays an output line, `finish` the end of the output."""

    def __init__(self):
        self.written = bytearray()
        self.closed = False
        self.ended = False

    def start(self, on_line, on_end):
        self.on_line, self.on_end = on_line, on_end

    def write(self, data):
        if self.closed or self.ended:
            raise TransportClosed("closed")
        self.written += data

    def close(self, timeout):
        self.closed = True

    def end(self):
        self.ended = True


class TransportTest(unittest.TestCase):
    def test_commands_go_to_the_transport_and_its_lines_come_back_as_events(self):
        transport = MemoryTransport()
        v = Velmora(transport)
        self.addCleanup(v.close)
        v.set_layout("2x2")
        v.send({"action": "set_tooltip", "data": {"enabled": True}})
        self.assertEqual(
            transport.written.decode().splitlines(),
            ['{"action":"set_layout","layout":"2x2"}', '{"action":"set_tooltip","data":{"enabled":true}}'],
        )
        self.assertEqual(len(v.scene.commands()), 2)
        got = threading.Event()
        v.on("trade", lambda event: got.set())
        with v.events("trade") as trades:
            transport.on_line('{"action":"trade","data":{"side":"BUY","qty":1}}')
            self.assertEqual(trades.get(5).side, "BUY")
        self.assertTrue(got.wait(5))

    def test_the_end_of_its_output_ends_the_client_and_later_sends_fail(self):
        transport = MemoryTransport()
        v = Velmora(transport)
        with v.events() as everything:
            transport.on_end()
            self.assertEqual(everything.get(5).action, "exit")
        self.assertEqual(v.wait(5), 0)
        with self.assertRaisesRegex(VelmoraClosed, "velmora has exited"):
            v.set_layout("single")

    def test_closing_a_client_without_a_process_ends_it_at_once(self):
        transport = MemoryTransport()
        v = Velmora(transport)
        self.assertEqual(v.close(timeout=30), 0)
        self.assertTrue(transport.closed)
        self.assertFalse(v.alive)


if __name__ == "__main__":
    unittest.main()
