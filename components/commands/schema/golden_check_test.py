#!/usr/bin/env python3
"""The golden check catches what the page's types would not match: in a copy
of the committed golden files, each change of the table below makes the
check fail with a line naming the file, and the faithful copy passes."""

import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.abspath(os.path.join(HERE, "..", "tests", "golden"))
sys.path.insert(0, HERE)
import golden_check  # noqa: E402


def edit(path, change):
    with open(path, encoding="utf-8") as f:
        value = json.load(f)
    change(value)
    with open(path, "w", encoding="utf-8") as f:
        f.write(json.dumps(value, separators=(",", ":")) + "\n")


def renamed(value, old, new):
    items = [(new if k == old else k, v) for k, v in value.items()]
    value.clear()
    value.update(items)


CASES = (
    ("a key renamed", "records/Preferences.json", lambda v: renamed(v, "theme", "Theme")),
    ("keys reordered", "records/ConnectionSettings.json",
     lambda v: v.update({"mode": v.pop("mode")})),
    ("a key dropped", "records/AppVersion.json", lambda v: v.pop("network")),
    ("an enumeration's text", "records/Preferences.json", lambda v: v.update(theme="Dark")),
    ("a list element's kind", "arguments/set_connection_settings.json",
     lambda v: v["settings"]["nodes"].append(5)),
    ("a boolean as text", "arguments/set_screen_protected.json", lambda v: v.update(on="true")),
    ("a nested record's key", "arguments/set_preferences.json",
     lambda v: v["preferences"].pop("chosen")),
    ("a QR module as a number", "records/ReceiveAddress.json", lambda v: v["qr"][0].__setitem__(0, 1)),
    ("a QR row cut short", "records/ReceiveAddress.json", lambda v: v["qr"][-1].pop()),
    ("a nested list element's key", "records/InheritanceInfo.json",
     lambda v: v["wait_choices"][0].pop("label")),
    ("a record's last key dropped", "records/SolStatus.json", lambda v: v.pop("network")),
    ("a nested list element's kind", "records/SolHistory.json", lambda v: v["items"][0].update(failed=0)),
    ("a phrase without its key", "records/AddressCheck.json", lambda v: v["problem_phrase"].pop("key")),
    ("a gap in a phrase's places", "records/AddressCheck.json",
     lambda v: v["problem_phrase"].update(values={"2": "rslvb"})),
    ("a phrase value of no known kind", "records/AddressCheck.json",
     lambda v: v["problem_phrase"].update(values={"1": {"amount": "1"}})),
    ("a phrase without its key", "records/Notice.json", lambda v: v["title_phrase"].pop("key")),
    ("a phrase's places with a gap", "records/Notice.json",
     lambda v: v["body_phrase"].update(values={"2": v["body_phrase"]["values"]["1"]})),
    ("a phrase's amount without its coin", "records/Notice.json",
     lambda v: v["body_phrase"]["values"]["1"].pop("coin")),
    ("a phrase's value of no known kind", "records/Notice.json",
     lambda v: v["body_phrase"]["values"].update({"1": {"money": "1"}})),
)


def pending_record():
    """The name of a pending record declared with a sample, and the sample
    to add to each copy: the schema's own (none to add) while it has one,
    else a stand-in declared here for the check."""
    for r in golden_check.schema.RECORDS:
        if r.cpp is None and r.sample:
            return r.name, None
    from schema_kinds import Field, Record
    stand_in = Record("PendingSample", None, (Field("id", "string"), Field("n", "u64")), sample=True)
    golden_check.schema.RECORDS = tuple(golden_check.schema.RECORDS) + (stand_in,)
    return stand_in.name, '{"id":"x","n":1}\n'


def copy_with(copy, pending, sample):
    shutil.copytree(GOLDEN, copy)
    if sample is not None:
        os.makedirs(os.path.join(copy, "pending"), exist_ok=True)
        with open(os.path.join(copy, "pending/%s.json" % pending), "w", encoding="utf-8") as f:
            f.write(sample)


def main():
    assert golden_check.check(GOLDEN) == [], golden_check.check(GOLDEN)
    for what, name, change in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, "golden")
            shutil.copytree(GOLDEN, copy)
            edit(os.path.join(copy, name), change)
            offences = golden_check.check(copy)
            assert offences and all(o.startswith(name) for o in offences), (what, offences)
    # A pending record's sample stands in for its record golden, and only
    # a pending record declared with one has it.
    pending, sample = pending_record()
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "golden")
        copy_with(copy, pending, sample)
        edit(os.path.join(copy, "pending/%s.json" % pending), lambda v: v.pop(next(iter(v))))
        offences = golden_check.check(copy)
        assert offences and all(o.startswith("pending/%s.json" % pending) for o in offences), offences
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, "golden")
        copy_with(copy, pending, sample)
        os.remove(os.path.join(copy, "arguments/unlock.json"))
        with open(os.path.join(copy, "records/%s.json" % pending), "w") as f:
            f.write("{}\n")  # a pending record has no record golden
        os.rename(os.path.join(copy, "pending/%s.json" % pending), os.path.join(copy, "pending/AppVersion.json"))
        os.remove(os.path.join(copy, "records/SolStatus.json"))
        assert golden_check.check(copy) == [
            "pending/AppVersion.json: no record or argument list of the schema has it",
            "records/%s.json: no record or argument list of the schema has it" % pending,
            "arguments/unlock.json: missing",
            "pending/%s.json: missing" % pending,
            "records/SolStatus.json: missing"], golden_check.check(copy)
    print("ok")


if __name__ == "__main__":
    main()
