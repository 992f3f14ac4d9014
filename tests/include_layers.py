#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Copyright (c) The Orvane developers
"""The source tree's include graph keeps its layers and has no circle.

Usage: include_layers.py SOURCE_DIR
       include_layers.py --self-test

Every `#include "..."` in the tree's C and C++ sources and resource scripts
is resolved as the build resolves it (beside the including file, then from
the tree's top); what resolves to no file in the tree (a generated header
such as orvane_version.h) is not part of the graph.

Each file belongs to the deepest folder rule below that holds it, so a file
moved into a new sub-folder of psd/ (or any other library) keeps its
library's rule. A library may include only itself and the libraries below
it, as the build links them, and no front end (tools/, desktop/*, app/)
includes another's files; tests, fuzzers and benchmarks may include
anything. Then the file graph must have no circle.
"""

import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".rc")
SKIPPED_TOP_FOLDERS = {"build", "dist", ".cache", ".git"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)

# Folder -> the folders its files may include (besides their own). A folder
# not named here takes the rule of the nearest folder above it that is.
PLATFORM_OS = "platform/os"
WIN32 = "platform"  # the Win32 subset and its GDI, beside the OS services
BELOW_PSD = {PLATFORM_OS, WIN32}
FRONT_END_BASE = BELOW_PSD | {"psd", "imaging", "picture"}
RULES = {
    PLATFORM_OS: set(),
    WIN32: {PLATFORM_OS},
    "platform/user": {PLATFORM_OS, WIN32},
    "platform/framework": {PLATFORM_OS, WIN32, "platform/user"},
    "psd": set(BELOW_PSD),
    "imaging": set(BELOW_PSD),
    "picture": BELOW_PSD | {"psd", "imaging"},
    "tools": set(FRONT_END_BASE),
    # What both COM DLLs share, the reading of a stream into a load's memory among it.
    "desktop/com": BELOW_PSD | {"psd"},
    "desktop/pixbuf_loader": set(FRONT_END_BASE),
    "desktop/thumbnail_provider": FRONT_END_BASE | {"desktop/com"},
    "desktop/wic_decoder": FRONT_END_BASE | {"desktop/com"},
    "app": FRONT_END_BASE | {"platform/user", "platform/framework"},
}
# Tests, fuzzers and benchmarks drive every layer; they are checked for
# circles only.
UNRULED = None


def rule_folder(path, rules):
    """The folder whose rule a tree-relative path keeps, or UNRULED."""
    parts = path.split("/")[:-1]
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in rules:
            return folder
    return UNRULED


def source_files(top):
    for directory, folders, files in os.walk(top):
        if directory == top:
            folders[:] = [f for f in folders if f not in SKIPPED_TOP_FOLDERS]
        folders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), top).replace(os.sep, "/")


def include_graph(top):
    """{file: [(line, included file)]} over the files of the tree."""
    files = set(source_files(top))
    graph = {}
    for path in sorted(files):
        with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        edges = []
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            for candidate in (beside, os.path.normpath(name).replace(os.sep, "/")):
                if candidate in files:
                    edges.append((line, candidate))
                    break
        graph[path] = edges
    return graph


def layer_violations(graph, rules):
    found = []
    for path, edges in graph.items():
        own = rule_folder(path, rules)
        if own is UNRULED:
            continue
        allowed = rules[own] | {own}
        for line, target in edges:
            theirs = rule_folder(target, rules)
            if theirs is UNRULED or theirs not in allowed:
                found.append("%s:%d includes %s (%s may include only %s)" %
                             (path, line, target, own + "/", ", ".join(sorted(f + "/" for f in allowed))))
    return found


def cycles(graph):
    """Each circle of files once, as a list of files (Tarjan's components)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Iterative, so that a deep chain does not meet Python's recursion limit.
        work = [(start, iter(graph.get(start, ())))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for _line, target in edges:
                if target not in index:
                    index[target] = low[target] = counter[0]
                    counter[0] += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(graph.get(target, ()))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                self_loop = any(t == node for _l, t in graph.get(node, ()))
                if len(component) > 1 or self_loop:
                    found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def check(top, rules=RULES):
    graph = include_graph(top)
    problems = layer_violations(graph, rules)
    problems += ["a circle of includes: " + " -> ".join(c) for c in cycles(graph)]
    return graph, problems


def self_test():
    """The check on a small tree with one fault of each kind, and without them."""
    files = {
        "platform/os/memory.h": "",
        "platform/win32_gdi.h": '#include "platform/os/memory.h"\n',
        "psd/sections/stream.h": '#include "platform/win32_gdi.h"\n#include "generated_version.h"\n',
        "psd/loader.h": '#include "sections/stream.h"\n',
        "imaging/scale.cpp": '#include "platform/win32_gdi.h"\n',
        "tools/cli.cpp": '#include "psd/loader.h"\n#include "imaging/scale.cpp"\n',
        "tests/cli_test.cpp": '#include "tools/cli.cpp"\n',
    }
    faults = {
        "psd/decode/rows.cpp": ('#include "tools/cli.cpp"\n', "psd/decode/rows.cpp:1 includes tools/cli.cpp"),
        "imaging/fit.cpp": ('\n#include "psd/loader.h"\n', "imaging/fit.cpp:2 includes psd/loader.h"),
        "tests/a.h": ('#include "b.h"\n', "a circle of includes: tests/a.h -> tests/b.h"),
        "tests/b.h": ('#include "a.h"\n', None),
    }
    with tempfile.TemporaryDirectory() as top:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)

        for path, text in files.items():
            write(path, text)
        graph, problems = check(top)
        assert problems == [], problems
        assert [t for _l, t in graph["psd/loader.h"]] == ["psd/sections/stream.h"], graph["psd/loader.h"]
        assert graph["psd/sections/stream.h"] == [(1, "platform/win32_gdi.h")], graph["psd/sections/stream.h"]
        for path, (text, _expected) in faults.items():
            write(path, text)
        _graph, problems = check(top)
        expected = [e for _t, e in faults.values() if e]
        for wanted in expected:
            assert any(p.startswith(wanted) for p in problems), (wanted, problems)
        assert len(problems) == len(expected), problems
    print("self-test: a clean tree passes; a psd/ sub-folder including a front end, imaging/ including psd/ "
          "and a circle of two files are each found")


def main(argv):
    if argv[1:] == ["--self-test"]:
        self_test()
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    graph, problems = check(argv[1])
    edges = sum(len(e) for e in graph.values())
    for problem in problems:
        print(problem)
    print("%d files, %d includes within the tree, %d problems" % (len(graph), edges, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
