#!/usr/bin/env python3
"""The tests' limits under the wait factor, read back as CTest has them: CTest's limit per test
program and Qt Test's per test function are taken times the factor the tests' own waits take,
KV_TEST_PATIENCE from the configuring environment or else the build's own.

Arguments: the cmake and ctest programs, and the build folder whose tests are checked."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CMAKE, CTEST, BUILD = sys.argv[1:4] if len(sys.argv) >= 4 else ("cmake", "ctest", "")


def tests(folder):
    listing = subprocess.run([CTEST, "--show-only=json-v1"], cwd=folder, check=True,
                             capture_output=True, text=True).stdout
    return json.loads(listing)["tests"]


def limits(folder):
    """Each test's (CTest limit in s, Qt Test limit in ms, factor) by name."""
    found = {}
    for test in tests(folder):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        environment = dict(entry.split("=", 1) for entry in properties.get("ENVIRONMENT", []))
        if "QTEST_FUNCTION_TIMEOUT" in environment:
            found[test["name"]] = (properties.get("TIMEOUT"),
                                   int(environment["QTEST_FUNCTION_TIMEOUT"]),
                                   int(environment["KV_TEST_PATIENCE"]))
    return found


class TestLimitsTest(unittest.TestCase):
    def configure(self, patience):
        """A project of one test, configured with KV_TEST_PATIENCE set so (None: unset) in the
        environment and 4 as the build's own factor."""
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        source = os.path.join(temp.name, "source")
        build = os.path.join(temp.name, "build")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as lists:
            lists.write("cmake_minimum_required(VERSION 3.19)\n"
                        "project(limits NONE)\n"
                        "set(KV_TEST_PATIENCE 4)\n"
                        f'include("{ROOT}/cmake/KestrovaTargets.cmake")\n'
                        "enable_testing()\n"
                        "add_test(NAME folder/tst_one COMMAND true)\n"
                        "kv_test_environment(folder/tst_one ${CMAKE_BINARY_DIR}/home)\n")
        environment = dict(os.environ)
        environment.pop("KV_TEST_PATIENCE", None)
        if patience is not None:
            environment["KV_TEST_PATIENCE"] = patience
        subprocess.run([CMAKE, "-S", source, "-B", build], check=True, env=environment,
                       capture_output=True)
        return limits(build)["folder/tst_one"]

    def test_limits_follow_the_factor(self):
        rows = [
            (None, 4),     # the build's own
            ("8", 8),      # a slower machine: every limit doubled
            ("1", 1),
            ("0", 4),      # not a factor: the build's own
            ("slow", 4),
            ("2.5", 4),
        ]
        for patience, factor in rows:
            with self.subTest(patience=patience):
                self.assertEqual(self.configure(patience), (75 * factor, 60000 * factor, factor))

    @unittest.skipUnless(BUILD, "no build folder given")
    def test_every_test_program_of_the_build_has_them(self):
        found = limits(BUILD)
        self.assertGreater(len(found), 50)
        # Only the checks of the build and its scripts run without them.
        others = [test["name"] for test in tests(BUILD) if test["name"] not in found]
        self.assertEqual([name for name in others if not name.startswith(("build/", "scripts/"))],
                         [])
        factors = {factor for _, _, factor in found.values()}
        self.assertEqual(len(factors), 1, factors)
        for name, (program, function, factor) in found.items():
            self.assertEqual((program, function), (75 * factor, 60000 * factor), name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
