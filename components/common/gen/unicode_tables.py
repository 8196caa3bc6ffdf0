#!/usr/bin/python3
"""Writes the Unicode tables of common/unicode_props from the system's Unicode
database (Debian's unicode-data, /usr/share/unicode). The build runs it; the
output goes into the build folder and is never committed.

  kWhiteSpace     White_Space                      PropList.txt
  kAlphabetic     Alphabetic                       DerivedCoreProperties.txt
  kCased          Cased                            DerivedCoreProperties.txt
  kCaseIgnorable  Case_Ignorable                   DerivedCoreProperties.txt
  kNumber         general category Nd, Nl or No    UnicodeData.txt
  kLower          full lower-case mappings: the simple ones of UnicodeData.txt
                  overridden by the unconditional ones of SpecialCasing.txt
                  (the conditional ones, such as the final sigma, are left to
                  the code that knows the context)

Usage: unicode_tables.py DATA_DIR OUTPUT.cpp
"""
import os
import re
import sys


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [p.strip() for p in line.split(";")]


def code_points(field):
    if ".." in field:
        a, b = field.split("..")
        return range(int(a, 16), int(b, 16) + 1)
    return range(int(field, 16), int(field, 16) + 1)


def property_set(path, name):
    points = set()
    for f in data_lines(path):
        if f[1] == name:
            points.update(code_points(f[0]))
    if not points:
        sys.exit("%s: no code points with %s" % (path, name))
    return points


def version(path):
    with open(path, encoding="utf-8") as f:
        m = re.match(r"# \S+-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not m:
        sys.exit("%s: no version line" % path)
    return m.group(1)


def unicode_data(path):
    """The general category and the simple lower-case mapping of every code
    point listed, ranges given as First/Last pairs spread out."""
    category = {}
    lower = {}
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                sys.exit("%s: bad line %r" % (path, line))
            cp, name, cat = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = cp
                continue
            start = first if name.endswith(", Last>") else cp
            first = None
            for c in range(start, cp + 1):
                category[c] = cat
            if fields[13]:
                lower[cp] = [int(fields[13], 16)]
    return category, lower


def full_lower(special_casing, simple):
    lower = {cp: list(to) for cp, to in simple.items()}
    for f in data_lines(special_casing):
        if len(f) > 5 and f[4]:
            continue  # conditional on context or language
        cp = int(f[0], 16)
        to = [int(x, 16) for x in f[1].split()]
        if to == [cp]:
            lower.pop(cp, None)
        else:
            lower[cp] = to
    for cp, to in lower.items():
        if not 1 <= len(to) <= 3:
            sys.exit("lower-case mapping of %04X has %d code points" % (cp, len(to)))
    return lower


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] + 1 == cp:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def range_table(name, points):
    rows = ranges(points)
    lines = ["const Range %s[] = {" % name]
    for i in range(0, len(rows), 4):
        lines.append("    " + " ".join("{0x%04X, 0x%04X}," % (a, b) for a, b in rows[i:i + 4]))
    lines.append("};")
    lines.append("const std::size_t %sCount = sizeof(%s) / sizeof(%s[0]);" % (name, name, name))
    lines.append("")
    return lines


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data, out = sys.argv[1], sys.argv[2]
    path = lambda name: os.path.join(data, name)

    versions = {version(path(n)) for n in
                ("PropList.txt", "DerivedCoreProperties.txt", "SpecialCasing.txt")}
    if len(versions) != 1:
        sys.exit("%s: files of different Unicode versions: %s" % (data, sorted(versions)))
    ver = versions.pop()

    white_space = property_set(path("PropList.txt"), "White_Space")
    derived = path("DerivedCoreProperties.txt")
    alphabetic = property_set(derived, "Alphabetic")
    cased = property_set(derived, "Cased")
    case_ignorable = property_set(derived, "Case_Ignorable")
    category, simple = unicode_data(path("UnicodeData.txt"))
    number = {cp for cp, cat in category.items() if cat in ("Nd", "Nl", "No")}
    lower = full_lower(path("SpecialCasing.txt"), simple)

    # A damaged or foreign database is refused rather than built in.
    if not {0x09, 0x20, 0x85, 0x3000} <= white_space or 0x200B in white_space:
        sys.exit("%s: White_Space does not look right" % data)
    if lower.get(0x130) != [0x69, 0x307] or lower.get(0x3A3) != [0x3C3] or lower.get(0x41) != [0x61]:
        sys.exit("%s: lower-case mappings do not look right" % data)

    lines = [
        "// Generated by components/common/gen/unicode_tables.py from the Unicode %s" % ver,
        "// database in %s; do not edit." % data,
        '#include "common/unicode_tables.h"',
        "",
        "namespace solvenby::unicode::detail {",
        "",
        'const char kVersion[] = "%s";' % ver,
        "",
    ]
    lines += range_table("kWhiteSpace", white_space)
    lines += range_table("kAlphabetic", alphabetic)
    lines += range_table("kCased", cased)
    lines += range_table("kCaseIgnorable", case_ignorable)
    lines += range_table("kNumber", number)
    lines.append("const LowerEntry kLower[] = {")
    for cp in sorted(lower):
        to = lower[cp] + [0] * (3 - len(lower[cp]))
        lines.append("    {0x%04X, {0x%04X, 0x%X, 0x%X}}," % (cp, *to))
    lines.append("};")
    lines.append("const std::size_t kLowerCount = sizeof(kLower) / sizeof(kLower[0]);")
    lines += ["", "}  // namespace solvenby::unicode::detail", ""]

    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
