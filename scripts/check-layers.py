#!/usr/bin/env python3
"""Checks that the code includes only what lies below it.

The app (VantorCapture_iOS/): every `#include <App/...>` of a source or header
outside tests/ names a header of a role at or below the including file's role, in
the order of the roles table of docs/CONVENTIONS.md ("The app's layers").

The frameworks: Platform includes no framework and no app header; a framework
includes another framework only where the frameworks table of the same section
allows it, and app headers only where a row of that table names `App/<folder>`:
then the headers of that role and of the roles below it (the extensions build on
the app's preset and intent values, as the app's own roles do).

Usage: check-layers.py [ROOT]         check the tree at ROOT (default: this checkout)
       check-layers.py --self-test    plant one upward include of each kind in a copy
                                      of the tables and check that each is reported
Exits 1 naming each include that runs up, 2 when the tables cannot be read.
"""

import os
import re
import shutil
import sys
import tempfile

APP = "VantorCapture_iOS"
PLATFORM = "Platform"
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx")
# Folders whose files are not the product: each deliverable's tests (and their
# fixtures and support code).
SKIPPED_DIRS = {"tests"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/([^>"]+)[>"]')


class TableError(Exception):
    pass


def read_tables(conventions):
    """The app's roles, top first, as (role, folder), and the framework pairs
    allowed, as {framework: {framework it may include}}."""
    try:
        text = open(conventions, encoding="utf-8").read()
    except OSError as error:
        raise TableError(f"cannot read {conventions}: {error.strerror}")

    def table(marker):
        start = text.find(f"<!-- {marker} -->")
        end = text.find(f"<!-- /{marker} -->")
        if start < 0 or end < start:
            raise TableError(f"{conventions} has no '<!-- {marker} -->' table")
        rows = []
        for line in text[start:end].splitlines():
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.lstrip().startswith("|") or len(cells) < 2:
                continue
            if set(cells[0]) <= set("-: ") or cells[0].lower() in ("role", "framework"):
                continue
            rows.append([c.strip("`") for c in cells])
        if not rows:
            raise TableError(f"the '{marker}' table of {conventions} has no rows")
        return rows

    roles = [(row[0], row[1].rstrip("/")) for row in table("app-layers")]
    allowed = {}
    for row in table("framework-includes"):
        framework, includes = row[0], row[1]
        allowed.setdefault(framework, set())
        if includes not in ("", "-", "—"):
            allowed[framework].add(includes)
    return roles, allowed


def product_files(folder):
    for directory, subdirs, files in os.walk(folder):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("."))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2), line.strip()


def app_header_roles(root, roles):
    """Maps each app header, as included ("CameraScreen/X.h"), to the rank of the
    role whose folder holds it (0 for the top)."""
    ranks = {}
    for rank, (_, folder) in enumerate(roles):
        base = os.path.join(root, APP, folder)
        for directory, subdirs, files in os.walk(base):
            subdirs[:] = [d for d in subdirs if d not in SKIPPED_DIRS]
            parts = directory.split(os.sep)
            if "include" not in parts:
                continue
            inside = parts[len(parts) - parts[::-1].index("include"):]
            if not inside or inside[0] != "App":
                continue
            for name in files:
                ranks["/".join(inside[1:] + [name])] = rank
    return ranks


def check_app(root, roles):
    problems = []
    app = os.path.join(root, APP)
    folders = {folder: rank for rank, (_, folder) in enumerate(roles)}
    names = [name for name, _ in roles]
    headers = app_header_roles(root, roles)
    for entry in sorted(os.listdir(app)):
        path = os.path.join(app, entry)
        if os.path.isdir(path) and entry not in folders and not entry.startswith("."):
            problems.append(f"{APP}/{entry}/: a folder that is no role of the table")
    for folder, rank in folders.items():
        for path in product_files(os.path.join(app, folder)):
            relative = os.path.relpath(path, root)
            for number, top, header, line in includes(path):
                if top != "App":
                    continue
                target = headers.get(header)
                if target is None:
                    problems.append(f"{relative}:{number}: {line}: no such app header")
                elif target < rank:
                    problems.append(f"{relative}:{number}: {line}: the {names[rank]} role includes "
                                    f"the {names[target]} role above it")
    return problems


def check_frameworks(root, allowed, roles):
    problems = []
    frameworks = set(allowed)
    headers = app_header_roles(root, roles)
    ranks = {folder: rank for rank, (_, folder) in enumerate(roles)}
    names = [name for name, _ in roles]
    for entry in sorted(os.listdir(root)):
        if entry == PLATFORM:
            continue
        if os.path.isdir(os.path.join(root, entry, "include", entry)) and entry not in frameworks:
            problems.append(f"{entry}/: a framework that is not in the frameworks table")
    for owner in sorted(frameworks | {PLATFORM}):
        folder = os.path.join(root, owner)
        if not os.path.isdir(folder):
            continue
        for path in product_files(folder):
            relative = os.path.relpath(path, root)
            for number, top, header, line in includes(path):
                if top == "App":
                    reach = [ranks[d[4:]] for d in allowed.get(owner, ()) if d.startswith("App/") and d[4:] in ranks]
                    target = headers.get(header)
                    if not reach:
                        problems.append(f"{relative}:{number}: {line}: {owner} includes the app")
                    elif target is None:
                        problems.append(f"{relative}:{number}: {line}: no such app header")
                    elif target < min(reach):
                        problems.append(f"{relative}:{number}: {line}: {owner} includes the {names[target]} role, "
                                        "above what the frameworks table allows it")
                elif top in frameworks and top != owner:
                    if owner == PLATFORM:
                        problems.append(f"{relative}:{number}: {line}: Platform includes the framework {top}")
                    elif top not in allowed[owner]:
                        problems.append(f"{relative}:{number}: {line}: {owner} includes {top}, "
                                        "which the frameworks table does not allow")
    return problems


def check(root):
    roles, allowed = read_tables(os.path.join(root, "docs", "CONVENTIONS.md"))
    return check_app(root, roles) + check_frameworks(root, allowed, roles)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def self_test(root):
    """A tree with the real tables, two roles and two frameworks: clean, then with
    one upward include of each kind, each of which must be reported."""
    roles, allowed = read_tables(os.path.join(root, "docs", "CONVENTIONS.md"))
    top, bottom = roles[0][1], roles[-1][1]
    frameworkDeps = {f: {d for d in deps if not d.startswith("App/")} for f, deps in allowed.items()}
    user = next(f for f, deps in sorted(frameworkDeps.items()) if deps)
    used = sorted(frameworkDeps[user])[0]
    extension = next((f for f, deps in sorted(allowed.items()) if any(d.startswith("App/") for d in deps)), None)
    other = next(f for f in sorted(allowed) if f != user and f != extension and f not in allowed[user]
                 and user not in allowed[f])
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        os.makedirs(os.path.join(scratch, "docs"))
        shutil.copy(os.path.join(root, "docs", "CONVENTIONS.md"), os.path.join(scratch, "docs", "CONVENTIONS.md"))
        write(os.path.join(scratch, APP, top, "area", "include", "App", "Top", "Top.h"),
              "#include <App/Bottom/Bottom.h>\n")
        write(os.path.join(scratch, APP, bottom, "area", "include", "App", "Bottom", "Bottom.h"), "#pragma once\n")
        write(os.path.join(scratch, APP, bottom, "area", "tests", "BottomTests.cpp"),
              "#include <App/Top/Top.h>\n")  # tests may reach anything
        for name in (user, used, other) + ((extension,) if extension else ()):
            write(os.path.join(scratch, name, "include", name, "A.h"), "#pragma once\n")
        write(os.path.join(scratch, user, "src", "A.cpp"), f"#include <{used}/A.h>\n")
        write(os.path.join(scratch, PLATFORM, "Log", "src", "Log.cpp"), "#include <Platform/Log/Log.h>\n")
        if extension:
            write(os.path.join(scratch, extension, "src", "Low.cpp"), "#include <App/Bottom/Bottom.h>\n")
        if check(scratch):
            failures.append(f"a clean tree is reported: {check(scratch)}")
        planted = [
            (os.path.join(APP, bottom, "area", "src", "Bottom.cpp"), "#include <App/Top/Top.h>\n",
             f"the {roles[-1][0]} role includes the {roles[0][0]} role above it"),
            (os.path.join(user, "src", "B.cpp"), "#include <App/Top/Top.h>\n", f"{user} includes the app"),
            (os.path.join(user, "src", "C.cpp"), f"#include <{other}/A.h>\n",
             f"{user} includes {other}, which the frameworks table does not allow"),
            (os.path.join(PLATFORM, "Log", "src", "D.cpp"), f"#include <{used}/A.h>\n",
             f"Platform includes the framework {used}"),
        ]
        if extension:
            planted.append((os.path.join(extension, "src", "High.cpp"), "#include <App/Top/Top.h>\n",
                            f"{extension} includes the {roles[0][0]} role, above what the frameworks table allows it"))
        for path, text, expected in planted:
            write(os.path.join(scratch, path), text)
            reported = check(scratch)
            if not any(expected in line for line in reported):
                failures.append(f"{path} ({text.strip()}) is not reported as '{expected}': {reported}")
            os.remove(os.path.join(scratch, path))
    for failure in failures:
        print(f"self-test: {failure}")
    return 1 if failures else 0


def main(argv):
    default_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if argv[1:2] == ["--self-test"]:
        return self_test(argv[2] if len(argv) > 2 else default_root)
    root = argv[1] if len(argv) > 1 else default_root
    try:
        problems = check(root)
    except TableError as error:
        print(f"check-layers: {error}")
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} includes run up the layers (docs/CONVENTIONS.md, \"The app's layers\")")
        return 1
    print("every include runs down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
