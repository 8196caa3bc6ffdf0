#!/usr/bin/python3
"""Runs check_layers.py on small made-up trees: it must fail on each kind of
wrong include and pass once the include is gone or declared."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# Two components, "low" below "up", both clean.
BASE = {
    "components/low/CMakeLists.txt": "solvenby_component(NAME low DEPS solvenby::sodium)\n",
    "components/low/low.h": '#pragma once\n#include "low/other.h"\n',
    "components/low/other.h": "#pragma once\n",
    "components/low/low.cpp": '#include "low/low.h"\n',
    "components/up/CMakeLists.txt": (
        "# The upper one.\n"
        "solvenby_component(NAME up\n"
        "  DEPS solvenby::low  # headers use it\n"
        "  PRIVATE_DEPS fmt::fmt)\n"),
    "components/up/up.h": '#pragma once\n#include "low/low.h"\n',
    "components/up/up.cpp": '#include "up/up.h"\n#include <fmt/format.h>\n',
    "components/not_a_component/README.md": "no CMakeLists.txt here\n",
}


# A component "mid" whose sub-folders are floors: base at the bottom, then
# core, then top; core includes base, top includes both, its test code may
# reach any floor and a file at its top any folder.
FLOORED = {
    "components/mid/CMakeLists.txt": (
        "solvenby_component(NAME mid DEPS solvenby::low\n"
        "  FLOORS base core  # bottom first\n"
        "         top)\n"),
    "components/mid/base/errors.h": '#pragma once\n#include "low/low.h"\n',
    "components/mid/core/core.h": '#pragma once\n#include "mid/base/errors.h"\n#include "mid/core/more.h"\n',
    "components/mid/core/more.h": "#pragma once\n",
    "components/mid/top/top.cpp": '#include "mid/core/core.h"\n#include "mid/base/errors.h"\n',
    "components/mid/base/tests/errors_test.cpp": '#include "mid/top/top.h"\n',
    "components/mid/testing/fixture.h": '#include "mid/top/top.h"\n',
    "components/mid/all.h": '#include "mid/top/top.h"\n',
    "components/mid/top/top.h": "#pragma once\n",
}


def run(files):
    code, lines, _ = run_full(files)
    return code, lines


def run_full(files):
    """The exit code, stdout lines and stderr lines of the check on files."""
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.splitlines(), done.stderr.splitlines()


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, lines = run(BASE)
        self.assertEqual((code, lines), (0, []))

    def test_upward_include_fails_and_passes_without_it(self):
        upward = dict(BASE)
        upward["components/low/low.cpp"] = '#include "low/low.h"\n\n#include "up/up.h"\n'
        code, lines = run(upward)
        self.assertEqual(code, 1)
        offence = [l for l in lines if l.startswith("components/low/low.cpp:3:")]
        self.assertEqual(len(offence), 1, lines)
        self.assertIn('"up/..."', offence[0])
        self.assertIn("DEPS: sodium", offence[0])
        # The include also closes a cycle low -> up -> low.
        self.assertTrue(any("cycle" in l and "low -> up" in l for l in lines), lines)

        code, lines = run(BASE)
        self.assertEqual((code, lines), (0, []))

    def test_cases(self):
        # (what it shows, changed files, expected exit, text expected in the output)
        cases = [
            ("a test may use what TEST_DEPS adds",
             {"low/CMakeLists.txt": "solvenby_component(NAME low DEPS solvenby::sodium TEST_DEPS solvenby::up)\n",
              "low/tests/low_test.cpp": '#include "up/up.h"\n'},
             0, None),
            ("shared test headers count as test code",
             {"low/CMakeLists.txt": "solvenby_component(NAME low TEST_DEPS solvenby::up)\n",
              "low/testing/fixture.h": '#include "up/up.h"\n'},
             0, None),
            ("a test needs the declaration too",
             {"low/tests/low_test.cpp": '#include "up/up.h"\n'},
             1, "components/low/tests/low_test.cpp:1:"),
            ("a fuzz target in a sub-folder is test code without TEST_DEPS",
             {"low/sub/fuzz/x_fuzz.cpp": '#include <up/up.h>\n'},
             1, "components/low/sub/fuzz/x_fuzz.cpp:1:"),
            ("library code may not use TEST_DEPS",
             {"low/CMakeLists.txt": "solvenby_component(NAME low TEST_DEPS solvenby::up)\n",
              "low/sub/part.cpp": '#include "up/up.h"\n'},
             1, "components/low/sub/part.cpp:1:"),
            ("what a dependency brings along is not declared",
             {"top/CMakeLists.txt": "solvenby_component(NAME top DEPS solvenby::up)\n",
              "top/top.cpp": '#include "up/up.h"\n#include "low/low.h"\n'},
             1, "components/top/top.cpp:2:"),
            ("PRIVATE_DEPS count for library code",
             {"top/CMakeLists.txt": "solvenby_component(NAME top PRIVATE_DEPS solvenby::up solvenby::low)\n",
              "top/top.cpp": '#include "up/up.h"\n#include "low/low.h"\n'},
             0, None),
            ("a declared cycle fails without any include",
             {"low/CMakeLists.txt": "solvenby_component(NAME low PRIVATE_DEPS solvenby::up)\n"},
             1, "cycle"),
            ("a commented-out dependency is not declared",
             {"up/CMakeLists.txt": "solvenby_component(NAME up # DEPS solvenby::low\n)\n"},
             1, "components/up/up.h:2:"),
            ("includes of folders that are no component are ignored",
             {"low/low.cpp": '#include "not_a_component/x.h"\n#include "gtest/gtest.h"\n'},
             0, None),
        ]
        for what, changes, want_code, want_text in cases:
            with self.subTest(what):
                files = dict(BASE)
                files.update({"components/" + k: v for k, v in changes.items()})
                code, lines = run(files)
                self.assertEqual(code, want_code, lines)
                if want_text:
                    self.assertTrue(any(want_text in l for l in lines), lines)
                else:
                    self.assertEqual(lines, [])


class Floors(unittest.TestCase):
    def test_floored_tree_passes(self):
        files = dict(BASE)
        files.update(FLOORED)
        code, lines, errors = run_full(files)
        self.assertEqual((code, lines, errors), (0, [], []))

    def test_floor_cases(self):
        # (what it shows, changed files, text expected in the output); each fails.
        cases = [
            ("an include of a floor above",
             {"mid/core/up.cpp": '#include "mid/core/core.h"\n#include "mid/top/top.h"\n'},
             'components/mid/core/up.cpp:2: mid/core includes "mid/top/top.h", a floor above it'),
            ("the bottom floor may not reach the next one",
             {"mid/base/errors.cpp": '#include "mid/core/more.h"\n'},
             "components/mid/base/errors.cpp:1:"),
            ("a floor may not include the component's top",
             {"mid/base/errors.cpp": '#include "mid/all.h"\n'},
             'components/mid/base/errors.cpp:1: mid/base includes "mid/all.h", above every floor'),
            ("a folder with library code missing from the list",
             {"mid/extra/extra.h": '#include "mid/base/errors.h"\n'},
             "components/mid/extra: mid declares FLOORS (base core top) but not this folder"),
            ("a listed floor that holds no library code",
             {"mid/CMakeLists.txt": "solvenby_component(NAME mid FLOORS base core gone top)\n"},
             "lists floor gone, which holds no library code"),
            ("a floor listed twice",
             {"mid/CMakeLists.txt": "solvenby_component(NAME mid FLOORS base core top base)\n"},
             "lists floor base twice"),
        ]
        for what, changes, want_text in cases:
            with self.subTest(what):
                files = dict(BASE)
                files.update(FLOORED)
                files.update({"components/" + k: v for k, v in changes.items()})
                code, lines, _ = run_full(files)
                self.assertEqual(code, 1, lines)
                self.assertTrue(any(want_text in l for l in lines), lines)

    def test_folder_cycle_fails_with_floors_and_warns_without(self):
        files = dict(BASE)
        files.update(FLOORED)
        # base -> core closes base -> core -> base; the path names each step.
        files["components/mid/base/loop.h"] = '#include "mid/core/more.h"\n'
        code, lines, errors = run_full(files)
        self.assertEqual(code, 1, lines)
        cycle = [l for l in lines if "cycle" in l]
        self.assertEqual(len(cycle), 1, lines)
        self.assertIn("mid's folders include each other in a cycle: base -> core "
                      "(components/mid/base/loop.h:1), core -> base (components/mid/core/core.h:2)",
                      cycle[0])
        self.assertFalse(any(l.startswith("warning:") for l in errors), errors)

        # Without FLOORS the same cycle is only a warning.
        files["components/mid/CMakeLists.txt"] = "solvenby_component(NAME mid DEPS solvenby::low)\n"
        code, lines, errors = run_full(files)
        self.assertEqual((code, lines), (0, []))
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith("warning: mid's folders include each other in a cycle: base -> core"),
                        errors)

    def test_each_knot_is_reported_and_tests_make_no_cycle(self):
        files = dict(BASE)
        files.update({
            "components/knots/CMakeLists.txt": "solvenby_component(NAME knots)\n",
            "components/knots/a/a.h": '#include "knots/b/b.h"\n',
            "components/knots/b/b.h": '#include "knots/c/c.h"\n',
            "components/knots/c/c.h": '#include "knots/a/a.h"\n',
            "components/knots/x/x.h": '#include "knots/y/y.h"\n',
            "components/knots/y/y.h": '#include "knots/x/x.h"\n',
            # Test code pointing back up closes no cycle.
            "components/knots/z/z.h": '#include "knots/a/a.h"\n',
            "components/knots/a/tests/a_test.cpp": '#include "knots/z/z.h"\n',
        })
        code, lines, errors = run_full(files)
        self.assertEqual((code, lines), (0, []))
        self.assertEqual(len(errors), 2, errors)
        self.assertIn("a -> b (components/knots/a/a.h:1), b -> c (components/knots/b/b.h:1), "
                      "c -> a (components/knots/c/c.h:1); folders tied together: a b c", errors[0])
        self.assertIn("x -> y", errors[1])


if __name__ == "__main__":
    unittest.main()
