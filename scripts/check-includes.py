#!/usr/bin/env python3
"""Checks that every target links exactly the folders and Qt modules its files include.

Reads the manifest that CMake writes into the build folder (kv_links.tsv) and the sources it
names. A project include ("folder/File.h") stands for the library that owns the file; a project
header no library owns (a test folder's fixture) counts as part of the file that includes it.
A Qt include (<QTcpSocket>, <QtTest>) stands for its module (Qt5::Network, Qt5::Test).

- A library must link directly every library and Qt module it includes, and nothing of the
  project or Qt that it does not include.
- A subsystem folder links only folders before it in the build order, and none links app.
- An executable must reach every library and module it includes through its links; the test
  programs of one folder together include every project library that folder links.

Usage: check-includes.py <build>/kv_links.tsv
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def read_manifest(path):
    targets, order, qtroot, root = {}, [], None, None
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "target":
                name, kind, folder, sources, links = fields[1:6]
                targets[name] = {
                    "type": kind,
                    "folder": folder,
                    "sources": [s for s in sources.split(";") if s],
                    "links": [l for l in links.split(";") if l],
                }
            elif fields[0] == "order":
                order = [f for f in fields[1].split(";") if f]
            elif fields[0] == "qtinclude":
                qtroot = fields[1]
            elif fields[0] == "root":
                root = fields[1]
    return targets, order, qtroot, root


class Checker:
    def __init__(self, targets, order, qtroot, root):
        self.targets = targets
        self.order = order
        self.root = root
        self.owner = {}
        for name, target in targets.items():
            if target["type"] != "EXECUTABLE":
                for source in target["sources"]:
                    self.owner[os.path.realpath(source)] = name
        self.qtmodules = {}
        if qtroot and os.path.isdir(qtroot):
            for module in sorted(os.listdir(qtroot)):
                name = "Qt5::" + module[2:]
                if module.startswith("Qt") and name in targets:
                    self.qtmodules[module] = (os.path.join(qtroot, module), name)
        self.cache = {}

    def qt_module(self, header):
        if "/" in header:
            first = header.split("/", 1)[0]
            return self.qtmodules.get(first, (None, None))[1]
        for folder, name in self.qtmodules.values():
            if os.path.isfile(os.path.join(folder, header)):
                return name
        return None

    def project_file(self, header, including):
        for base in (self.root, os.path.dirname(including)):
            path = os.path.realpath(os.path.join(base, header))
            if os.path.isfile(path) and path.startswith(self.root + os.sep):
                return path
        return None

    def requirements(self, path, self_name, seen=None):
        """The targets that the file's includes stand for, as {target: first including line}."""
        seen = set() if seen is None else seen
        if path in seen:
            return {}
        seen.add(path)
        found = {}
        try:
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
        except OSError:
            return found
        where = os.path.relpath(path, self.root)
        for match in INCLUDE.finditer(text):
            quote, header = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            place = f"{where}:{line}: {header}"
            if quote == "<":
                module = self.qt_module(header)
                if module:
                    found.setdefault(module, place)
                continue
            included = self.project_file(header, path)
            if not included:
                continue  # generated (ui_*.h, moc) or outside the project
            owner = self.owner.get(included)
            if owner is None:
                for name, at in self.requirements(included, self_name, seen).items():
                    found.setdefault(name, at)
            elif owner != self_name:
                found.setdefault(owner, place)
        return found

    def closure(self, name):
        reached, stack = set(), list(self.targets.get(name, {}).get("links", []))
        while stack:
            link = stack.pop()
            if link in reached:
                continue
            reached.add(link)
            stack.extend(self.targets.get(link, {}).get("links", []))
        return reached

    def project_libraries(self):
        return {n for n, t in self.targets.items() if t["folder"] and t["type"] != "EXECUTABLE"}

    def run(self):
        errors = []
        project = self.project_libraries()
        qt = {n for _, n in self.qtmodules.values()}
        folders_used, folders_linked = {}, {}
        for name in sorted(self.targets):
            target = self.targets[name]
            if not target["folder"]:
                continue
            needed = {}
            for source in target["sources"]:
                for req, at in self.requirements(os.path.realpath(source), name).items():
                    needed.setdefault(req, at)
            direct = {l for l in target["links"] if l in project or l in qt}
            if target["type"] == "EXECUTABLE":
                reach = self.closure(name)
                for req, at in sorted(needed.items()):
                    if req not in reach:
                        errors.append(f"{at}: {name} includes {req} but does not link it")
                folder = target["folder"]
                if folder.startswith(os.path.join(self.root, "tests") + os.sep):
                    folders_used.setdefault(folder, set()).update(needed)
                    folders_linked.setdefault(folder, set()).update(direct & project)
                continue
            for req, at in sorted(needed.items()):
                if req not in direct:
                    errors.append(f"{at}: {name} includes {req} but does not link it directly")
            for link in sorted(direct - set(needed)):
                errors.append(f"{name}: links {link} but includes nothing of it")
            # The program stands on top: it may link every folder, and none may link it.
            if name in self.order and name != "app":
                for link in sorted(direct & set(self.order)):
                    if link == "app" or self.order.index(link) >= self.order.index(name):
                        errors.append(f"{name}: links {link}, which does not come before it "
                                      f"in the build order")
        for folder, linked in sorted(folders_linked.items()):
            for link in sorted(linked - folders_used[folder]):
                where = os.path.relpath(folder, self.root)
                errors.append(f"{where}: its tests link {link} but none includes anything of it")
        return errors


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    targets, order, qtroot, root = read_manifest(sys.argv[1])
    if not root or not targets:
        print(f"{sys.argv[1]}: no targets", file=sys.stderr)
        return 2
    errors = Checker(targets, order, qtroot, root).run()
    for error in errors:
        print(error)
    checked = sum(1 for t in targets.values() if t["folder"])
    print(f"include check: {checked} targets, {len(errors)} faults")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
