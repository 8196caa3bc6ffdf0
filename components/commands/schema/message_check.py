"""Holds the program's sources to the page's tables: every key the C++ names
is a text of the tables, it is given the values its text takes, and every
option a table's placeholder asks for is one the renderers know.

A key is a string literal of one of the tables' groups ("refusals.noWallet",
"desktop.payment.send"), named whole.
Where the C++ gives its values beside it (Phrase("key", {...}),
Message::of("key", {...}), a FixedMessage, which has none) their
count must be the places its English text names (a family's counted place
and the highest "{n}" of any of its forms), and where a value's kind shows
(count_part, PhraseValue::of_span, a literal text, ...) every language's
text must be able to say it: an option takes its own kind ("{1:about}" a
moment, "{1:length}" a span) and a family counts a count. A key built at run
time, or given values made elsewhere (a vector passed on), is only looked up.
A message's English is the catalog's: an English sentence written beside its
key (the older Message::of("key", pattern, ...), FixedMessage{"key", text})
is named too, and so is a message of the app core made of a phrase and
English written beside it (Message(Phrase("key"), "..."), Message(phrase,
fmt::format("...", ...))).

The sources read are components/**/*.{h,cpp,inc} outside the tests (which
name keys the tables lack on purpose), and not the generated copy of the
tables.
"""

import os
import re

from page_tables import count_place, is_plural

# What a placeholder may ask of its value after a colon ("{2:about}"); the
# page's format.ts and the catalog's renderer (contract/catalog.h) say each.
OPTIONS = ("length", "in", "about", "at", "left", "left-in")

_PLACE = re.compile(r"\{(\d+)(?::([^{}]*))?\}")
_ANY_OPTION = re.compile(r"\{([A-Za-z0-9_]+):([^{}]*)\}")

_CODE = re.compile(r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<char>'(?:[^'\\\n]|\\.)*')
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<number>\d[\w.']*)
  | (?P<scope>::)
  | (?P<mark>[^\s\w])
""", re.VERBOSE | re.DOTALL)
_SPACE = re.compile(r"\s+")


def places(text):
    """The highest numbered place a text names, 0 for none."""
    return max((int(m.group(1)) for m in _PLACE.finditer(text)), default=0)


def entry_places(entry, count_place):
    """The places an entry of the tables takes: a text's highest, a family's
    counted place or its forms' highest, whichever is more."""
    if isinstance(entry, str):
        return places(entry)
    forms = [v for k, v in entry.items() if k != "count"]
    return max([count_place] + [places(f) for f in forms])


def option_problems(tables):
    out = []
    for code, table in tables.items():
        for key, entry in sorted(table.items()):
            texts = [entry] if isinstance(entry, str) else [v for k, v in entry.items() if k != "count"]
            for text in texts:
                for m in _ANY_OPTION.finditer(text):
                    if m.group(2) not in OPTIONS:
                        out.append("%s %s: unknown option {%s:%s}" % (code, key, m.group(1), m.group(2)))
    return out


def tokens(text):
    """The C++ tokens of `text` (kind, text, line), comments left out."""
    at = 0
    line = 1
    out = []
    while at < len(text):
        space = _SPACE.match(text, at)
        if space:
            line += space.group().count("\n")
            at = space.end()
            continue
        m = _CODE.match(text, at)
        if not m:  # a stray byte: skip it
            at += 1
            continue
        kind = m.lastgroup
        if kind == "delim":
            kind = "raw"
        if kind != "comment":
            out.append((kind, m.group(), line))
        line += m.group().count("\n")
        at = m.end()
    return out


def _literal(token):
    return token[1][1:-1] if token[0] == "string" else None


def _close(toks, at):
    """The index of the bracket closing the one at `at`, or None."""
    pairs = {"(": ")", "{": "}", "[": "]"}
    depth = []
    for i in range(at, len(toks)):
        t = toks[i][1]
        if toks[i][0] != "mark":
            continue
        if t in pairs:
            depth.append(pairs[t])
        elif t in (")", "}", "]"):
            if not depth or depth.pop() != t:
                return None
            if not depth:
                return i
    return None


def _skip_argument(toks, at, limit):
    """The index of the comma or bracket ending the argument at `at`."""
    depth = 0
    for i in range(at, limit):
        kind, t = toks[i][0], toks[i][1]
        if kind != "mark":
            continue
        if t in "({[":
            depth += 1
        elif t in ")}]":
            if depth == 0:
                return i
            depth -= 1
        elif t == "," and depth == 0:
            return i
    return limit


# What a value's maker says of its kind (contract/message.h, phrase.h).
_MAKERS = {"count_part": "count", "amount_part": "amount", "address_part": "address", "time_part": "time",
           "span_part": "span", "of_text": "text", "of_count": "count", "of_amount": "amount",
           "of_address": "address", "of_time": "time", "of_span": "span", "of_phrase": "phrase"}


def _element_kinds(toks, start, end):
    """The kind of each element between brackets start and end: a string
    literal is a text, a maker's call its kind, anything else None."""
    kinds = []
    at = start + 1
    while at < end:
        stop = _skip_argument(toks, at, end)
        element = toks[at:stop]
        kind = None
        if len(element) == 1 and element[0][0] == "string":
            kind = "text"
        else:
            # The maker called first ("PhraseValue::of_count(n)", "count_part(n)").
            for j in range(len(element) - 1):
                if element[j][0] == "name" and element[j + 1][1] == "(":
                    kind = _MAKERS.get(element[j][1])
                    break
                if element[j][0] != "name" and element[j][1] != "::":
                    break
        kinds.append(kind)
        at = stop + 1
    return kinds


def _values_after(toks, i, close):
    """The kinds of the values given after the key at `i` (see
    _element_kinds), within the call or braces that end at `close`: none
    given is [], anything but a braced list (a vector made elsewhere)
    None."""
    nxt = i + 1
    if nxt == close:
        return []
    if toks[nxt][1] != ",":
        return None
    brace = nxt + 1
    if toks[brace][1] != "{":
        return None
    end = _close(toks, brace)
    if end is None or end + 1 != close:
        return None
    return _element_kinds(toks, brace, end)


# A file's name is no key, though it may look like one ("chat.db").
FILE_ENDINGS = ("db", "json", "txt", "log", "csv", "dat", "bin", "png", "tmp")

# The callees that make a phrase of a key and its values
# (app_core/text/error_text.cpp's words).
PHRASE_MAKERS = ("Phrase", "words")


def _fixed_names(toks):
    """FixedMessage and the names the tokens `toks` give it (using Fixed = ...)."""
    names = {"FixedMessage"}
    for i in range(len(toks) - 3):
        if toks[i][1] == "using" and toks[i + 2][1] == "=":
            j = i + 3
            while j + 1 < len(toks) and toks[j + 1][1] == "::":
                j += 2
            if toks[j][1] == "FixedMessage":
                names.add(toks[i + 1][1])
    return names


def named_keys(toks, groups):
    """Each key literal of `toks`: (key, line, the kinds of the values given
    or None where they are made elsewhere, what names it: "fixed", "phrase",
    "message" or "")."""
    fixed_names = _fixed_names(toks)
    group = re.compile(r"^(?:%s)\.[A-Za-z0-9_.\-]*[A-Za-z0-9_]$" % "|".join(map(re.escape, groups)))
    out = []
    for i, tok in enumerate(toks):
        key = _literal(tok)
        if key is None or not group.match(key) or key.rsplit(".", 1)[1] in FILE_ENDINGS:
            continue
        # Glued to more of a key ("coins.names." + x, "a" "b"): a key built
        # at run time.
        if i + 1 < len(toks) and (toks[i + 1][1] == "+" or toks[i + 1][0] == "string"):
            continue
        if i > 0 and (toks[i - 1][1] == "+" or toks[i - 1][0] == "string"):
            continue
        if i > 0 and toks[i - 1][0] == "mark" and toks[i - 1][1] in "({":
            opener = i - 1
            close = _close(toks, opener)
            callee = toks[opener - 1][1] if opener > 0 else ""
            before = toks[opener - 2][1] if opener > 1 else ""
            before2 = toks[opener - 3][1] if opener > 2 else ""
            if callee in PHRASE_MAKERS and close is not None:
                out.append((key, tok[2], _values_after(toks, i, close), "phrase"))
                continue
            if callee == "of" and before == "::" and before2 == "Message" and close is not None:
                # Message::of("key", {parts}), or of the older form with a
                # pattern before them; none when the call ends.
                given = _values_after(toks, i, close)
                if given is None and toks[i + 1][1] == ",":
                    end = _skip_argument(toks, i + 2, close)
                    if end == close:
                        given = []
                    elif toks[end][1] == "," and toks[end + 1][1] == "{":
                        b_end = _close(toks, end + 1)
                        if b_end is not None and b_end + 1 == close:
                            given = _element_kinds(toks, end + 1, b_end)
                out.append((key, tok[2], given, "message"))
                continue
            fixed = (toks[opener][1] == "{" and
                     (callee in fixed_names or (opener > 1 and toks[opener - 2][1] in fixed_names)))
            if fixed:
                out.append((key, tok[2], [], "fixed"))
                continue
        out.append((key, tok[2], None, ""))
    return out


def source_files(root):
    base = os.path.join(root, "components")
    for folder, dirs, files in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in ("tests", "fuzz"))
        for name in sorted(files):
            if name.endswith((".h", ".cpp", ".inc")) and name != "catalog_table.inc":
                yield os.path.join(folder, name)


def key_problems(root, tables):
    english = tables["en"]
    groups = sorted({k.split(".", 1)[0] for k in english})
    # The desktop group's own groups too, for a key written without it.
    inner = sorted({k.split(".")[1] for k in english if k.startswith("desktop.") and k.count(".") >= 2})
    quick = re.compile(r'"(?:%s)\.' % "|".join(map(re.escape, groups + inner)))
    prefixes = set()
    for k in english:
        parts = k.split(".")
        for n in range(1, len(parts)):
            prefixes.add(".".join(parts[:n]))
    out = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if not quick.search(text):
            continue
        where = os.path.relpath(path, root)
        for key, line, given, how in named_keys(tokens(text), groups):
            entry = english.get(key)
            if entry is None:
                # A group named whole (a prefix looked up under) is no text.
                if key in prefixes and how == "":
                    continue
                out.append("%s:%d: %s is not in the page's tables" % (where, line, key))
                continue
            if given is None:
                continue
            takes = entry_places(entry, count_place(entry, key) if is_plural(entry) else 0)
            if len(given) != takes:
                what = ("a fixed message" if how == "fixed" else
                        "given %d value%s" % (len(given), "" if len(given) == 1 else "s"))
                out.append("%s:%d: %s takes %d value%s, %s" % (where, line, key, takes, "" if takes == 1 else "s",
                                                              what))
                continue
            for code in sorted(tables):
                if key in tables[code]:
                    out.extend("%s:%d: %s (%s) %s" % (where, line, key, code, p)
                               for p in kind_problems(tables[code][key], key, given))
        out.extend("%s:%d: %s names desktop.%s without its group" % (where, line, short, short)
                   for short, line in short_desktop_keys(tokens(text), english))
    return out


def short_desktop_keys(toks, english):
    """(literal, line) of each literal that is a desktop key without its
    "desktop." ("payment.send"): no key, though it reads like one."""
    return [(tok[1][1:-1], tok[2]) for tok in toks
            if tok[0] == "string" and "." in tok[1] and "desktop." + tok[1][1:-1] in english]


# The options a value's kind takes: a moment's (on the user's clock) and a
# span's; any other kind takes none.
_OPTION_KINDS = {"about": "time", "at": "time", "left": "time", "left-in": "time", "length": "span", "in": "span"}


def kind_problems(entry, key, kinds):
    """What of `entry` the values of `kinds` can't fill: an option their
    kind doesn't take, a family counting what is no count."""
    out = []
    texts = [entry] if isinstance(entry, str) else [v for k, v in entry.items() if k != "count"]
    for text in texts:
        for m in _PLACE.finditer(text):
            place, option = int(m.group(1)), m.group(2)
            kind = kinds[place - 1] if place <= len(kinds) else None
            if kind is None:
                continue
            if option is not None and _OPTION_KINDS.get(option, kind) != kind:
                out.append("{%d:%s} is given %s %s" % (place, option, "an" if kind[0] in "aeiou" else "a", kind))
    if is_plural(entry):
        place = count_place(entry, key)
        kind = kinds[place - 1] if place <= len(kinds) else None
        if kind not in (None, "count", "text"):
            out.append("counts value %d, given %s %s" % (place, "an" if kind[0] in "aeiou" else "a", kind))
    return sorted(set(out))


def place_problems(tables):
    """A language's text naming more places than the English's: the shell
    and the page would find it a value short."""
    english = tables["en"]
    out = []
    for code, table in tables.items():
        if code == "en":
            continue
        for key, entry in sorted(table.items()):
            if key not in english:
                continue
            e = english[key]
            takes = entry_places(e, count_place(e, key) if is_plural(e) else 0)
            mine = entry_places(entry, count_place(entry, key) if is_plural(entry) else 0)
            if mine > takes:
                out.append("%s %s names place %d, its English only %d" % (code, key, mine, takes))
    return out




# ---- The English written beside a key ----
#
# Message::of(key, pattern, ...) and FixedMessage{key, english} are the
# older forms: the English is the catalog's, so a pattern beside the key is
# a second copy of the sentence that nothing holds to the first. The check
# names each; --strip rewrites a file without them (the constants they
# named are left for their other readers, or to be removed by hand).

def _spans(text):
    """Tokens of `text` with where each starts and ends, comments left out."""
    out = []
    at = 0
    while at < len(text):
        space = _SPACE.match(text, at)
        if space:
            at = space.end()
            continue
        m = _CODE.match(text, at)
        if not m:
            at += 1
            continue
        kind = "raw" if m.lastgroup == "delim" else m.lastgroup
        if kind != "comment":
            out.append((kind, m.group(), text.count("\n", 0, m.start()) + 1, m.start(), m.end()))
        at = m.end()
    return out


def english_beside_keys(text):
    """(line, start, end) of each English written beside a key in `text`:
    from the comma before it to its end, so cutting it leaves the key."""
    toks = _spans(text)
    fixed_names = _fixed_names(toks)
    out = []
    for i, tok in enumerate(toks):
        opener = None
        if tok[1] == "of" and i >= 2 and toks[i - 1][1] == "::" and toks[i - 2][1] == "Message" \
                and i + 1 < len(toks) and toks[i + 1][1] == "(":
            opener = i + 1
        elif tok[1] in fixed_names and i + 1 < len(toks):
            if toks[i + 1][1] == "{":
                opener = i + 1
            elif toks[i + 1][0] == "name" and i + 2 < len(toks) and toks[i + 2][1] == "{":
                opener = i + 2
        if opener is None:
            continue
        close = _close(toks, opener)
        if close is None:
            continue
        first_end = _skip_argument(toks, opener + 1, close)
        if first_end >= close or toks[first_end][1] != ",":
            continue
        # A declaration ("std::string key, ..."), not a call.
        if any(toks[j][0] == "name" and toks[j + 1][0] == "name" for j in range(opener + 1, first_end - 1)):
            continue
        second = first_end + 1
        if toks[second][1] == "{":
            continue  # Message::of(key, {values})
        second_end = _skip_argument(toks, second, close)
        out.append((toks[second][2], toks[first_end][3], toks[second_end - 1][4]))
    return out


def english_problems(root):
    out = []
    for path in source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "Message" not in text and "Fixed" not in text:
            continue
        for line, _, _ in english_beside_keys(text):
            out.append("%s:%d: an English sentence beside its key (the catalog's English is said)"
                       % (os.path.relpath(path, root), line))
    return out


def strip_english(text):
    """`text` without the English written beside its keys, and the English
    cut (each a constant's name or literal text)."""
    cuts = english_beside_keys(text)
    taken = []
    for _, start, end in reversed(cuts):
        taken.append(text[start + 1:end].strip())
        text = text[:start] + text[end:]
    return text, taken[::-1]



# ---- A phrase paired with English made beside it ----
#
# In the app core a message of our own is its key and its values
# (Message::of, FixedMessage, phrase_message): a Message(phrase, english)
# made there with the English written out (a literal, a fmt::format of one)
# or with a phrase made on the spot is the same sentence twice, once in the
# tables and once in the code, and nothing holds the two together.

# The folder whose sources are held to it.
PAIR_FOLDER = os.path.join("components", "app_core")
# The callees that make a phrase on the spot (and any named *_phrase or
# *_said).
_PHRASE_CALLS = ("Phrase", "words", "notice_said", "problem_said")


def _arguments(toks, opener, close):
    """The top-level arguments between brackets opener and close, each a
    list of tokens."""
    out = []
    at = opener + 1
    while at < close:
        stop = _skip_argument(toks, at, close)
        out.append(toks[at:stop])
        at = stop + 1
    return out


def phrase_pairs(text):
    """The line of each Message made of a phrase and English written beside
    it in `text`: Message(Phrase("k"), english), Message(phrase, "..."),
    Message m{phrase, fmt::format("...", x)}, Message(piece_phrase(e),
    e.message())."""
    toks = _spans(text)
    out = []
    for i, tok in enumerate(toks):
        if tok[1] != "Message" or tok[0] != "name":
            continue
        if i > 0 and toks[i - 1][1] in ("operator", "class", "struct", "~"):
            continue
        opener = i + 1
        # A variable made with braces or brackets ("Message said{...}").
        if opener < len(toks) and toks[opener][0] == "name":
            opener += 1
        if opener >= len(toks) or toks[opener][1] not in ("(", "{"):
            continue
        close = _close(toks, opener)
        if close is None:
            continue
        args = _arguments(toks, opener, close)
        if len(args) != 2 or not all(args):
            continue
        # A declaration ("Message message(std::string english, ...)").
        if any(a[j][0] == "name" and a[j + 1][0] == "name" for a in args for j in range(len(a) - 1)):
            continue
        phrase, english = args
        # Written out, or an error's own sentence (e.message()).
        written = any(t[0] in ("string", "raw") for t in english) or \
            any(t[1] in ("format", "message") and j + 1 < len(english) and english[j + 1][1] == "("
                for j, t in enumerate(english))
        made = any(phrase[j][0] == "name" and phrase[j + 1][1] == "(" and
                   (phrase[j][1] in _PHRASE_CALLS or phrase[j][1].endswith(("_phrase", "_said")))
                   for j in range(len(phrase) - 1))
        if written or made:
            out.append(phrase[0][2])
    return out


def app_core_sources(root):
    """(path relative to root, text) of each of the app core's own sources."""
    base = os.path.join(root, PAIR_FOLDER)
    for path in source_files(root):
        if not path.startswith(base + os.sep):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            yield os.path.relpath(path, root), f.read()


def pair_problems(root):
    out = []
    for where, text in app_core_sources(root):
        if "Message" not in text:
            continue
        for line in phrase_pairs(text):
            out.append("%s:%d: a phrase with English made beside it (its English is the catalog's: "
                       "phrase_message or Message::of)" % (where, line))
    return out


# ---- The tables' English written again in the app core ----
#
# A sentence of the page's English table written out in the app core (a
# constant, a status line's English, a notice's title) is the same sentence
# twice: its message names the key and its values, and its English is the
# catalog's. A literal (adjacent literals joined) or a fmt::format pattern
# that reads as one of the English table's texts is named, and so is a
# notice made with English written out.

# A literal that is another program's words, a stored format or data under
# a name says so in a comment on its line or the two before it; every other
# literal of the app core that reads as one of the table's texts is its
# English written again.
_NOT_A_MESSAGE = "not a message:"
# Shorter literals (a word, a name) say nothing twice.
_COPY_WORDS = 3
_ESCAPE = re.compile(r'\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{2}|.)')


def _decoded(literal):
    """The text of a C++ string literal's token (plain or raw)."""
    if literal.startswith("R"):
        return literal[literal.index("(") + 1:literal.rindex(")")]
    body = literal[1:-1]
    simple = {"n": "\n", "t": "\t", "\"": "\"", "'": "'", "\\": "\\"}

    def one(m):
        e = m.group(1)
        if e[0] in "uU":
            return chr(int(e[1:], 16))
        if e[0] == "x":
            return chr(int(e[1:], 16))
        return simple.get(e, e)
    return _ESCAPE.sub(one, body)


def _as_format(text):
    """A table text as the fmt pattern that would write it: each place "{}"."""
    return _PLACE.sub("{}", text)


def _loose(text):
    """A text as a near copy is compared: its first letter small, a last
    full stop gone (a sentence written again without its capital or end)."""
    text = text.strip()
    if text.endswith("."):
        text = text[:-1]
    return text[:1].lower() + text[1:]


def english_texts(tables):
    """The English table's texts, each whole: by its words, and as a fmt
    pattern where it names places; the key of each. Both are keyed loosely
    (_loose), so a near copy is found too."""
    whole, patterns = {}, {}
    for key, entry in tables["en"].items():
        texts = [entry] if isinstance(entry, str) else [v for k, v in entry.items() if k != "count"]
        for text in texts:
            if len(text.split()) < _COPY_WORDS:
                continue
            if _PLACE.search(text):
                patterns.setdefault(_loose(_as_format(text)), key)
            else:
                whole.setdefault(_loose(text), key)
    return whole, patterns


def literal_runs(toks):
    """(line, text, after) of each run of adjacent string literals in the
    tokens of _spans: its decoded text and the index of the token after it."""
    out = []
    i = 0
    while i < len(toks):
        if toks[i][0] not in ("string", "raw"):
            i += 1
            continue
        j = i
        text = ""
        while j < len(toks) and toks[j][0] in ("string", "raw"):
            text += _decoded(toks[j][1])
            j += 1
        out.append((toks[i][2], text, j))
        i = j
    return out


def copied_english(text, whole, patterns):
    """(line, key) of each of the English table's texts written out in the
    C++ `text`: a literal that is one (or one but for its capital and full
    stop), or a fmt::format pattern that would write one; a literal a
    comment names as no message is left alone."""
    toks = _spans(text)
    lines = text.split("\n")
    out = []
    for line, said, at in literal_runs(toks):
        if len(said.split()) < _COPY_WORDS:
            continue
        if any(_NOT_A_MESSAGE in lines[n - 1].lower() for n in range(max(1, line - 2), line + 1)):
            continue
        loose = _loose(said)
        if loose in whole:
            out.append((line, whole[loose]))
        elif "{}" in said and loose in patterns:
            out.append((line, patterns[loose]))
    return out


def english_notices(text):
    """The line of each notice made in `text` with English written out: a
    NewNotice (or the braces of one, its kind among them) given a literal
    or a fmt::format."""
    toks = _spans(text)
    out = []
    for i, tok in enumerate(toks):
        if tok[1] not in ("(", "{"):
            continue
        close = _close(toks, i)
        if close is None:
            continue
        named = i > 0 and toks[i - 1][1] == "NewNotice"
        args = _arguments(toks, i, close)
        kind = next((k for k, a in enumerate(args) if a and a[0][1] == "NoticeKind"), None)
        if kind is None or not (named or kind > 0) or kind + 1 >= len(args):
            continue
        # The title before the kind, the body after it.
        written = any(a and (a[0][0] in ("string", "raw") or
                             (len(a) > 2 and a[0][1] == "fmt" and a[2][1] == "format"))
                      for a in (args[kind - 1], args[kind + 1]))
        if written:
            out.append(tok[2])
    return out


def copy_problems(root, tables):
    whole, patterns = english_texts(tables)
    out = []
    for where, text in app_core_sources(root):
        for line, key in copied_english(text, whole, patterns):
            out.append("%s:%d: the English of %s written again (its message names the key; its English is "
                       "the catalog's)" % (where, line, key))
        if "NoticeKind" in text:
            for line in english_notices(text):
                out.append("%s:%d: a notice with English written beside it (a notice is its title's and its "
                           "body's phrases)" % (where, line))
    return out


def problems(root, tables):
    return (option_problems(tables) + place_problems(tables) + key_problems(root, tables) + english_problems(root)
            + pair_problems(root) + copy_problems(root, tables))


if __name__ == "__main__":
    import sys
    if len(sys.argv) > 2 and sys.argv[1] == "--strip":
        for name in sys.argv[2:]:
            with open(name, encoding="utf-8") as f:
                old = f.read()
            new, cut = strip_english(old)
            if new != old:
                with open(name, "w", encoding="utf-8") as f:
                    f.write(new)
                for c in cut:
                    print("%s: cut %s" % (name, " ".join(c.split())))
    else:
        print("usage: message_check.py --strip <file>...", file=sys.stderr)
        sys.exit(2)
