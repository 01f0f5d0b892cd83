#!/usr/bin/env python3
"""cmake/link_with_archives.sh in front of a stand-in linker that records the arguments it is given:
which arguments are swapped for archives and which pass unchanged. Usage:
link_with_archives_test.py SCRIPT"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = None  # the script under test, given on the command line

# Writes each argument on a line of its own into the file named first, and exits with the status
# named second.
LINKER = """#!/bin/sh
out="$1"; status="$2"; shift 2
for argument in "$@"; do printf '%s\\n' "$argument" >> "$out"; done
exit "$status"
"""

MAPPINGS = ["foo=/arch/libfoo.a", "icuuc=/arch/libicuuc.a:/arch/libicudata.a"]


class LinkWithArchivesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        root = Path(self.folder.name)
        self.linker = root / "linker"
        self.linker.write_text(LINKER)
        self.linker.chmod(0o755)
        self.out = root / "arguments"

    def tearDown(self):
        self.folder.cleanup()

    def link(self, arguments, mappings=MAPPINGS, status=0):
        self.out.write_text("")
        run = subprocess.run(["bash", SCRIPT, *mappings, "--", str(self.linker), str(self.out), str(status), *arguments],
                             capture_output=True, text=True, timeout=30)
        return run, self.out.read_text().splitlines()

    def test_each_argument_is_swapped_or_passed_as_it_stands(self):
        cases = [
            # (argument, what the linker is given, why)
            ("/usr/lib/libfoo.so", ["/arch/libfoo.a"], "a named library's shared object"),
            ("/usr/lib/libfoo.so.1.2.3", ["/arch/libfoo.a"], "with its version"),
            ("/usr/lib/libicuuc.so", ["/arch/libicuuc.a", "/arch/libicudata.a"], "with the archives it needs, in order"),
            ("/usr/lib/libfoobar.so", ["/usr/lib/libfoobar.so"], "another library whose name begins alike"),
            ("/usr/lib/libbarfoo.so", ["/usr/lib/libbarfoo.so"], "another library whose name ends alike"),
            ("/usr/lib/libfoo.so.x", ["/usr/lib/libfoo.so.x"], "not a shared object's name"),
            ("/usr/lib/libfoo.a", ["/usr/lib/libfoo.a"], "an archive already"),
            ("libfoo.so", ["libfoo.so"], "a path relative to the build folder: one of the build's own"),
            ("-lfoo", ["-lfoo"], "a library found by the linker"),
            ("-Wl,--gdb-index", ["-Wl,--gdb-index"], "an option"),
            ("/a folder/libfoo.so", ["/arch/libfoo.a"], "a path with a space"),
            ("/a folder/main.o", ["/a folder/main.o"], "an object with a space in its path, one argument"),
        ]
        for argument, given, why in cases:
            with self.subTest(argument=argument, why=why):
                run, seen = self.link(["-o", "program", argument, "end"])
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(seen, ["-o", "program", *given, "end"])

    def test_without_mappings_the_command_runs_unchanged(self):
        run, seen = self.link(["/usr/lib/libfoo.so"], mappings=[])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(seen, ["/usr/lib/libfoo.so"])

    def test_the_linkers_failure_is_the_scripts(self):
        run, seen = self.link(["/usr/lib/libfoo.so"], status=3)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(seen, ["/arch/libfoo.a"])

    def test_a_call_without_a_command_is_refused(self):
        for arguments in ([*MAPPINGS], [*MAPPINGS, "--"]):
            with self.subTest(arguments=arguments):
                run = subprocess.run(["bash", SCRIPT, *arguments], capture_output=True, text=True, timeout=30)
                self.assertEqual(run.returncode, 2)
                self.assertIn("usage", run.stderr)


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()
