#!/usr/bin/env python3
"""Prints, for each test a ctest run in DIR failed, the part of its output
that says why: the lines around each failure (a gtest failure, a Python
traceback, an assertion), or else its last lines. The whole run's output is
long and a reader of only its end sees the summary; this puts the reasons
there too."""
import re
import sys
from pathlib import Path

CAUSE = re.compile(r"Failure|FAILED|Traceback|AssertionError|Error:|error:|Timeout|Killed|Sanitizer|never came")
AFTER = 8
PER_TEST = 60


def failures(log_text):
    """The output of every test a LastTest.log says did not pass, by name."""
    found = {}
    for m in re.finditer(r'^\d+/\d+ Test: (.+?)\n.*?^Output:\n-+\n(.*?)^<end of output>\n(.*?)^"\1" end time',
                         log_text, re.S | re.M):
        if "Test Passed." not in m.group(3):
            found[m.group(1)] = m.group(2).splitlines()
    return found


def reasons(lines):
    keep = []
    last = -1
    for i, line in enumerate(lines):
        if CAUSE.search(line) and i > last:
            end = min(len(lines), i + AFTER + 1)
            if last >= 0 and i > last + 1:
                keep.append("  …")
            keep.extend(lines[max(i, last + 1):end])
            last = end - 1
        if len(keep) >= PER_TEST:
            break
    if not keep:
        keep = lines[-PER_TEST // 2:]
    return keep[:PER_TEST]


def main():
    if len(sys.argv) != 2:
        print("usage: failed_tests.py BUILD_DIR", file=sys.stderr)
        return 2
    try:
        log = (Path(sys.argv[1]) / "Testing" / "Temporary" / "LastTest.log").read_text(errors="replace")
    except OSError:
        return 0
    for name, lines in failures(log).items():
        print(f"== why {name} failed ({sys.argv[1]})")
        for line in reasons(lines):
            print(f"   {line[:300]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
