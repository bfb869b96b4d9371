"""Every public method is documented, and REFERENCE.md is what its docstrings generate."""
import inspect
import os
import unittest

import support  # noqa: F401
from support import CLIENT

from velmora import _reference


class ReferenceTest(unittest.TestCase):
    def test_every_public_method_and_property_has_a_docstring(self):
        missing = []
        for cls in _reference.CLASSES:
            for name in _reference.public_members(cls):
                member = inspect.getattr_static(cls, name)
                if isinstance(member, (staticmethod, classmethod)):
                    member = member.__func__
                if not (getattr(member, "__doc__", None) or "").strip():
                    missing.append(f"{cls.__name__}.{name}")
        self.assertEqual(missing, [])

    def test_the_reference_file_is_up_to_date(self):
        with open(os.path.join(CLIENT, "REFERENCE.md"), encoding="utf-8") as f:
            self.assertEqual(
                f.read(),
                _reference.render(),
                "regenerate it: python3 -m velmora._reference > clients/python/REFERENCE.md",
            )


if __name__ == "__main__":
    unittest.main()
