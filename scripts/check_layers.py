#!/usr/bin/python3
"""Checks that components include only the components they declare.

Every folder components/<name>/ whose CMakeLists.txt calls
solvenby_component(NAME <name> DEPS ... PRIVATE_DEPS ... TEST_DEPS ...) is a
component. Its library code may include "<other>/..." only when
solvenby::<other> is in its DEPS or PRIVATE_DEPS; its test code (anything
under a tests/, testing/ or fuzz/ folder) may also use TEST_DEPS. What a
dependency brings along does not count: each use is declared where it is
made. Includes between components must also form no cycle.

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
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([A-Za-z0-9_]+)/[^">]*[">]')
CALL = re.compile(r"\bsolvenby_component\s*\(([^)]*)\)", re.S)


class Component:
    def __init__(self, folder, name, lists):
        self.folder = folder  # the include prefix: "<folder>/file.h"
        self.name = name  # the target is solvenby::<name>
        self.lists = lists  # DEPS, PRIVATE_DEPS, TEST_DEPS -> target names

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
    current = None
    for word in call.group(1).split():
        word = word.strip('"')
        if word == "NAME" or word in LISTS:
            current = word
        elif current == "NAME":
            name = word
            current = None
        elif current in LISTS and word.startswith("solvenby::"):
            lists[current].append(word[len("solvenby::"):])
    folder = os.path.basename(folder_path)
    return Component(folder, name or folder, lists)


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


def includes_of(root, comp):
    """(relative path, line number, included folder, is test code) for each
    include of another component's header."""
    base = os.path.join(root, "components", comp.folder)
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        rel_dir = os.path.relpath(dirpath, base)
        test_code = bool(TEST_FOLDERS.intersection(rel_dir.split(os.sep)))
        for filename in sorted(filenames):
            if not filename.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(dirpath, filename)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        yield os.path.relpath(path, root), number, m.group(1), test_code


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


def check(root):
    """The offence lines for the tree at root, in a stable order."""
    components = find_components(root)
    by_name = {c.name: c for c in components.values()}
    problems = []
    graph = {folder: set() for folder in components}
    where = {}
    for comp in components.values():
        for path, number, included, test_code in includes_of(root, comp):
            other = components.get(included)
            if other is None or other is comp:
                continue
            if not test_code:
                graph[comp.folder].add(other.folder)
                where.setdefault((comp.folder, other.folder), "%s:%d" % (path, number))
            if other.name not in comp.allowed(test_code):
                problems.append(
                    '%s:%d: %s includes "%s/..." but does not declare solvenby::%s (%s)'
                    % (path, number, comp.name, included, other.name,
                       comp.declared_text(test_code)))
        # A declared library dependency is an edge even before any include uses it.
        for dep in comp.lists["DEPS"] + comp.lists["PRIVATE_DEPS"]:
            if dep in by_name and by_name[dep] is not comp:
                graph[comp.folder].add(by_name[dep].folder)
    cycle = find_cycle(graph)
    if cycle:
        steps = []
        for a, b in zip(cycle, cycle[1:]):
            steps.append("%s -> %s (%s)" % (a, b, where.get((a, b), "declared")))
        problems.append("components depend on each other in a cycle: " + ", ".join(steps))
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the source folder holding components/")
    args = parser.parse_args(argv)
    if not os.path.isdir(os.path.join(args.root, "components")):
        print("%s has no components/ folder" % args.root, file=sys.stderr)
        return 2
    problems = check(args.root)
    for line in problems:
        print(line)
    if problems:
        print("%d layer problem(s)" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
