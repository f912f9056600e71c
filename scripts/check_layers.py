#!/usr/bin/env python3
"""The engine's layering, checked at every build.

platform/jet/ holds one folder per layer; a layer may include its own headers
and those of the layers below it, never those above (tests excepted: they
exercise the engine whole). Outside platform/jet/, nothing begins, commits or
rolls back a write of the pager: Database::Write is the way in (or, for a
shell's BEGIN … COMMIT, Database's held write). platform/data/
(the data control, its record set and store) stands on the engine alone: no
Qt, nothing of the window or of the program above it, tests included.

  check_layers.py SOURCE_DIR      exits 1 and names every fault it finds
"""
import os, re, sys

# Each layer and the layers it stands on directly.
LAYERS = {
    "base": [],
    "file": ["base"],
    "format": ["file"],
    "rows": ["format"],
    "index": ["rows"],
    "sql": ["index"],
    "db": ["sql"],
    "query": ["db"],
    "check": ["db"],
    "migrate": ["db"],
    "sqlite": ["migrate"],
    "postgresql": ["migrate"],
    "compact": ["check"],
}
SOURCE = re.compile(r".*\.(h|cc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"platform/jet/([^"/]+)/', re.M)
DATA_ABOVE = re.compile(r'^\s*#\s*include\s*(<Q[^>]*>|"(?:platform/window|platform/testing|app|commands|records)/[^"]*")',
                        re.M)
WRITE_CALL = re.compile(r"\b(BeginWrite|Commit|Rollback)\s*\(\s*\)")


def below(layer):
    seen, todo = {layer}, list(LAYERS[layer])
    while todo:
        l = todo.pop()
        if l not in seen:
            seen.add(l)
            todo += LAYERS[l]
    return seen


def faults(root):
    jet = os.path.join(root, "platform", "jet")
    for name in sorted(os.listdir(jet)):
        path = os.path.join(jet, name)
        if os.path.isfile(path) and SOURCE.match(name):
            yield f"platform/jet/{name}: every engine file belongs to a layer folder ({', '.join(LAYERS)})"
    for layer in LAYERS:
        folder = os.path.join(jet, layer)
        allowed = below(layer) | {"testing"}
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            if not SOURCE.match(name) or name.endswith("_test.cc"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            for used in INCLUDE.findall(text):
                if used not in allowed:
                    yield (f"platform/jet/{layer}/{name} includes from platform/jet/{used}/, "
                           f"above {layer}/ (it may use {', '.join(sorted(below(layer)))})")
    for top, _, files in os.walk(os.path.join(root, "platform", "data")):
        for name in sorted(files):
            if not SOURCE.match(name):
                continue
            rel = os.path.relpath(os.path.join(top, name), root)
            with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                for used in DATA_ABOVE.findall(f.read()):
                    yield f"{rel} includes {used}: platform/data/ may use the engine, never Qt nor the window"
    for top, dirs, files in os.walk(root):
        rel = os.path.relpath(top, root)
        dirs[:] = [d for d in dirs if not d.startswith(("build", ".", "obj-")) and d != "node_modules"
                   and os.path.join(rel, d) != os.path.join("platform", "jet")]
        for name in files:
            if not SOURCE.match(name):
                continue
            with open(os.path.join(top, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if WRITE_CALL.search(line):
                        yield (f"{os.path.normpath(os.path.join(rel, name))}:{number}: a write of the pager outside "
                               "platform/jet/ (use Database::Write)")


def main():
    found = list(faults(sys.argv[1]))
    for fault in found:
        print(f"check_layers: {fault}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
