"""The page's string tables (frontend/src/i18n/tables/<language>/<group>.ts)
read as data, and the C++ table of the groups the shell says from them.

A table file is one exported object literal of keys, texts and plural
families ({one: "...", other: "..."}); comments and the import line are
skipped. Anything else in a literal (a name, a template, a spread) is an
error naming the file and the place, so a table the shell can't read stops
the generator instead of leaving a text out.
"""

import json
import os
import re

# The shell's languages in the order of its Language (common/dialog_language.h).
LANGUAGES = ("en", "es", "pt-BR", "ru", "zh-CN")
# A plural family's forms: the language's plural categories, and "=1" for
# exactly one (taken before the category's form).
PLURAL_FORMS = ("zero", "one", "two", "few", "many", "other", "=1")
# A family's "count" names the place of the value it counts ("3"); value 1
# when absent.
COUNT = "count"

# What the shell says from the page's tables: its own windows' texts, the
# notices, and whatever a notice can nest (a refusal, a swap's problem, a
# span of minutes or hours).
SHELL_KEYS = (
    "desktop",
    "tools.notices.said",
    "refusals",
    "soon.selfSwap.problems",
    "coins.xmr.aboutMinutes",
    "coins.xmr.aboutHours",
)


class TableError(Exception):
    pass


_TOKEN = re.compile(r"""
    (?P<space>\s+|//[^\n]*|/\*.*?\*/)
  | (?P<string>"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*')
  | (?P<name>[A-Za-z_$][A-Za-z0-9_$]*)
  | (?P<number>\d+)
  | (?P<mark>[{}:,;=])
""", re.VERBOSE | re.DOTALL)


def _tokens(text, path):
    at = 0
    while at < len(text):
        m = _TOKEN.match(text, at)
        if not m:
            raise TableError("%s:%d: unexpected %r" % (path, text.count("\n", 0, at) + 1, text[at:at + 20]))
        at = m.end()
        if m.lastgroup != "space":
            yield m.lastgroup, m.group(), text.count("\n", 0, m.start()) + 1


def _string(token):
    body = token[1:-1]
    if token[0] == "'":
        body = body.replace("\\'", "'").replace('"', '\\"')
    return json.loads('"' + body + '"')


def parse_table(text, path):
    """The exported object of one table file, as nested dicts of texts."""
    # The import line and the export's head are not part of the literal.
    start = text.find("export const ")
    if start < 0:
        raise TableError("%s: no exported table" % path)
    brace = text.find("{", start)
    toks = list(_tokens(text[brace:], path))
    pos = 0

    def take(kind=None, value=None):
        nonlocal pos
        if pos >= len(toks):
            raise TableError("%s: the table ends too early" % path)
        k, v, line = toks[pos]
        if (kind and k != kind) or (value and v != value):
            raise TableError("%s:%d: expected %s, found %r" % (path, line, value or kind, v))
        pos += 1
        return v

    def peek():
        if pos >= len(toks):
            raise TableError("%s: the table ends too early" % path)
        return toks[pos]

    def obj():
        take("mark", "{")
        out = {}
        while peek()[1] != "}":
            k, v, line = peek()
            if k == "string":
                key = _string(v)
            elif k in ("name", "number"):
                key = v
            else:
                raise TableError("%s:%d: a key can't be %r" % (path, line, v))
            pos_key()
            take("mark", ":")
            kind, value, line = peek()
            if kind == "string":
                pos_key()
                out[key] = _string(value)
            elif value == "{":
                out[key] = obj()
            else:
                raise TableError("%s:%d: the value of %s is not a text or a group" % (path, line, key))
            if peek()[1] == ",":
                take("mark", ",")
            elif peek()[1] != "}":
                raise TableError("%s:%d: expected , or }" % (path, peek()[2]))
        take("mark", "}")
        return out

    def pos_key():
        nonlocal pos
        pos += 1

    return obj()


def is_plural(value):
    return isinstance(value, dict) and isinstance(value.get("other"), str) and all(
        (k in PLURAL_FORMS or k == COUNT) and isinstance(v, str) for k, v in value.items())


def count_place(entry, key):
    """The place a plural family counts, a whole number from 1."""
    place = entry.get(COUNT, "1")
    if not place.isdigit() or int(place) < 1:
        raise TableError("%s counts no place: %r" % (key, place))
    return int(place)


def flatten(tree, prefix=""):
    out = {}
    for name, value in tree.items():
        key = prefix + "." + name if prefix else name
        if isinstance(value, str) or is_plural(value):
            out[key] = value
        else:
            out.update(flatten(value, key))
    return out


def read_tables(root):
    """Each language's flat table: key to a text or a plural family."""
    out = {}
    for code in LANGUAGES:
        folder = os.path.join(root, "frontend/src/i18n/tables", code)
        tree = {}
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".ts") or name == "index.ts":
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                tree[name[:-3]] = parse_table(f.read(), os.path.relpath(path, root))
        out[code] = flatten(tree)
    return out


def _cpp_string(text):
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    # A string_view literal: its length is the literal's, so the constant
    # table costs the compiler no walk over each text to count it.
    return '"' + "".join(out) + '"sv'


def _wanted(key):
    return any(key == k or key.startswith(k + ".") for k in SHELL_KEYS)


def shell_table(tables, header):
    """The C++ rows of the shell's keys, sorted by key: each language's entry
    (a missing one is English's, as the page looks it up) as a plain text or
    its plural forms (an absent form empty) and the place it counts."""
    english = tables["en"]
    keys = sorted(k for k in english if _wanted(k))
    for wanted in SHELL_KEYS:
        if not any(k == wanted or k.startswith(wanted + ".") for k in keys):
            raise TableError("the page's English table has no %s" % wanted)
    out = [header, "// The page's texts of the groups the shell says, by key (page_words.h).\n"]
    for key in keys:
        out.append("    {%s,\n     {{" % _cpp_string(key))
        entries = []
        for code in LANGUAGES:
            entry = tables[code].get(key, english[key])
            if isinstance(entry, str):
                entries.append("{false, {{\"\", \"\", \"\", \"\", \"\", %s, \"\"}}}" % _cpp_string(entry))
            else:
                forms = ", ".join(_cpp_string(entry.get(f, "")) for f in PLURAL_FORMS)
                place = count_place(entry, key)
                entries.append("{true, {{%s}}%s}" % (forms, "" if place == 1 else ", %d" % place))
        out.append(",\n       ".join(entries))
        out.append("}}},\n")
    return "".join(out)


def english_table(tables, header):
    """The C++ rows of every key's English, sorted by key: a plain text, or
    a plural family's forms (an absent one empty) and the place it counts
    (contract/catalog.h)."""
    english = tables["en"]
    out = [header, "// Every key's English text, by key (contract/catalog.h).\n"]
    for key in sorted(english):
        entry = english[key]
        if isinstance(entry, str):
            out.append("    {%s, false, {{\"\", \"\", \"\", \"\", \"\", %s, \"\"}}},\n"
                       % (_cpp_string(key), _cpp_string(entry)))
        else:
            forms = ", ".join(_cpp_string(entry.get(f, "")) for f in PLURAL_FORMS)
            place = count_place(entry, key)
            out.append("    {%s, true, {{%s}}%s},\n" % (_cpp_string(key), forms, "" if place == 1 else ", %d" % place))
    return "".join(out)
