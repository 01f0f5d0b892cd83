#!/usr/bin/env python3
"""scripts/configure in a project folder of its own, with a stand-in cmake on PATH that records how
it was called: which build folders are configured, with which generator and options, and which are
left to the build. Usage: configure_test.py SCRIPT"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = None  # the script under test, given on the command line

# Records its arguments, one per line, then a line of its own between calls.
CMAKE = """#!/bin/sh
for argument in "$@"; do printf '%s\\n' "$argument" >> "$CMAKE_CALLS"; done
echo --- >> "$CMAKE_CALLS"
"""

# The programs the script runs besides cmake and ninja.
TOOLS = ["bash", "sed", "head", "dirname", "mkdir", "touch"]


class Project:
    """A folder holding scripts/configure, a stand-in cmake and, when asked, a stand-in ninja; PATH
    holds those and the few programs the script needs, nothing else."""

    def __init__(self, root, ninja):
        self.root = Path(root)
        (self.root / "scripts").mkdir()
        shutil.copy(SCRIPT, self.root / "scripts" / "configure")
        tools = self.root / "tools"
        tools.mkdir()
        for name in TOOLS:
            (tools / name).symlink_to(shutil.which(name))
        self.write_program(tools / "cmake", CMAKE)
        if ninja:
            self.write_program(tools / "ninja", "#!/bin/sh\nexit 0\n")
        self.calls_file = self.root / "calls"
        self.env = {"PATH": str(tools), "CMAKE_CALLS": str(self.calls_file)}

    @staticmethod
    def write_program(path, text):
        path.write_text(text)
        path.chmod(0o755)

    def configured(self, folder, entries, generated=True, generator="Ninja", marked=True):
        """A build folder as CMake leaves it: its cache with these entries, its build system, and
        the mark of the script's last configure."""
        build = self.root / folder
        (build / "CMakeFiles").mkdir(parents=True)
        lines = [f"CMAKE_GENERATOR:INTERNAL={generator}"] + [f"{key}={value}" for key, value in entries.items()]
        (build / "CMakeCache.txt").write_text("\n".join(lines) + "\n")
        if generated:
            (build / ("build.ninja" if generator == "Ninja" else "Makefile")).write_text("")
        if marked:
            (build / "CMakeFiles" / "kavro-configured").write_text("")
        return build

    def run(self, *arguments):
        """The calls of cmake that one run of the script made, each as its list of arguments."""
        if self.calls_file.exists():
            self.calls_file.unlink()
        result = subprocess.run(["/usr/bin/env", "bash", "scripts/configure", *arguments], cwd=self.root,
                                env=self.env, capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError(f"scripts/configure {' '.join(arguments)} ended with {result.returncode}: {result.stderr}")
        if not self.calls_file.exists():
            return []
        calls, current = [], []
        for line in self.calls_file.read_text().splitlines():
            if line == "---":
                calls.append(current)
                current = []
            else:
                current.append(line)
        return calls


class ConfigureTest(unittest.TestCase):
    def project(self, ninja=True):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        return Project(folder.name, ninja)

    def test_a_new_folder_is_configured_with_ninja_when_it_is_installed(self):
        for ninja, expected in ((True, ["-S", ".", "-B", "out", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]),
                                (False, ["-S", ".", "-B", "out", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"])):
            with self.subTest(ninja=ninja):
                self.assertEqual(self.project(ninja).run("out", "RelWithDebInfo"), [expected])

    def test_a_configured_folder_is_configured_again_only_when_it_needs_it(self):
        cases = [
            # (what the folder holds, the script's options, whether cmake runs)
            ("the same type and options", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo", "KAVRO_SANITIZE:BOOL": "ON"},
             True, "Ninja", ["-DKAVRO_SANITIZE=ON"], False),
            ("another build type", {"CMAKE_BUILD_TYPE:STRING": "Debug"}, True, "Ninja", [], True),
            ("an option it does not hold", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo"}, True, "Ninja",
             ["-DKAVRO_SANITIZE=ON"], True),
            ("an option of another value", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo", "KAVRO_SANITIZE:BOOL": "OFF"},
             True, "Ninja", ["-DKAVRO_SANITIZE=ON"], True),
            ("no build system: its last configure failed", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo"}, False,
             "Ninja", [], True),
            ("make's build system, unchanged", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo"}, True, "Unix Makefiles",
             [], False),
            ("make's cache without its Makefile", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo"}, False,
             "Unix Makefiles", [], True),
        ]
        for name, entries, generated, generator, options, runs in cases:
            with self.subTest(name):
                project = self.project()
                project.configured("out", entries, generated, generator)
                calls = project.run("out", "RelWithDebInfo", *options)
                if not runs:
                    self.assertEqual(calls, [])
                    continue
                # Configured again in place: never a generator for a folder that has one.
                self.assertEqual(calls, [["-S", ".", "-B", "out", "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *options]])

    def test_a_configure_it_did_not_run_or_that_packages_changed_since_is_run_once_more(self):
        # CMake leaves an unchanged cache as it was: the script's own mark dates its last configure.
        record = Path("/var/lib/dpkg/status")
        configure = [["-S", ".", "-B", "out", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]]
        project = self.project()
        build = project.configured("out", {"CMAKE_BUILD_TYPE:STRING": "RelWithDebInfo"}, marked=False)
        self.assertEqual(project.run("out", "RelWithDebInfo"), configure)
        self.assertEqual(project.run("out", "RelWithDebInfo"), [])
        if not record.is_file():
            self.skipTest("no package record on this machine")
        older = record.stat().st_mtime - 60
        os.utime(build / "CMakeFiles" / "kavro-configured", (older, older))
        self.assertEqual(project.run("out", "RelWithDebInfo"), configure)
        self.assertEqual(project.run("out", "RelWithDebInfo"), [])

    def test_without_a_folder_and_a_type_it_names_its_use(self):
        project = self.project()
        result = subprocess.run(["/usr/bin/env", "bash", "scripts/configure", "out"], cwd=project.root,
                                env=project.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage: scripts/configure BUILD_DIR BUILD_TYPE", result.stderr)
        self.assertFalse(project.calls_file.exists())


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
