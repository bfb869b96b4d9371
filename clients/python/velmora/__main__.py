"""`python -m velmora WORD`: the client's commands without their console scripts on PATH.

    python -m velmora plot prices.csv --volume
    python -m velmora demo
"""
from __future__ import annotations

import sys
from typing import List, Optional

_USAGE = "usage: python -m velmora {plot,demo} [ARGS...]  (python -m velmora plot --help for more)"


def main(argv: Optional[List[str]] = None) -> int:
    args = sys.argv[1:] if argv is None else list(argv)
    if not args or args[0] in ("-h", "--help"):
        print(_USAGE, file=sys.stdout if args else sys.stderr)
        return 0 if args else 2
    word, rest = args[0], args[1:]
    if word == "plot":
        from . import cli

        return cli.main(rest)
    if word == "demo":
        # The demo is a program beside the library, shipped in the same distribution.
        from velmora_demo import main as demo_main

        return demo_main(rest) or 0
    print(f"python -m velmora: {word!r} is not a command of the client\n{_USAGE}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
