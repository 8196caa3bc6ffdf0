#!/usr/bin/env python3
"""The schema check catches a stale generated file: in a copy of the
generated files, an edited one and a missing one each make --check fail,
and regenerating makes it pass again. A command's declaration refuses what
no body could answer. The keys the C++ names are held to the tables: each
fault (a key the tables lack, a wrong count of values, a fixed message whose
text takes one, a value of a kind its place can't say, an unknown option) is
named, and what is right passes."""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, HERE)
import message_check  # noqa: E402
import page_tables  # noqa: E402
import schema_kinds  # noqa: E402

FILES = ("components/commands/command_table.inc", "components/commands/record_bindings.h",
         "frontend/src/contract/types.ts", "frontend/src/contract/shapes.ts",
         "frontend/src/contract/client.ts", "components/commands/tests/argument_cases.inc",
         "components/commands/command_bodies.h", "components/commands/generated_bodies.cpp",
         "components/contract/phrase_shape.h", "components/contract/catalog_table.inc")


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


def check_messages():
    tables = {
        "en": {"refusals.noWallet": "No wallet.", "coins.line.opensWhenUnlocked": "{1} opens when unlocked.",
               "refusals.twoAmounts": "{1} of {2:length}.",
               "refusals.days": {"one": "{2}: one day", "other": "{2}: {1} days"},
               "soon.counted": {"one": "one", "other": "many", "count": "3"},
               "refusals.when": "at {1:about}", "refusals.plain": "at {1}",  # a moment the page says
               "desktop.payment.send": "Send {1}"},
        "ru": {"refusals.noWallet": "Нет.", "coins.line.opensWhenUnlocked": "{1} откроется.",
               "refusals.twoAmounts": "{1} из {2:abuot}.", "refusals.days": {"one": "{2}", "other": "{3}"}},
    }
    code = """
        // "refusals.inComment" is no key
        constexpr contract::FixedMessage kClosed{"coins.line.opensWhenUnlocked", "x"};
        constexpr FixedMessage kFine{"refusals.noWallet", kNoWalletText};
        using Fixed = contract::FixedMessage;
        Message a() { return Fixed{"refusals.twoAmounts", "y"}; }
        Message b() { return Message::of("refusals.twoAmounts", "{1} of {2}.", {amount_part(x, "BTC", e), "z"}); }
        Message c() { return Message::of("refusals.twoAmounts", kText, {f(1, 2)}); }
        Phrase d() { return Phrase("refusals.days", {PhraseValue::of_count(2), PhraseValue::of_text("a")}); }
        Phrase e() { return Phrase("refusals.days", {PhraseValue::of_count(2)}); }
        Phrase f() { return Phrase("soon.counted", {one, two, three}); }
        Phrase g() { return Phrase("soon.counted"); }
        Phrase h() { return Phrase("refusals.noSuchText"); }
        Phrase i(std::vector<PhraseValue> v) { return Phrase("refusals.days", std::move(v)); }
        std::string j(std::string_view n) { return "refusals." + std::string(n); }
        constexpr std::string_view kFile = "chat.db";
        const char* k = R"(refusals.inRawText)";
        Message l() { return Message::of("refusals.when", "x", {span_part(5, "5 seconds")}); }
        Message m() { return Message::of("refusals.plain", "x", {time_part(5, "00:00")}); }
        Message n() { return Message::of("refusals.when", "x", {contract::time_part(5, "00:00")}); }
        Phrase o() { return Phrase("refusals.days", {PhraseValue::of_amount("1", "BTC"), "a"}); }
        Phrase p() { return Phrase("desktop.payment.send"); }
        Phrase q() { return Phrase("payment.send"); }
    """
    groups = ("coins", "desktop", "refusals", "soon")
    found = [(key, None if given is None else len(given), how)
             for key, _, given, how in message_check.named_keys(message_check.tokens(code), groups)]
    assert found == [
        ("coins.line.opensWhenUnlocked", 0, "fixed"), ("refusals.noWallet", 0, "fixed"),
        ("refusals.twoAmounts", 0, "fixed"), ("refusals.twoAmounts", 2, "message"),
        ("refusals.twoAmounts", 1, "message"), ("refusals.days", 2, "phrase"), ("refusals.days", 1, "phrase"),
        ("soon.counted", 3, "phrase"), ("soon.counted", 0, "phrase"), ("refusals.noSuchText", 0, "phrase"),
        ("refusals.days", None, "phrase"), ("refusals.when", 1, "message"), ("refusals.plain", 1, "message"),
        ("refusals.when", 1, "message"), ("refusals.days", 2, "phrase"), ("desktop.payment.send", 0, "phrase"),
    ], found
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "components", "x", "tests"))
        with open(os.path.join(tmp, "components", "x", "x.cpp"), "w") as f:
            f.write(code)
        # The tests name keys the tables lack on purpose.
        with open(os.path.join(tmp, "components", "x", "tests", "x_test.cpp"), "w") as f:
            f.write('Phrase("refusals.notInTables");')
        # The app core pairs no phrase with English made beside it; the
        # same outside it is left alone.
        pairs = """
            Message a() { return contract::Message(Phrase("refusals.noWallet"), english); }
            Message b(const Phrase& p) { return contract::Message(p, "No wallet."); }
            Message c(const Phrase& p) { return Message(p, fmt::format("{} left.", n)); }
            Message d(const Error& e) { return Message(piece_phrase(e), e.message()); }
            Message e(const Phrase& p) { contract::Message said{p, R"(No wallet.)"}; return said; }
            Message f(const Phrase& p, std::string kept) { return Message(p, std::move(kept)); }
            Message g(std::string words) { return Message(std::move(words)); }
            Message h() { return Message::of("refusals.noWallet"); }
            Message message(std::string english, std::optional<Phrase> phrase);
            Message i(const Said& s) { return Message(s.phrase, s.said.english()); }
        """
        os.makedirs(os.path.join(tmp, "components", "app_core", "tests"))
        with open(os.path.join(tmp, "components", "app_core", "y.cpp"), "w") as f:
            f.write(pairs)
        with open(os.path.join(tmp, "components", "app_core", "tests", "y_test.cpp"), "w") as f:
            f.write(pairs)
        with open(os.path.join(tmp, "components", "x", "y.cpp"), "w") as f:
            f.write(pairs)
        said = message_check.problems(tmp, tables)
    expected = [
        "ru refusals.twoAmounts: unknown option {2:abuot}",
        "ru refusals.days names place 3, its English only 2",
        "components/x/x.cpp:3: coins.line.opensWhenUnlocked takes 1 value, a fixed message",
        "components/x/x.cpp:6: refusals.twoAmounts takes 2 values, a fixed message",
        "components/x/x.cpp:7: refusals.twoAmounts (en) {2:length} is given a text",
        "components/x/x.cpp:8: refusals.twoAmounts takes 2 values, given 1 value",
        "components/x/x.cpp:10: refusals.days takes 2 values, given 1 value",
        "components/x/x.cpp:12: soon.counted takes 3 values, given 0 values",
        "components/x/x.cpp:13: refusals.noSuchText is not in the page's tables",
        "components/x/x.cpp:18: refusals.when (en) {1:about} is given a span",
        "components/x/x.cpp:21: refusals.days (en) counts value 1, given an amount",
        "components/x/x.cpp:21: refusals.days (ru) counts value 1, given an amount",
        "components/x/x.cpp:22: desktop.payment.send takes 1 value, given 0 values",
        "components/x/x.cpp:23: payment.send names desktop.payment.send without its group",
    ] + ["components/x/x.cpp:%d: an English sentence beside its key (the catalog's English is said)" % line
         for line in (3, 4, 6, 7, 8, 18, 19, 20)] + \
        ["components/app_core/y.cpp:%d: a phrase with English made beside it (its English is the catalog's: "
         "phrase_message or Message::of)" % line for line in (2, 3, 4, 5, 6)]
    assert said == expected, "\n".join(said)
    # The rewriter cuts the English and leaves the key, its values and the
    # layout around them; a declaration of the older form is no call.
    text = ('Message a() { return Message::of("k.a", "{1} x, {2}", {b, c}); }\n'
            'constexpr FixedMessage kA{"k.b",\n    kAText};\n'
            'static Message of(std::string key, std::string_view pattern);\n'
            'Message d() { return Message::of("k.c", {e}); }\n')
    stripped, cut = message_check.strip_english(text)
    assert stripped == ('Message a() { return Message::of("k.a", {b, c}); }\n'
                        'constexpr FixedMessage kA{"k.b"};\n'
                        'static Message of(std::string key, std::string_view pattern);\n'
                        'Message d() { return Message::of("k.c", {e}); }\n'), stripped
    assert cut == ['"{1} x, {2}"', 'kAText'], cut
    # The program's own sources and tables hold together.
    real = message_check.problems(ROOT, page_tables.read_tables(ROOT))
    assert real == [], "\n".join(real)


def check_copies():
    # A table's English written again in the app core, under any name or
    # none: whole, but for its capital and full stop, or as a fmt pattern;
    # a literal a comment names as no message, a short one, and the same
    # outside the app core or in its tests are left alone.
    tables = {"en": {"refusals.noWallet": "There is no wallet here yet.",
                     "coins.line.left": "{1} is left to send today.",
                     "chat.name": "Hi"}}
    code = """
        constexpr std::string_view kNoWallet = "There is no wallet here yet.";
        std::string a() { return "there is no wallet here yet"; }
        std::string b(int n) { return fmt::format("{} is left to send today.", n); }
        std::string c() { return "There is " "no wallet here yet."; }
        // A stored file's line, read back by older releases; not a message: its
        // words stay as they were written.
        constexpr std::string_view kStored = "There is no wallet here yet.";
        std::string d() { return "Hi"; }
        std::string e() { return "There is no wallet here yet, again."; }
    """
    with tempfile.TemporaryDirectory() as tmp:
        for folder in (("app_core",), ("app_core", "tests"), ("x",)):
            os.makedirs(os.path.join(tmp, "components", *folder))
            with open(os.path.join(tmp, "components", *folder, "z.cpp"), "w") as f:
                f.write(code)
        said = message_check.copy_problems(tmp, tables)
    expected = ["components/app_core/z.cpp:%d: the English of %s written again (its message names the key; its "
                "English is the catalog's)" % (line, key)
                for line, key in ((2, "refusals.noWallet"), (3, "refusals.noWallet"), (4, "coins.line.left"),
                                  (5, "refusals.noWallet"))]
    assert said == expected, "\n".join(said)


def main():
    check_declarations()
    check_page_tables()
    check_messages()
    check_copies()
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
