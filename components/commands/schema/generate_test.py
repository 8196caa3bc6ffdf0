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
import page_tables  # noqa: E402
import schema_kinds  # noqa: E402

FILES = ("components/commands/command_table.inc", "components/commands/record_bindings.h",
         "frontend/src/contract/types.ts", "frontend/src/contract/shapes.ts",
         "frontend/src/contract/client.ts", "components/commands/tests/argument_cases.inc",
         "components/commands/command_bodies.h", "components/commands/generated_bodies.cpp",
         "components/contract/phrase_shape.h", "components/shell/desktop/page_table.inc")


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


def check_page_tables():
    table = page_tables.parse_table(
        'import type { Tree } from "../../format";\n// a comment\nexport const x: Tree = {\n'
        '  a: "A \\"quoted\\" {1}", /* kept out */ "b-c": { one: "{1} day", other: \'{1} days\' },\n'
        '  g: { h: "H", },\n} satisfies Tree;\n', "x.ts")
    assert table == {"a": 'A "quoted" {1}', "b-c": {"one": "{1} day", "other": "{1} days"}, "g": {"h": "H"}}, table
    assert page_tables.flatten(table) == {"a": 'A "quoted" {1}', "b-c": {"one": "{1} day", "other": "{1} days"},
                                          "g.h": "H"}
    for bad in ('export const x = { a: `t` };', 'export const x = { a: other };', 'export const x = { ...y };',
                'export const x = { a: "t"', 'const x = 1;'):
        try:
            page_tables.parse_table(bad, "bad.ts")
        except page_tables.TableError:
            continue
        raise AssertionError("a table that is not plain data must be refused: " + bad)
    # A family may count another value than the first; a place that is no
    # whole number from 1 stops the generator.
    days = {"one": "{3} day", "other": "{3} days", "count": "3"}
    assert page_tables.is_plural(days) and page_tables.count_place(days, "k") == 3
    assert page_tables.count_place({"other": "x"}, "k") == 1
    for place in ("0", "x", ""):
        try:
            page_tables.count_place({"other": "x", "count": place}, "k")
        except page_tables.TableError:
            continue
        raise AssertionError("a family must count a place from 1: %r" % place)


def main():
    check_declarations()
    check_page_tables()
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
