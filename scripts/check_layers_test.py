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
            ("a confined library's headers only in its own folder",
             {"messaging/CMakeLists.txt": "solvenby_component(NAME messaging)\n",
              "messaging/olm/account.cpp": '#include <olm/olm.h>\n',
              "messaging/olm/tests/olm_test.cpp": '#include <olm/olm.h>\n'},
             0, None),
            ("a confined library's headers elsewhere, test code too",
             {"messaging/CMakeLists.txt": "solvenby_component(NAME messaging)\n",
              "messaging/store/tests/store_test.cpp": '#include <olm/olm.h>\n'},
             1, 'components/messaging/store/tests/store_test.cpp:1: includes "olm/olm.h"'),
            ("a confined library's headers in another component",
             {"low/low.cpp": '#include <olm/olm.h>\n'},
             1, "which only components/messaging/olm may include"),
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


class Openers(unittest.TestCase):
    def test_only_the_openers_include_the_chain_sources(self):
        files = dict(BASE)
        files.update({
            "components/node/CMakeLists.txt": "solvenby_component(NAME node DEPS solvenby::low)\n",
            "components/node/node.h": "#pragma once\n",
            "components/light/CMakeLists.txt": "solvenby_component(NAME light DEPS solvenby::low)\n",
            "components/light/client.h": "#pragma once\n",
            "components/app_core/CMakeLists.txt": (
                "solvenby_component(NAME app_core DEPS solvenby::node solvenby::light solvenby::up)\n"),
            "components/app_core/core/open_full_node.cpp": '#include "node/node.h"\n',
            "components/app_core/core/open_light.cpp": '#include "light/client.h"\n',
            "components/app_core/core/tests/core_test.cpp": '#include "node/node.h"\n',
            "components/app_core/testing/light_core.h": '#include "light/client.h"\n',
            "components/app_core/staking/staking.cpp": '#include "up/up.h"\n',
        })
        code, lines = run(files)
        self.assertEqual((code, lines), (0, []))

        # (what it shows, file, its text, the offence's start)
        cases = [
            ("a library file beside the openers", "core/loops.cpp", '#include "node/node.h"\n',
             'components/app_core/core/loops.cpp:1: includes "node/node.h"'),
            ("a header in another folder", "status/reads.h", '#pragma once\n#include "light/client.h"\n',
             'components/app_core/status/reads.h:2: includes "light/client.h"'),
            ("a file named like an opener elsewhere", "staking/open_light.cpp",
             '#include "light/client.h"\n',
             'components/app_core/staking/open_light.cpp:1: includes "light/client.h"'),
        ]
        for what, path, text, offence in cases:
            with self.subTest(what):
                copy = dict(files)
                copy["components/app_core/" + path] = text
                code, lines = run(copy)
                self.assertEqual(code, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(offence), lines)
                self.assertIn("only core/open_full_node.cpp and core/open_light.cpp", lines[0])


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

    def test_private_copies_of_common_primitives_fail(self):
        files = dict(BASE)
        # common may hold them, test code may too; members and calls are not copies.
        files["components/common/CMakeLists.txt"] = "solvenby_component(NAME common)\n"
        files["components/common/hex.h"] = "std::string to_hex(ByteView b);\nclass UniqueFd {\n"
        files["components/low/tests/low_test.cpp"] = "std::string to_hex(ByteView b) { return {}; }\n"
        files["components/low/low.cpp"] = (
            '#include "low/low.h"\n'
            "std::string Hash::to_hex() const { return hex::encode(bytes_); }\n"
            "class Hash {\n  std::string to_hex() const;\n};\n"
            "  const auto s = to_hex(b);\n"
            "bool checked_at(const Entry& e);\n"
            "// inline U128 sat_add(U128 a, U128 b) in a comment\n")
        code, lines = run(files)
        self.assertEqual((code, lines), (0, []))

        cases = [
            ("inline U128 sat_add(U128 a, U128 b) {", "saturating arithmetic (function sat_add)"),
            ("static std::uint32_t sat_add32(std::uint32_t a, std::uint32_t b) {",
             "saturating arithmetic (function sat_add32)"),
            ("U512 mul_saturating(const U512& a, std::uint64_t b) {",
             "saturating arithmetic (function mul_saturating)"),
            ("std::optional<U256> checked_mul(const U256& a, const U256& b);",
             "checked arithmetic (function checked_mul)"),
            ("std::optional<Bytes> decode_hex(std::string_view text);", "hex (function decode_hex)"),
            ("std::string base58_encode(ByteView data) {", "base58 (function base58_encode)"),
            ("Result<void, Err> write_file_atomically(const Path& p, ByteView d) {",
             "file replacement (function write_file_atomically)"),
            ("bool fill_random(std::span<std::uint8_t> out) {", "random bytes (function fill_random)"),
            ("class ScopedFd {", "owned descriptors (class ScopedFd)"),
            ("struct FdCloser final {", "owned descriptors (class FdCloser)"),
        ]
        for line, role in cases:
            with self.subTest(line=line):
                copy = dict(files)
                copy["components/up/up.cpp"] = '#include "up/up.h"\n' + line + "\n"
                code, lines = run(copy)
                self.assertEqual(code, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("components/up/up.cpp:2: up defines its own " + role),
                                lines)


# An app core whose coins and chat share the floors below them and are kept
# apart (and the sends from the chat), with the swaps above using both.
APART_TREE = {
    "components/app_core/CMakeLists.txt": (
        "solvenby_component(NAME app_core DEPS solvenby::low\n"
        "  FLOORS text coins chat sends swaps\n"
        "  APART coins chat  APART sends chat)\n"),
    "components/app_core/text/text.h": "#pragma once\n",
    "components/app_core/coins/coins.h": '#pragma once\n#include "app_core/text/text.h"\n',
    "components/app_core/chat/chat.h": '#pragma once\n#include "app_core/text/text.h"\n',
    "components/app_core/sends/sends.h": '#pragma once\n#include "app_core/coins/coins.h"\n',
    "components/app_core/sends/tests/sends_test.cpp": '#include "app_core/chat/chat.h"\n',
    "components/app_core/swaps/swaps.cpp": (
        '#include "app_core/coins/coins.h"\n#include "app_core/chat/chat.h"\n'),
}


class Apart(unittest.TestCase):
    def test_walled_tree_passes(self):
        # Test code may cross a wall; a folder above both may use both.
        files = dict(BASE)
        files.update(APART_TREE)
        code, lines, errors = run_full(files)
        self.assertEqual((code, lines, errors), (0, [], []))

    def test_apart_cases(self):
        # (what it shows, changed files, text expected in the output); each fails.
        cases = [
            ("the coins include the chat, a floor below allows it but the wall does not",
             {"app_core/CMakeLists.txt": (
                 "solvenby_component(NAME app_core DEPS solvenby::low\n"
                 "  FLOORS text chat coins sends swaps APART coins chat APART sends chat)\n"),
              "app_core/coins/coin_chat.cpp": '#include "app_core/coins/coins.h"\n#include "app_core/chat/chat.h"\n'},
             'components/app_core/coins/coin_chat.cpp:2: app_core/coins includes "app_core/chat/chat.h", '
             "a folder kept apart from it (APART coins chat)"),
            ("the sends include the chat",
             {"app_core/sends/notes.cpp": '#include "app_core/chat/chat.h"\n'},
             'components/app_core/sends/notes.cpp:1: app_core/sends includes "app_core/chat/chat.h", '
             "a folder kept apart from it (APART sends chat)"),
            ("a wall without FLOORS holds too",
             {"app_core/CMakeLists.txt": "solvenby_component(NAME app_core APART coins chat)\n",
              "app_core/chat/pay.h": '#include "app_core/coins/coins.h"\n'},
             'components/app_core/chat/pay.h:1: app_core/chat includes "app_core/coins/coins.h", '
             "a folder kept apart from it"),
            ("a group of one folder keeps nothing apart",
             {"app_core/CMakeLists.txt": "solvenby_component(NAME app_core FLOORS text coins chat sends swaps "
                                         "APART coins APART sends chat)\n"},
             "app_core declares APART coins, which keeps no two folders apart"),
            ("a folder kept apart that holds no library code",
             {"app_core/CMakeLists.txt": "solvenby_component(NAME app_core FLOORS text coins chat sends swaps "
                                         "APART coins chat gone)\n"},
             "app_core declares APART coins chat gone, but gone holds no library code"),
        ]
        for what, changes, want_text in cases:
            with self.subTest(what):
                files = dict(BASE)
                files.update(APART_TREE)
                files.update({"components/" + k: v for k, v in changes.items()})
                code, lines, _ = run_full(files)
                self.assertEqual(code, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(want_text, lines[0])


if __name__ == "__main__":
    unittest.main()
