#!/usr/bin/env python3
"""Checks the golden JSON files (components/commands/tests/golden/) against
the contract schema, which the page's types are generated from.

  records/<Name>.json        one per record bound to an app core type: an
                             object with exactly the record's keys, in the
                             schema's order, each value of its kind
  arguments/<command>.json   one per command with a declared, non-empty
                             argument list: its arguments, likewise

  pending/<Name>.json        one per pending record declared with a sample:
                             a hand-written sample of what the page will
                             get, likewise

Any other pending record or a command without declared arguments has no
file, and no other file is there. Prints one line per offence; exit status 1 when
there is any.

Usage: golden_check.py --golden <folder>
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import contract_schema as schema  # noqa: E402

ENUMS = {e.name: e.texts for e in schema.ENUMS}
RECORDS = {r.name: r for r in schema.RECORDS}
RANGES = {"u8": (0, 2**8 - 1), "u16": (0, 2**16 - 1), "u32": (0, 2**32 - 1), "u64": (0, 2**64 - 1),
          "i32": (-2**31, 2**31 - 1), "i64": (-2**63, 2**63 - 1)}


def kind_errors(kind, value, where):
    """The offences of `value` against `kind`, each naming `where`."""
    if kind.startswith("optional:"):
        return [] if value is None else kind_errors(kind[len("optional:"):], value, where)
    if kind.startswith("list:"):
        if not isinstance(value, list):
            return ["%s: not a list" % where]
        out = []
        for i, v in enumerate(value):
            out += kind_errors(kind[len("list:"):], v, "%s[%d]" % (where, i))
        return out
    if kind.startswith("enum:"):
        texts = ENUMS[kind[len("enum:"):]]
        return [] if value in texts else ["%s: %r is not one of %s" % (where, value, ", ".join(texts))]
    if kind.startswith("record:"):
        return object_errors([(f.key, f.kind) for f in RECORDS[kind[len("record:"):]].fields], value, where)
    if kind == "boolean":
        return [] if isinstance(value, bool) else ["%s: not a boolean" % where]
    if kind == "string":
        return [] if isinstance(value, str) else ["%s: not a string" % where]
    if kind == "qr":
        # A QR matrix: a square of rows of booleans.
        ok = isinstance(value, list) and all(
            isinstance(row, list) and len(row) == len(value) and all(isinstance(b, bool) for b in row)
            for row in value)
        return [] if ok else ["%s: not a square of rows of booleans" % where]
    if kind == "phrase":
        return phrase_errors(value, where)
    if kind == "f32":
        ok = isinstance(value, (int, float)) and not isinstance(value, bool)
        return [] if ok else ["%s: not a number" % where]
    if kind in RANGES:
        lo, hi = RANGES[kind]
        ok = isinstance(value, int) and not isinstance(value, bool) and lo <= value <= hi
        return [] if ok else ["%s: not a %s" % (where, kind)]
    return ["%s: the schema's kind %r is not known here" % (where, kind)]


PHRASE_VALUES = {name: keys for name, keys in schema.PHRASE_VALUES}


def phrase_errors(value, where):
    """A phrase: its key, and its values by place from "1" without a gap,
    each a text, a count, a phrase or one of the schema's value objects."""
    if not isinstance(value, dict) or not isinstance(value.get("key"), str) or value["key"] == "":
        return ["%s: not a phrase with a key" % where]
    if set(value.keys()) - {"key", "values"}:
        return ["%s: a phrase has only a key and values" % where]
    values = value.get("values", {})
    if not isinstance(values, dict):
        return ["%s.values: not an object" % where]
    if list(values.keys()) != [str(i) for i in range(1, len(values) + 1)]:
        return ["%s.values: places %s, not 1, 2, ... in order" % (where, list(values.keys()))]
    out = []
    for place, v in values.items():
        at = "%s.values.%s" % (where, place)
        if isinstance(v, str) or (isinstance(v, int) and not isinstance(v, bool) and v >= 0):
            continue
        if isinstance(v, dict) and "key" in v:
            out += phrase_errors(v, at)
            continue
        kind = next(iter(v), None) if isinstance(v, dict) else None
        if kind not in PHRASE_VALUES:
            out.append("%s: not a value a phrase takes" % at)
            continue
        out += object_errors(PHRASE_VALUES[kind], v, at)
    return out


def object_errors(fields, value, where):
    if not isinstance(value, dict):
        return ["%s: not an object" % where]
    keys = [k for k, _ in fields]
    if list(value.keys()) != keys:
        return ["%s: keys %s, the schema has %s" % (where, list(value.keys()), keys)]
    out = []
    for key, kind in fields:
        out += kind_errors(kind, value[key], "%s.%s" % (where, key))
    return out


def expected_files():
    """Each golden file the schema asks for, with its fields."""
    files = {}
    for r in schema.RECORDS:
        if r.cpp is not None:
            files["records/%s.json" % r.name] = [(f.key, f.kind) for f in r.fields]
        elif r.sample:
            files["pending/%s.json" % r.name] = [(f.key, f.kind) for f in r.fields]
    for c in schema.COMMANDS:
        if c.args:
            files["arguments/%s.json" % c.name] = [(a.key, a.kind) for a in c.args]
    return files


def check(folder):
    offences = []
    wanted = expected_files()
    present = set()
    for base, _, names in os.walk(folder):
        for n in names:
            present.add(os.path.relpath(os.path.join(base, n), folder).replace(os.sep, "/"))
    for extra in sorted(present - set(wanted)):
        offences.append("%s: no record or argument list of the schema has it" % extra)
    for name, fields in sorted(wanted.items()):
        if name not in present:
            offences.append("%s: missing" % name)
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            try:
                value = json.loads(f.read(), object_pairs_hook=dict)
            except ValueError as e:
                offences.append("%s: not JSON (%s)" % (name, e))
                continue
        offences += object_errors(fields, value, name)
    return offences


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--golden", required=True)
    opts = parser.parse_args()
    offences = check(opts.golden)
    for o in offences:
        print(o, file=sys.stderr)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main())
