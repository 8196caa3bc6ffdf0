#!/usr/bin/env python3
"""The schema check catches a stale generated file: in a copy of the
generated files, an edited one and a missing one each make --check fail,
and regenerating makes it pass again. A command's declaration refuses what
no body could answer."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
import schema_kinds  # noqa: E402

FILES = ("components/commands/command_table.inc", "components/commands/record_bindings.h",
         "frontend/src/contract/types.ts", "frontend/src/contract/shapes.ts",
         "frontend/src/contract/client.ts", "components/commands/tests/argument_cases.inc",
         "components/commands/command_bodies.h", "components/commands/generated_bodies.cpp",
         "components/contract/phrase_shape.h")


def check(root, write=False):
    args = [sys.executable, os.path.join(HERE, "generate.py"), "--root", root]
    if not write:
        args.append("--check")
    return subprocess.run(args, capture_output=True, text=True).returncode


def refused(**declaration):
    try:
        schema_kinds.Cmd(**declaration)
    except AssertionError:
        return True
    return False


def check_declarations():
    Arg, Plain, LATER = schema_kinds.Arg, schema_kinds.Plain, schema_kinds.LATER
    one = (Arg("on", "boolean"),)
    assert refused(name="x", mode="timed", group="status", args=one, reply="null"), \
        "declared arguments need a body or LATER"
    assert refused(name="x", mode="timed", group="status", body=LATER), "a later body needs declared arguments"
    assert refused(name="x", mode="slow", group="status", args=(), reply="null", body=Plain("status", "null"))
    assert refused(name="x", mode="timed", group="status", args=(), reply="null", body="status")
    later = schema_kinds.Cmd("x", "timed", "status", one, "null", LATER)
    assert not later.has_body and later.body is None and later.args == one
    pending = schema_kinds.Cmd("x", "blocking", "swaps_chat", page_calls=False)
    assert pending.has_body and pending.body is None and pending.args is None and not pending.page_calls
    built = schema_kinds.Cmd("x", "timed", "status", (), "null", Plain("status", "null"))
    assert built.has_body and built.body == Plain("status", "null")


def main():
    check_declarations()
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
