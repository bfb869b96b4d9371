"""The client's typed events against the catalogue of output lines (protocol/outbound.schema.json and
log.schema.json): every line the catalogue lists has its event class, every example line parses into
it with the example's values, and every field of an event is a field of its line."""
import json
import os
import unittest

import support  # noqa: F401
from support import REPO

from velmora.events import _TYPED, _WIRE, Event, _event_fields, parse_line


def load(name):
    with open(os.path.join(REPO, "protocol", name), encoding="utf-8") as f:
        return json.load(f)


def output_lines():
    """Each output line's action, its fields (those of `data`, or the line's own for the log line) and
    its example lines."""
    outbound = load("outbound.schema.json")
    lines = {}
    for entry in outbound["oneOf"]:
        node = outbound["$defs"][entry["$ref"].split("/")[-1]]
        data = node["properties"]["data"]
        lines[node["properties"]["action"]["const"]] = (data.get("properties", {}), node.get("examples", []))
    log = load("log.schema.json")
    fields = {k: v for k, v in log["properties"].items() if k != "action"}
    lines[log["properties"]["action"]["const"]] = (fields, log.get("examples", []))
    return lines


class EventCatalogue(unittest.TestCase):
    def test_every_output_line_has_its_event_class(self):
        lines = output_lines()
        self.assertEqual(sorted(_TYPED), sorted(lines))
        for action, cls in _TYPED.items():
            self.assertEqual(cls.ACTION, action)
            self.assertTrue(issubclass(cls, Event), action)

    def test_event_fields_are_fields_of_the_line(self):
        for action, (fields, _) in output_lines().items():
            for name in _event_fields(_TYPED[action]):
                self.assertIn(_WIRE.get(name, name), fields, f"{action}: event field {name}")

    def test_example_lines_parse_into_their_events(self):
        for action, (_, examples) in output_lines().items():
            self.assertTrue(examples, f"{action}: the catalogue has no example line")
            for example in examples:
                event = parse_line(json.dumps(example))
                self.assertIs(type(event), _TYPED[action], example)
                data = example["data"] if "data" in example else {k: v for k, v in example.items() if k != "action"}
                for name in _event_fields(type(event)):
                    wire = _WIRE.get(name, name)
                    if wire in data:
                        self.assertEqual(getattr(event, name), data[wire], f"{action}.{name}")

    def test_a_line_cannot_set_the_event_class_attribute(self):
        for action in _TYPED:
            line = {"action": action, "data": {"ACTION": "other"}, "ACTION": "other"}
            event = parse_line(json.dumps(line))
            self.assertIs(type(event), _TYPED[action])
            self.assertEqual(event.ACTION, action)


if __name__ == "__main__":
    unittest.main()
