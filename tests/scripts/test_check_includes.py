#!/usr/bin/env python3
"""The include check on a small made-up project: it finds each kind of fault, and none in a
project whose links match its includes."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-includes.py")


class CheckIncludesTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self.temp.name)
        # A Qt include folder with one header per module.
        self.write("qt/QtCore/QString", "")
        self.write("qt/QtNetwork/QTcpSocket", "")
        self.write("qt/QtTest/QtTest", "")
        self.write("low/Low.h", "#include <QString>\n")
        self.write("low/Low.cpp", '#include "low/Low.h"\n')
        self.write("high/High.cpp", '#include "low/Low.h"\n#include <QTcpSocket>\n')
        self.write("tests/high/fixture.h", '#include "low/Low.h"\n')
        self.write("tests/high/tst_high.cpp",
                   '#include "high/High.h"\n#include "fixture.h"\n#include <QtTest>\n')
        self.targets = {
            "Qt5::Core": ("UNKNOWN_LIBRARY", "", [], []),
            "Qt5::Network": ("UNKNOWN_LIBRARY", "", [], ["Qt5::Core"]),
            "Qt5::Test": ("UNKNOWN_LIBRARY", "", [], ["Qt5::Core"]),
            "low": ("STATIC_LIBRARY", "low", ["low/Low.h", "low/Low.cpp"], ["Qt5::Core"]),
            "high": ("STATIC_LIBRARY", "high", ["high/High.cpp"], ["low", "Qt5::Network"]),
            "high_tst_high": ("EXECUTABLE", "tests/high", ["tests/high/tst_high.cpp"],
                              ["high", "Qt5::Test"]),
        }
        # high/High.h exists so the test's include of it is a project file of high.
        self.write("high/High.h", "")
        self.targets["high"][2].append("high/High.h")

    def tearDown(self):
        self.temp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def check(self):
        lines = []
        for name, (kind, folder, sources, links) in self.targets.items():
            folder = os.path.join(self.root, folder) if folder else ""
            files = ";".join(os.path.join(self.root, s) for s in sources)
            lines.append(f"target\t{name}\t{kind}\t{folder}\t{files}\t{';'.join(links)}")
        lines += ["order\tlow;high", f"qtinclude\t{os.path.join(self.root, 'qt')}",
                  f"root\t{self.root}"]
        manifest = os.path.join(self.root, "kv_links.tsv")
        with open(manifest, "w", encoding="utf-8") as out:
            out.write("\n".join(lines) + "\n")
        done = subprocess.run([sys.executable, SCRIPT, manifest], capture_output=True, text=True)
        faults = [l for l in done.stdout.splitlines() if not l.startswith("include check:")]
        self.assertEqual(done.returncode, 1 if faults else 0, done.stdout + done.stderr)
        return faults

    def test_links_matching_includes_pass(self):
        self.assertEqual(self.check(), [])

    def test_folder_included_but_not_linked(self):
        self.targets["high"][3].remove("low")
        self.assertEqual(self.check(), [
            "high/High.cpp:1: low/Low.h: high includes low but does not link it directly",
            # The test's fixture reached low through high.
            "tests/high/fixture.h:1: low/Low.h: high_tst_high includes low but does not link it"])

    def test_qt_module_included_but_not_linked(self):
        self.targets["high"][3].remove("Qt5::Network")
        self.assertEqual(self.check(), [
            "high/High.cpp:2: QTcpSocket: high includes Qt5::Network but does not link it "
            "directly"])

    def test_link_without_include(self):
        self.targets["low"][3].append("Qt5::Network")
        self.assertEqual(self.check(), ["low: links Qt5::Network but includes nothing of it"])

    def test_link_to_a_later_folder(self):
        self.write("low/Low.cpp", '#include "low/Low.h"\n#include "high/High.h"\n')
        self.targets["low"][3].append("high")
        self.assertEqual(self.check(), [
            "low: links high, which does not come before it in the build order"])

    def test_test_fixture_include_must_be_reachable(self):
        # The fixture's include of low counts for the test; high no longer brings it.
        self.write("high/High.cpp", "#include <QTcpSocket>\n")
        self.targets["high"][3].remove("low")
        self.assertEqual(self.check(), [
            "tests/high/fixture.h:1: low/Low.h: high_tst_high includes low but does not link it"])

    def test_test_folder_linking_unused_support(self):
        self.targets["support"] = ("STATIC_LIBRARY", "tests/support", [], [])
        self.targets["high_tst_high"][3].append("support")
        self.assertIn("tests/high: its tests link support but none includes anything of it",
                      self.check())


if __name__ == "__main__":
    unittest.main()
