#!/usr/bin/python3
"""Checks that components include only the components they declare.

Every folder components/<name>/ whose CMakeLists.txt calls
solvenby_component(NAME <name> DEPS ... PRIVATE_DEPS ... TEST_DEPS ...) is a
component. Its library code may include "<other>/..." only when
solvenby::<other> is in its DEPS or PRIVATE_DEPS; its test code (anything
under a tests/, testing/ or fuzz/ folder) may also use TEST_DEPS. What a
dependency brings along does not count: each use is declared where it is
made. Includes between components must also form no cycle.

A component may also order its sub-folders into floors, bottom to top:
solvenby_component(NAME <name> ... FLOORS <bottom> <next> ... <top>). Its
library code in folder F may then include "<name>/G/..." only when G is F or
a floor below F; a sub-folder holding library code that is not in the list,
and a listed floor that does not exist, are offences too. Files at the
component's top sit above every floor. Includes between the sub-folders of a
component with FLOORS must form no cycle; a cycle between the sub-folders of
a component without FLOORS is printed as a warning on stderr and does not
fail the check.

A component may also keep sub-folders apart, beside or without FLOORS:
APART <a> <b> ... (each APART starts a group of two or more) means no
library code in one folder of the group includes "<name>/<other>/..." of
another, whatever their floors allow. Test code may cross the wall. A group
naming a folder without library code, or fewer than two, is an offence.

Primitives live once, in common: library code outside components/common may
not declare or define its own free function (or class) under a name that
belongs to one of common's roles below (saturating and checked arithmetic,
hex, base58, owned descriptors, file replacement, random bytes). Members of
a class (indented, or qualified as Type::name) are not free functions and do
not count.

Some outside libraries may be included by one sub-folder of one component
only (CONFINED below), so that replacing the library touches one place: an
include of "<library>/..." anywhere else, test code included, is an offence.

Some components reach a few of their declared dependencies only through
one or two files of their own (OPENERS below): the app core holds its chain
source, the full node or the light client, through the app ports, and only
its two openers, which build those ports, may include "node/..." or
"light/..."; its test code may too. An include of such a component from any
other library file of the holder is an offence, declared or not.

Prints one line per offence and exits 1 when there is any; exits 0 when the
tree is clean. Usage: check_layers.py [--root <source folder>]
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".inc", ".ipp", ".c", ".cc", ".cpp", ".cxx")
TEST_FOLDERS = {"tests", "testing", "fuzz"}
LISTS = ("DEPS", "PRIVATE_DEPS", "TEST_DEPS")
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([A-Za-z0-9_]+)/([^">]*)[">]')
# Outside libraries whose headers only one component's sub-folder includes:
# the Olm double ratchet stays behind the chat's Olm layer.
CONFINED = {"olm": ("messaging", "olm")}
# A component (key) whose library code includes the listed components only
# in the listed files (paths inside the component): the app core's openers
# build the chain ports over the full node and the light client, and
# everything else reaches those two through the ports.
OPENERS = {
    "app_core": (("node", "light"), ("core/open_full_node.cpp", "core/open_light.cpp")),
}
CALL = re.compile(r"\bsolvenby_component\s*\(([^)]*)\)", re.S)


# Each role common owns: the header(s) that hold it and the names a private
# copy would go by.
COMMON_ROLES = (
    ("saturating arithmetic", "common/checked_math.h, common/amount.h, common/uint256.h",
     r"(?:sat|saturating)_(?:add|sub|mul)\w*|(?:add|sub|mul)_(?:sat|saturating)\w*"),
    ("checked arithmetic", "common/checked_math.h, common/uint256.h",
     r"checked_(?:add|sub|mul|div|rem)(?:_u\d+)?"),
    ("hex", "common/hex.h",
     r"(?:to|from)_hex|hex_(?:encode|decode)\w*|(?:encode|decode)_hex\w*|bytes_to_hex|hex_to_bytes"),
    ("base58", "common/base58.h",
     r"(?:base58|b58)_(?:encode|decode)\w*|(?:encode|decode)_(?:base58|b58)\w*"),
    ("file replacement", "common/files.h",
     r"replace_file\w*|(?:write|save)_\w*atomic\w*|atomic_(?:write|save|replace)\w*"),
    ("random bytes", "common/random.h",
     r"random_bytes|fill_random\w*|os_random\w*|get_random_bytes|secure_random\w*"),
)
COMMON_CLASS_ROLES = (
    ("owned descriptors", "common/fd.h",
     r"(?:Unique|Scoped|Owned|Auto)Fd|Fd(?:Guard|Closer|Holder|Owner)"),
)
_ROLE_NAMES = "|".join("(?P<r%d>%s)" % (i, pattern) for i, (_, _, pattern) in enumerate(COMMON_ROLES))
# A free function's declaration or definition starts at column 0 with its
# return type; the name follows a space, * or & (never ::, . or ->).
FREE_FUNCTION = re.compile(
    r"^(?:template\s*<.*>\s*)?(?:\[\[\w+\]\]\s*)?(?:(?:static|inline|constexpr|consteval|extern)\s+)*"
    r"[A-Za-z_][\w:<>,\s\*&]*[\s\*&](?:%s)\s*\(" % _ROLE_NAMES)
_CLASS_NAMES = "|".join("(?P<c%d>%s)" % (i, pattern)
                        for i, (_, _, pattern) in enumerate(COMMON_CLASS_ROLES))
CLASS_DEFINITION = re.compile(r"^\s*(?:class|struct)\s+(?:%s)\b\s*(?:final\b\s*)?[:{]?\s*$"
                              % _CLASS_NAMES)


class Component:
    def __init__(self, folder, name, lists, floors=None, apart=None):
        self.folder = folder  # the include prefix: "<folder>/file.h"
        self.name = name  # the target is solvenby::<name>
        self.lists = lists  # DEPS, PRIVATE_DEPS, TEST_DEPS -> target names
        self.floors = floors  # sub-folders bottom to top, or None when undeclared
        self.apart = apart or []  # groups of sub-folders none of which includes another

    def allowed(self, test_code):
        names = self.lists["DEPS"] + self.lists["PRIVATE_DEPS"]
        if test_code:
            names = names + self.lists["TEST_DEPS"]
        return set(names)

    def declared_text(self, test_code):
        parts = []
        for key in LISTS:
            if key == "TEST_DEPS" and not test_code:
                continue
            parts.append("%s: %s" % (key, " ".join(self.lists[key]) or "(none)"))
        return "; ".join(parts)


def strip_cmake_comments(text):
    # A '#' outside a quoted argument starts a comment to the end of the line.
    out = []
    for line in text.splitlines():
        quoted = False
        for i, ch in enumerate(line):
            if ch == '"':
                quoted = not quoted
            elif ch == "#" and not quoted:
                line = line[:i]
                break
        out.append(line)
    return "\n".join(out)


def parse_component(folder_path):
    """The component declared in folder_path/CMakeLists.txt, or None."""
    try:
        with open(os.path.join(folder_path, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_cmake_comments(f.read())
    except OSError:
        return None
    call = CALL.search(text)
    if not call:
        return None
    name = None
    lists = {key: [] for key in LISTS}
    floors = None
    apart = []
    current = None
    for word in call.group(1).split():
        word = word.strip('"')
        if word == "NAME" or word in LISTS:
            current = word
        elif word == "FLOORS":
            current = word
            floors = floors or []
        elif word == "APART":
            current = word
            apart.append([])
        elif word in ("TEST_PCH", "LIB_PCH"):
            # The precompiled headers' lists: the build's business alone.
            current = word
        elif current == "NAME":
            name = word
            current = None
        elif current in LISTS and word.startswith("solvenby::"):
            lists[current].append(word[len("solvenby::"):])
        elif current == "FLOORS":
            floors.append(word)
        elif current == "APART":
            apart[-1].append(word)
    folder = os.path.basename(folder_path)
    return Component(folder, name or folder, lists, floors, apart)


def find_components(root):
    components = {}
    base = os.path.join(root, "components")
    for entry in sorted(os.listdir(base)):
        path = os.path.join(base, entry)
        if os.path.isdir(path):
            comp = parse_component(path)
            if comp:
                components[comp.folder] = comp
    return components


class Include:
    def __init__(self, path, number, included, rest, folder, test_code):
        self.path = path  # the including file, relative to the root
        self.number = number  # its line
        self.included = included  # the first folder of the included path
        self.rest = rest  # the included path after that folder
        self.folder = folder  # the including file's sub-folder, None at the top
        self.test_code = test_code

    def where(self):
        return "%s:%d" % (self.path, self.number)

    def sub_folder(self):
        """The sub-folder of the included component the header is in, or
        None for a header at its top."""
        parts = self.rest.split("/")
        return parts[0] if len(parts) > 1 else None


def source_lines(root, comp):
    """(path relative to root, sub-folder or None, test code?, line number,
    line) for every line of the component's sources, in a stable order."""
    base = os.path.join(root, "components", comp.folder)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, base)
        parts = [] if rel_dir == "." else rel_dir.split(os.sep)
        test_code = bool(TEST_FOLDERS.intersection(parts))
        folder = parts[0] if parts else None
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, filename)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    yield os.path.relpath(path, root), folder, test_code, number, line


def includes_of(root, comp):
    """Each #include "<folder>/..." in the component's sources."""
    for path, folder, test_code, number, line in source_lines(root, comp):
        m = INCLUDE.match(line)
        if m:
            yield Include(path, number, m.group(1), m.group(2), folder, test_code)


def library_folders(root, comp):
    """The component's sub-folders that hold library sources (not only tests,
    shared test headers, fuzz targets or generators)."""
    base = os.path.join(root, "components", comp.folder)
    found = []
    for entry in sorted(os.listdir(base)):
        path = os.path.join(base, entry)
        if not os.path.isdir(path) or entry in TEST_FOLDERS or entry in ("gen", "program"):
            continue
        for dirpath, dirnames, filenames in os.walk(path):
            dirnames[:] = [d for d in dirnames if d not in TEST_FOLDERS]
            if any(name.endswith(SOURCE_SUFFIXES) for name in filenames):
                found.append(entry)
                break
    return found


def find_cycle(graph):
    """One cycle of graph (node -> set of nodes) as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def strong_parts(graph):
    """The strongly connected parts of graph with more than one node, each as
    a sorted list, in a stable order (Tarjan's algorithm)."""
    index = {}
    low = {}
    on_stack = set()
    stack = []
    parts = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            if len(part) > 1:
                parts.append(sorted(part))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(parts)


def cycle_text(cycle, where):
    return ", ".join("%s -> %s (%s)" % (a, b, where.get((a, b), "declared"))
                     for a, b in zip(cycle, cycle[1:]))


def check_floors(root, comp, includes):
    """(offences, warnings) of the includes between comp's own sub-folders."""
    problems = []
    warnings = []
    graph = {}
    where = {}
    own = [inc for inc in includes
           if inc.included == comp.folder and not inc.test_code and inc.folder is not None]
    for inc in own:
        target = inc.sub_folder()
        if target is not None and target != inc.folder:
            graph.setdefault(inc.folder, set()).add(target)
            graph.setdefault(target, set())
            where.setdefault((inc.folder, target), inc.where())
    if comp.floors is not None:
        rank = {}
        for i, floor in enumerate(comp.floors):
            if floor in rank:
                problems.append("components/%s/CMakeLists.txt: %s lists floor %s twice"
                                % (comp.folder, comp.name, floor))
            rank.setdefault(floor, i)
        folders = library_folders(root, comp)
        for folder in folders:
            if folder not in rank:
                problems.append("components/%s/%s: %s declares FLOORS (%s) but not this folder"
                                % (comp.folder, folder, comp.name, " ".join(comp.floors)))
        for floor in comp.floors:
            if floor not in folders:
                problems.append("components/%s/CMakeLists.txt: %s lists floor %s, which holds no library code"
                                % (comp.folder, comp.name, floor))
        for inc in own:
            if inc.folder not in rank:
                continue  # reported once above, as a folder missing from the list
            target = inc.sub_folder()
            if target is None:
                problems.append('%s: %s/%s includes "%s/%s", above every floor (the component\'s top)'
                                % (inc.where(), comp.name, inc.folder, comp.folder, inc.rest))
            elif target != inc.folder and rank.get(target, len(rank)) > rank[inc.folder]:
                problems.append('%s: %s/%s includes "%s/%s", a floor above it (FLOORS %s)'
                                % (inc.where(), comp.name, inc.folder, comp.folder, inc.rest,
                                   " ".join(comp.floors)))
    for part in strong_parts(graph):
        inside = set(part)
        cycle = find_cycle({n: graph[n] & inside for n in part})
        text = ("%s's folders include each other in a cycle: %s; folders tied together: %s"
                % (comp.name, cycle_text(cycle, where), " ".join(part)))
        if comp.floors is not None:
            problems.append(text)
        else:
            warnings.append(text)
    return problems, warnings


def check_apart(root, comp, includes):
    """Offences against comp's APART groups: a group that names too few
    folders or one without library code, and a library include from one
    folder of a group into another."""
    problems = []
    if not comp.apart:
        return problems
    folders = library_folders(root, comp)
    for group in comp.apart:
        text = " ".join(group)
        if len(set(group)) < 2:
            problems.append("components/%s/CMakeLists.txt: %s declares APART %s, which keeps no two folders apart"
                            % (comp.folder, comp.name, text or "(nothing)"))
        for folder in group:
            if folder not in folders:
                problems.append("components/%s/CMakeLists.txt: %s declares APART %s, but %s holds no library code"
                                % (comp.folder, comp.name, text, folder))
    for inc in includes:
        if inc.included != comp.folder or inc.test_code or inc.folder is None:
            continue
        target = inc.sub_folder()
        if target is None or target == inc.folder:
            continue
        for group in comp.apart:
            if inc.folder in group and target in group:
                problems.append('%s: %s/%s includes "%s/%s", a folder kept apart from it (APART %s)'
                                % (inc.where(), comp.name, inc.folder, comp.folder, inc.rest,
                                   " ".join(group)))
                break
    return problems


def private_copies(root, comp):
    """Offences for library code of comp (outside common) that declares its
    own copy of a primitive common owns."""
    if comp.folder == "common":
        return []
    problems = []
    for path, _, test_code, number, line in source_lines(root, comp):
        # Generators (gen/) are build tools, not the component's library.
        if test_code or "/gen/" in path or line.lstrip().startswith(("//", "*", "#")):
            continue
        found = None
        m = FREE_FUNCTION.match(line)
        if m:
            found = (m.group(m.lastgroup), COMMON_ROLES[int(m.lastgroup[1:])], "function")
        else:
            m = CLASS_DEFINITION.match(line)
            if m:
                found = (m.group(m.lastgroup), COMMON_CLASS_ROLES[int(m.lastgroup[1:])], "class")
        if found:
            name, (role, home, _), kind = found
            problems.append("%s:%d: %s defines its own %s (%s %s); common has it in %s"
                            % (path, number, comp.name, role, kind, name, home))
    return problems


def check(root, warnings=None):
    """The offence lines for the tree at root, in a stable order; cycles
    between the folders of components without FLOORS go to warnings."""
    components = find_components(root)
    by_name = {c.name: c for c in components.values()}
    problems = []
    graph = {folder: set() for folder in components}
    where = {}
    for comp in components.values():
        includes = list(includes_of(root, comp))
        for inc in includes:
            home = CONFINED.get(inc.included)
            if home and inc.included not in components and (comp.folder, inc.folder) != home:
                problems.append('%s: includes "%s/%s", which only components/%s/%s may include'
                                % (inc.where(), inc.included, inc.rest, home[0], home[1]))
                continue
            other = components.get(inc.included)
            if other is None or other is comp:
                continue
            opened = OPENERS.get(comp.folder)
            if opened and not inc.test_code and other.folder in opened[0]:
                inside = os.path.relpath(inc.path, os.path.join("components", comp.folder))
                if inside.replace(os.sep, "/") not in opened[1]:
                    problems.append(
                        '%s: includes "%s/%s", but in %s only %s may include %s'
                        % (inc.where(), inc.included, inc.rest, comp.name, " and ".join(opened[1]),
                           " or ".join('"%s/..."' % f for f in opened[0])))
            if not inc.test_code:
                graph[comp.folder].add(other.folder)
                where.setdefault((comp.folder, other.folder), inc.where())
            if other.name not in comp.allowed(inc.test_code):
                problems.append(
                    '%s: %s includes "%s/..." but does not declare solvenby::%s (%s)'
                    % (inc.where(), comp.name, inc.included, other.name,
                       comp.declared_text(inc.test_code)))
        problems.extend(private_copies(root, comp))
        floor_problems, floor_warnings = check_floors(root, comp, includes)
        problems.extend(floor_problems)
        problems.extend(check_apart(root, comp, includes))
        if warnings is not None:
            warnings.extend(floor_warnings)
        # A declared library dependency is an edge even before any include uses it.
        for dep in comp.lists["DEPS"] + comp.lists["PRIVATE_DEPS"]:
            if dep in by_name and by_name[dep] is not comp:
                graph[comp.folder].add(by_name[dep].folder)
    cycle = find_cycle(graph)
    if cycle:
        problems.append("components depend on each other in a cycle: " + cycle_text(cycle, where))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source folder holding components/")
    args = parser.parse_args(argv)
    if not os.path.isdir(os.path.join(args.root, "components")):
        print("%s has no components/ folder" % args.root, file=sys.stderr)
        return 2
    warnings = []
    problems = check(args.root, warnings)
    for line in warnings:
        print("warning: " + line, file=sys.stderr)
    for line in problems:
        print(line)
    if problems:
        print("%d layer problem(s)" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
