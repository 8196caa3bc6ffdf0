"""The page's string tables (frontend/src/i18n/tables/<language>/<group>.ts)
read as data, and the C++ catalog of every key in every language from them.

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


def _entry(entry, key):
    if entry is None:
        # A text the language's table lacks: that language can't say it, and
        # the renderer says the whole window in English instead.
        return "{}"
    # An absent form is an empty view ({}), which costs the compiler's
    # constant evaluation of the table one step where "" would cost a walk.
    if isinstance(entry, str):
        return "{false, {{{}, {}, {}, {}, {}, %s, {}}}}" % _cpp_string(entry)
    forms = ", ".join(_cpp_string(entry[f]) if entry.get(f) else "{}" for f in PLURAL_FORMS)
    place = count_place(entry, key)
    return "{true, {{%s}}%s}" % (forms, "" if place == 1 else ", %d" % place)


def catalog_table(tables, header):
    """The C++ rows of every key, sorted by key (contract/catalog.h): each
    language's entry in the order of LANGUAGES, a plain text or its plural
    forms (an absent form empty) and the place it counts; a language's
    missing entry empty."""
    english = tables["en"]
    out = [header, "// Every key's text in every language, by key (contract/catalog.h).\n"]
    for key in sorted(english):
        entries = [_entry(tables[code].get(key), key) for code in LANGUAGES]
        out.append("    {%s,\n     {{%s}}},\n" % (_cpp_string(key), ",\n       ".join(entries)))
    return "".join(out)
