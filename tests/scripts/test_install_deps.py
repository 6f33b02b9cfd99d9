#!/usr/bin/env python3
"""install-deps.sh with stand-ins for dpkg-query, apt-get and sudo on a search path of its own:
root installs the missing packages with apt-get itself and a user through sudo; a user without
sudo is told the command to run as root and nothing is installed. The users are real: a test
run as root runs the script as nobody for them."""

import os
import shlex
import shutil
import stat
import subprocess
import tempfile
import unittest

SCRIPT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                       "scripts", "install-deps.sh"))
NOBODY = 65534
# What the script takes from the system besides the stand-ins.
SYSTEM_TOOLS = ("bash", "grep", "id", "realpath")

# Answers -W -f='${Status}' for one package as dpkg-query does: installed unless listed in the
# file of missing ones; any other question is refused and noted.
DPKG_QUERY = """#!/bin/bash
if [ $# -ne 3 ] || [ "$1" != -W ] || [ "$2" != '-f=${Status}' ]; then
  echo "dpkg-query $*" >> "{calls}"; exit 2
fi
if grep -qx -- "$3" "{missing}"; then
  echo "dpkg-query: no packages found matching $3" >&2; exit 1
fi
printf 'install ok installed'
"""
# Notes each call, whoever makes it; takes only the two calls the script makes.
APT_GET = """#!/bin/bash
echo "${{SUDO_STANDIN:+sudo }}apt-get $*" >> "{calls}"
case "$*" in
  "update -qq" | "install -y -qq --no-install-recommends "*) exit 0 ;;
  *) exit 100 ;;
esac
"""
SUDO = """#!/bin/bash
SUDO_STANDIN=1 exec "$@"
"""


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        temp = tempfile.TemporaryDirectory()
        self.addCleanup(temp.cleanup)
        self.root = temp.name
        # Open to the user the script runs as; only the notes are written.
        os.chmod(self.root, 0o755)
        self.calls = self.path("calls")
        self.missing = self.path("missing")
        for name in (self.calls, self.missing):
            open(name, "w").close()
            os.chmod(name, 0o666)
        self.bin = self.path("bin")
        self.sudo_bin = self.path("sudo-bin")
        os.makedirs(self.bin)
        os.makedirs(self.sudo_bin)
        for tool in SYSTEM_TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.stand_in(self.bin, "dpkg-query",
                      DPKG_QUERY.replace("{calls}", self.calls).replace("{missing}", self.missing))
        self.stand_in(self.bin, "apt-get", APT_GET.format(calls=self.calls))
        self.stand_in(self.sudo_bin, "sudo", SUDO)
        # A copy in a folder of the test's own, which every user can read.
        self.script = self.path("kestrova dir", "scripts", "install-deps.sh")
        os.makedirs(os.path.dirname(self.script))
        shutil.copy(SCRIPT, self.script)
        for folder in (os.path.dirname(self.script), os.path.dirname(os.path.dirname(self.script))):
            os.chmod(folder, 0o755)

    def path(self, *names):
        return os.path.join(self.root, *names)

    def stand_in(self, folder, name, text):
        with open(os.path.join(folder, name), "w") as out:
            out.write(text)
        os.chmod(os.path.join(folder, name), 0o755)

    def run_script(self, user, with_sudo, missing):
        if user == "root" and os.geteuid() != 0:
            self.skipTest("root's case needs the test run as root")
        with open(self.missing, "w") as out:
            out.write("".join(name + "\n" for name in missing))
        open(self.calls, "w").close()
        command = [self.script]
        if user != "root" and os.geteuid() == 0:
            command = [shutil.which("setpriv"), f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                       "--"] + command
        search = self.bin + (os.pathsep + self.sudo_bin if with_sudo else "")
        done = subprocess.run(command, env={"PATH": search, "LC_ALL": "C.UTF-8"},
                              capture_output=True, text=True, timeout=60)
        with open(self.calls) as notes:
            return done, notes.read().splitlines()

    def test_who_runs_it_decides_how_packages_are_installed(self):
        install = "apt-get install -y -qq --no-install-recommends clang-format xvfb"
        rows = [
            # user, sudo on the search path, missing packages, status, calls
            ("root", False, ["clang-format", "xvfb"], 0, ["apt-get update -qq", install]),
            ("user", True, ["clang-format", "xvfb"], 0,
             ["sudo apt-get update -qq", "sudo " + install]),
            ("user", False, [], 0, []),
        ]
        for user, with_sudo, missing, status, calls in rows:
            with self.subTest(user=user, sudo=with_sudo, missing=missing):
                done, made = self.run_script(user, with_sudo, missing)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(made, calls)

    def test_user_without_sudo_is_told_the_root_command_and_nothing_is_installed(self):
        done, made = self.run_script("user", False, ["clang-format", "xvfb"])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(made, [])
        self.assertEqual(done.stdout, "")
        lines = done.stderr.splitlines()
        self.assertEqual(lines[0], "Missing packages: clang-format xvfb")
        # The last line is the command, as a shell reads it: su runs root's login shell on this
        # very script, its folder's space and all.
        command = shlex.split(lines[-1])
        self.assertEqual(command[:3], ["su", "-", "-c"])
        self.assertEqual(shlex.split(command[3]), [self.script])


if __name__ == "__main__":
    unittest.main()
