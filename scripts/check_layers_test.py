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


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.splitlines()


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


if __name__ == "__main__":
    unittest.main()
