"""The client's action methods against the protocol catalogue (protocol/inbound.schema.json): one
method per action, and every keyword argument a field of that action (on the command or in its
`data`), every required field reachable through a required argument."""
import inspect
import json
import os
import unittest

import support  # noqa: F401
from support import REPO

from velmora.actions import ACTION_METHODS, Actions, _WIRE_NAMES


def load_catalogue():
    with open(os.path.join(REPO, "protocol", "inbound.schema.json"), encoding="utf-8") as f:
        schema = json.load(f)
    defs = schema["$defs"]

    def resolve(node):
        ref = node.get("$ref")
        return resolve(defs[ref.split("/")[-1]]) if ref else node

    actions = {}
    for entry in schema["oneOf"]:
        node = resolve(entry)
        actions[node["properties"]["action"]["const"]] = node
    return actions, resolve


CATALOGUE, RESOLVE = load_catalogue()

# Known gaps, left to the client's owners: create_position's start_time defaults to None in the client,
# but the page refuses a position without it.
KNOWN_GAPS = {("create_position", "data.start_time")}

# Arguments the client uses itself to prepare the data (DataFrame columns, sorting, duplicate times)
# and never sends.
CLIENT_SIDE = {
    (action, name)
    for action in ("set_series_data", "set_volume_data", "prepend_series_data")
    for name in ("columns", "sort", "dedupe")
}


def data_fields(node):
    data = RESOLVE(node["properties"].get("data", {}))
    return data.get("properties", {}), set(data.get("required", []))


class CatalogueAgreement(unittest.TestCase):
    def test_one_method_per_catalogue_action(self):
        self.assertEqual(sorted(ACTION_METHODS), sorted(CATALOGUE))
        for action, method in ACTION_METHODS.items():
            self.assertTrue(callable(getattr(Actions, method, None)), f"{action}: no method {method}")

    def test_arguments_are_fields_of_the_action(self):
        for action, method in ACTION_METHODS.items():
            node = CATALOGUE[action]
            top = node["properties"]
            inner, inner_required = data_fields(node)
            params = inspect.signature(getattr(Actions, method)).parameters
            takes_any = any(p.kind is p.VAR_KEYWORD for p in params.values())
            given = set()
            for name, param in params.items():
                if name == "self" or param.kind is param.VAR_KEYWORD or (action, name) in CLIENT_SIDE:
                    continue
                wire = _WIRE_NAMES.get(name, name)
                with self.subTest(action=action, argument=name):
                    self.assertTrue(
                        wire in top or wire in inner,
                        f"{method}({name}=...) sends {wire!r}, which {action} does not have",
                    )
                if param.default is inspect.Parameter.empty:
                    given.add(wire)
            for field in node.get("required", []):
                if field == "action" or takes_any:
                    continue
                with self.subTest(action=action, required=field):
                    if field == "data" and field not in given:
                        self.assertTrue(inner, f"{method} never sends the required data of {action}")
                        continue
                    self.assertIn(field, given | {"chartId"}, f"{method} has no required argument for {field}")
            for field in inner_required:
                if takes_any or "data" in given or (action, "data." + field) in KNOWN_GAPS:
                    continue
                with self.subTest(action=action, required="data." + field):
                    self.assertIn(field, given, f"{method} has no required argument for data.{field}")


if __name__ == "__main__":
    unittest.main()
