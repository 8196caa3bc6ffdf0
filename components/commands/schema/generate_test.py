#!/usr/bin/env python3
"""The schema check catches a stale generated file: in a copy of the
generated files, an edited one and a missing one each make --check fail,
and regenerating makes it pass again."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
FILES = ("components/commands/command_table.inc", "components/commands/record_bindings.h",
         "frontend/src/contract/types.ts", "frontend/src/contract/shapes.ts",
         "frontend/src/contract/client.ts", "components/commands/tests/argument_cases.inc",
         "components/commands/command_bodies.h", "components/commands/generated_bodies.cpp")


def check(root, write=False):
    args = [sys.executable, os.path.join(HERE, "generate.py"), "--root", root]
    if not write:
        args.append("--check")
    return subprocess.run(args, capture_output=True, text=True).returncode


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for f in FILES:
            os.makedirs(os.path.dirname(os.path.join(tmp, f)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, f), os.path.join(tmp, f))
        assert check(tmp) == 0, "a faithful copy must pass"
        with open(os.path.join(tmp, FILES[0]), "a") as f:
            f.write('    {"status_extra", RunMode::Timed},\n')
        assert check(tmp) == 1, "an edited table must fail"
        assert check(tmp, write=True) == 0
        assert check(tmp) == 0, "regenerated files must pass"
        os.remove(os.path.join(tmp, FILES[4]))
        assert check(tmp) == 1, "a missing client must fail"
    print("ok")


if __name__ == "__main__":
    main()
