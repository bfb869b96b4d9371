"""Where the client looks for the velmora binary, and what it says when there is none."""
import os
import stat
import tempfile
import unittest
from unittest import mock

import support  # noqa: F401  (puts the client on sys.path)
from velmora import VelmoraError, find_binary
from velmora import process as client


class FindBinaryTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.places = {}
        for place in ("argument", "env", "path", "build"):
            folder = os.path.join(self.dir, place)
            os.makedirs(folder)
            binary = os.path.join(folder, "velmora")
            with open(binary, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(binary, stat.S_IRWXU)
            self.places[place] = binary
        self.plain = os.path.join(self.dir, "plain-file")
        open(self.plain, "w").close()

    def find(self, given, argument=None):
        """find_binary with only the places in `given` holding a binary."""
        env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_BIN", "PATH")}
        env["PATH"] = os.path.dirname(self.places["path"]) if "path" in given else os.path.join(self.dir, "none")
        if "env" in given:
            env["VELMORA_BIN"] = self.places["env"]
        build = self.places["build"] if "build" in given else os.path.join(self.dir, "none", "velmora")
        with mock.patch.dict(os.environ, env, clear=True), mock.patch.object(
            client, "_repository_build", lambda: build
        ):
            return find_binary(argument)

    def test_the_order_is_argument_environment_path_then_the_repository_build(self):
        cases = [
            ({"argument", "env", "path", "build"}, "argument"),
            ({"env", "path", "build"}, "env"),
            ({"path", "build"}, "path"),
            ({"build"}, "build"),
        ]
        for given, expected in cases:
            with self.subTest(given=sorted(given)):
                argument = self.places["argument"] if "argument" in given else None
                self.assertEqual(self.find(given, argument), self.places[expected])

    def test_nothing_found_names_every_place_in_order(self):
        with self.assertRaises(VelmoraError) as caught:
            self.find(set())
        message = str(caught.exception)
        self.assertRegex(
            message,
            r"^velmora was not found: pass its path, set VELMORA_BIN, put velmora on PATH "
            r".* or build it in the repository \(.*/velmora\)$",
        )

    def test_a_named_binary_that_is_not_executable_is_an_error_not_skipped(self):
        cases = [
            (dict(argument=self.plain), f"{self.plain} is not an executable file"),
            (dict(env=self.plain), f"VELMORA_BIN={self.plain} is not an executable file"),
            (dict(env=os.path.join(self.dir, "missing")), "VELMORA_BIN=.*missing is not an executable file"),
        ]
        for named, message in cases:
            with self.subTest(named=named):
                env = {k: v for k, v in os.environ.items() if k != "VELMORA_BIN"}
                env["PATH"] = os.path.dirname(self.places["path"])  # a fallback that must not be taken
                if "env" in named:
                    env["VELMORA_BIN"] = named["env"]
                with mock.patch.dict(os.environ, env, clear=True):
                    with self.assertRaisesRegex(VelmoraError, message):
                        find_binary(named.get("argument"))


if __name__ == "__main__":
    unittest.main()
